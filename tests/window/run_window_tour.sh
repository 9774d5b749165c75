#!/usr/bin/env bash
# Runs one window session (*.wtour) in a real window under Xvfb, in a fresh data folder and with the
# machine's cameras hidden (--camera none), then checks its screenshots: every one shows a page,
# and the ones the session took are all different.
# Like run_tour.sh, lines "#: ARGS" add command-line options ({build}, {data} and {source} are
# replaced). Screenshot paths in the session are relative to a scratch folder.
#   run_window_tour.sh SESSION_EXE TOUR BUILD_DIR CHECKER
set -euo pipefail
exe=$1 tour=$2 build=$3 checker=$4
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/sensorkit-window.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/shots"
args=()
while IFS= read -r line; do
  line=${line#\#: }
  line=${line//\{build\}/$build}
  line=${line//\{data\}/$work/data}
  line=${line//\{source\}/$source_dir}
  read -r -a words <<<"$line"
  args+=("${words[@]}")
done < <(grep '^#: ' "$tour" || true)

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
cd "$work/shots"
# A random first display number keeps sessions started by other test runs from racing for the same one.
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24" \
  "$exe" --data-dir "$work/data" --camera none "${args[@]}" --script "$tour" --screenshot "$work/final.png"

shopt -s nullglob
shots=("$work"/shots/*.png)
if [ ${#shots[@]} -gt 0 ]; then
  "$checker" --distinct "${shots[@]}"
fi
"$checker" "$work/final.png"
# SK_KEEP_SCREENSHOTS=DIR keeps the pictures for a look.
if [ -n "${SK_KEEP_SCREENSHOTS:-}" ]; then
  mkdir -p "$SK_KEEP_SCREENSHOTS"
  name=$(basename "$tour" .wtour)
  for shot in "${shots[@]}"; do cp "$shot" "$SK_KEEP_SCREENSHOTS/$name-$(basename "$shot")"; done
  cp "$work/final.png" "$SK_KEEP_SCREENSHOTS/$name-final.png"
fi
