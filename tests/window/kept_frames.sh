#!/usr/bin/env bash
# The window keeps the last frame's picture and draws a changed frame again only where it changed.
# Each session given runs once so and once with every frame drawn whole (SK_DRAW_WHOLE_FRAMES=1),
# both where the window keeps its own back buffer and where frames are shown by a swap over a
# kept picture of their own (SK_PRESENT_BY_SWAP=1; its blending may round a pixel apart from the
# window's buffer, so each way is compared with itself drawn whole); the screenshots must be the
# same, pixel for pixel.
#   kept_frames.sh SESSION_EXE BUILD_DIR TOUR...
set -euo pipefail
exe=$1 build=$2
shift 2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/sensorkit-kept.XXXXXX")
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
failures=0
for tour in "$@"; do
  name=$(basename "$tour" .wtour)
  args=()
  while IFS= read -r line; do
    line=${line#\#: }
    line=${line//\{build\}/$build}
    line=${line//\{source\}/$source_dir}
    read -r -a words <<<"$line"
    args+=("${words[@]}")
  done < <(grep '^#: ' "$tour" || true)
  for mode in kept whole swap-kept swap-whole; do
    mkdir -p "$work/$name/$mode/shots" "$work/$name/$mode/data"
    whole=0 swap=0
    [[ $mode == *whole ]] && whole=1
    [[ $mode == swap-* ]] && swap=1
    # A data folder of its own for each run, so all start alike ({data} in the options).
    run_args=("${args[@]//\{data\}/$work/$name/$mode/data}")
    (cd "$work/$name/$mode/shots" &&
      SK_DRAW_WHOLE_FRAMES=$whole SK_PRESENT_BY_SWAP=$swap xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24" \
        "$exe" --quiet --data-dir "$work/$name/$mode/data" --camera none "${run_args[@]}" --script "$tour" \
        --screenshot "$work/$name/$mode/shots/final.png" >"$work/$name/$mode/out.txt" 2>&1) || true
  done
  shopt -s nullglob
  shots=("$work/$name/kept/shots"/*.png)
  if [ ${#shots[@]} -lt 2 ]; then
    echo "$name: the session took no pictures"
    failures=$((failures + 1))
    continue
  fi
  for way in "" swap-; do
    for shot in "$work/$name/${way}kept/shots"/*.png; do
      other="$work/$name/${way}whole/shots/$(basename "$shot")"
      if ! cmp -s "$shot" "$other"; then
        echo "$name: $(basename "$shot") ${way:+(shown by a swap) }differs from the frame drawn whole"
        failures=$((failures + 1))
        if [ -n "${SK_KEEP_SCREENSHOTS:-}" ]; then
          mkdir -p "$SK_KEEP_SCREENSHOTS"
          cp "$shot" "$SK_KEEP_SCREENSHOTS/$name-${way}kept-$(basename "$shot")"
          [ -f "$other" ] && cp "$other" "$SK_KEEP_SCREENSHOTS/$name-${way}whole-$(basename "$shot")"
        fi
      fi
    done
  done
  echo "$name: ${#shots[@]} pictures compared"
done
exit $((failures > 0))
