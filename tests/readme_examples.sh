#!/usr/bin/env bash
# The README's examples run as written, so that it cannot drift from the program:
#   ```tour          a scripted session; it must pass ("#: ARGS" lines add options, as in tours)
#   ```sh            commands, one a line, run from the repository root; each must succeed, and
#                    a trailing "# prints: TEXT" names a line it prints (* matches any run)
#   ```sh display    commands that open the window: run under Xvfb, still running after 3 s
#   ```sh scratch    commands that write the project's made files: run in a scratch folder with
#                    the assets' folders, a copy of assets/content and the build's programs
#   ```sh setup      installing and building: not run here
# Commands see the build folder as build/, a scratch home and data folder, no display and no
# input.
#   readme_examples.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd) build_dir=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/sensorkit-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0 ran=0

# The repository as commands see it: every top-level entry linked, build/ the build folder.
mkdir -p "$work/repo" "$work/home"
for entry in "$source_dir"/* "$source_dir"/.[!.]*; do
  [ -e "$entry" ] || continue
  name=$(basename "$entry")
  [ "$name" = build ] || ln -s "$entry" "$work/repo/$name"
done
ln -s "$build_dir" "$work/repo/build"

# Blocks as files: $work/blocks/N.KIND, KIND one of tour, sh, display, scratch, setup, other.
mkdir -p "$work/blocks"
awk -v dir="$work/blocks" '
  /^```/ {
    if (!inside) {
      info = substr($0, 4); n++; inside = 1
      kind = "other"
      if (info == "tour") kind = "tour"
      else if (info == "sh") kind = "sh"
      else if (info ~ /^sh (display|scratch|setup)$/) kind = substr(info, 4)
      file = sprintf("%s/%03d.%s", dir, n, kind)
      printf "" > file
    } else inside = 0
    next
  }
  inside { print >> file }
' "$source_dir/README.md"

fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}

# The commands of a block, continuation lines joined, blank and comment lines left out.
commands() {
  local joined="" line
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line == *\\ ]]; then joined+="${line%\\} "; continue; fi
    joined+=$line
    [[ $joined =~ ^[[:space:]]*(#|$) ]] || printf '%s\n' "$joined"
    joined=""
  done <"$1"
}

run_tour() {
  local block=$1 args=()
  while IFS= read -r line; do
    read -r -a words <<<"${line#\#: }"
    args+=("${words[@]}")
  done < <(grep '^#: ' "$block" || true)
  mkdir -p "$work/data-$ran"
  if ! out=$(cd "$work/repo" && HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" timeout 120 \
               build/sensorkit --headless --quiet --camera none --data-dir "$work/data-$ran" "${args[@]}" \
               --script "$block" </dev/null 2>&1); then
    fail "README session $(basename "$block"):"; printf '%s\n' "$out" | sed 's/^/  /' | head -10
    return
  fi
  grep -qE '^[1-9][0-9]* passed, 0 failed$' <<<"$out" || fail "README session $(basename "$block") checked nothing"
}

# run_command DIR COMMAND: runs it there; a "# prints: TEXT" comment must match a line of its output.
run_command() {
  local dir=$1 cmd=$2 want=""
  if [[ $cmd == *"# prints: "* ]]; then want=${cmd##*# prints: }; fi
  local out
  if ! out=$(cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" \
               XDG_DATA_HOME="$work/home/.local/share" SDL_AUDIODRIVER=dummy timeout 300 bash -c "$cmd" </dev/null 2>&1); then
    fail "README command failed: $cmd"; printf '%s\n' "$out" | sed 's/^/  /' | tail -5
    return
  fi
  if [ -n "$want" ]; then
    local found=0 line
    while IFS= read -r line; do
      # shellcheck disable=SC2053  # the expectation is a pattern
      [[ $line == $want ]] && found=1
    done <<<"$out"
    [ "$found" = 1 ] || { fail "README command printed no line '$want': $cmd"; printf '%s\n' "$out" | sed 's/^/  /' | head -5; }
  fi
}

run_display() {
  local cmd=$1 code
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "skip (no xvfb-run): $cmd"
    return
  fi
  (cd "$work/repo" && HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" SDL_AUDIODRIVER=dummy \
     xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24" timeout 3 bash -c "$cmd" \
     </dev/null >"$work/display.log" 2>&1)
  code=$?
  # 124: still running when the time was up, as a window is. xvfb-run reports 5 instead when only
  # its own clean-up after the timeout failed.
  [ "$code" = 5 ] && grep -q "problem while cleaning up temporary directory" "$work/display.log" && code=124
  [ "$code" = 124 ] || { fail "README window command ended with $code: $cmd"; tail -5 "$work/display.log" | sed 's/^/  /'; }
}

scratch_dir() {
  local dir=$work/scratch-$ran
  mkdir -p "$dir/build"
  # The assets' folders as in the repository, the content the generators read.
  (cd "$source_dir" && find -H assets -type d -not -path '*/.*' -exec mkdir -p "$dir/{}" \;)
  cp -r "$source_dir/assets/content/." "$dir/assets/content/"
  cp "$source_dir"/assets/models/kit_module.* "$dir/assets/models/"  # the cards draw the kit
  for program in "$build_dir"/*; do
    [ -f "$program" ] && [ -x "$program" ] && ln -s "$program" "$dir/build/$(basename "$program")"
  done
  echo "$dir"
}

for block in "$work"/blocks/*; do
  kind=${block##*.}
  case $kind in
    tour)
      ran=$((ran + 1)); run_tour "$block" ;;
    sh | display | scratch)
      dir=$work/repo
      [ "$kind" = scratch ] && dir=$(scratch_dir)
      while IFS= read -r cmd; do
        ran=$((ran + 1))
        if [ "$kind" = display ]; then run_display "$cmd"; else run_command "$dir" "$cmd"; fi
      done < <(commands "$block") ;;
  esac
done

echo "$ran README examples run, $failures failed"
[ "$ran" -gt 0 ] && [ "$failures" = 0 ]
