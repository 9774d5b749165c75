#!/usr/bin/env bash
# Frame rate of the window host under Xvfb (Mesa's software GL) against a bare SDL2 + GL window
# that only clears (build/sk_bench_clear_loop), in the same Xvfb and at the same window size.
# For each page: open it (a module page with its card tracked and the components panel open),
# warm up, render FRAMES frames back to back and print frames per second, the median and 99th
# percentile frame time, the process's peak memory (VmHWM) and how many times slower it is than
# the clear loop, with how many of its frames were the one before (only copied) and how many were
# drawn again only where they changed. The clear loop runs before and after the pages; the ratio
# uses their mean.
#   bench/window_fps.sh [SCENE...] [FRAMES]     (default: the heaviest pages; 600 frames)
#   bench/window_fps.sh all [FRAMES]            every page of the catalogue
#   SK_DRAW_WHOLE_FRAMES=1 bench/window_fps.sh  every frame drawn whole, the cost of drawing itself
#   SK_FPS_CAMERA=cam=build/card-sequence.webm bench/window_fps.sh Modul53605
#                                               the pages with that --camera instead of none (a module
#                                               page then finds its card in the pictures). As scripted
#                                               runs are, the camera is stepped: a new picture and a
#                                               tracker run every frame, each frame waiting for the
#                                               tracker's findings (the worst case)
#   SK_FPS_CAMERA_REAL_TIME=1 SK_FPS_CAMERA=... bench/window_fps.sh Modul53605 60000
#                                               the camera at its own rate, as in a lesson (about 30
#                                               pictures a second; give enough frames to span seconds):
#                                               most frames are then the one before
#   SK_FPS_CAMERA=... bench/window_fps.sh --cards /tmp/empty Modul53605
#                                               a --cards folder for the pages (an empty one: no
#                                               tracker, the cost of drawing the camera's pictures alone)
#   SK_PRESENT_BY_SWAP=1 bench/window_fps.sh    every frame shown by a swap (the window's back buffer
#                                               is not kept), as where GLX_MESA_copy_sub_buffer is missing
# Where the window keeps its back buffer (X11, no vsync), a frame like the one before is not shown
# again and a frame drawn in part copies only its changed rectangles to the window; the clear loop
# draws and swaps every frame whole.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SK_BUILD_DIR:-$root/build}
frames=600
scenes=()
cards=()
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
  arg=${args[i]}
  if [ "$arg" = --cards ]; then
    cards=(--cards "${args[i + 1]}")
    i=$((i + 1))
  elif [[ $arg =~ ^[0-9]+$ ]]; then frames=$arg; else scenes+=("$arg"); fi
done
if [ -n "${SK_FPS_CAMERA_REAL_TIME:-}" ]; then export SK_BENCH_CAMERA_REAL_TIME=1; fi
if [ ${#scenes[@]} -eq 0 ]; then
  scenes=(SampleScene Main Scene2Objekts Video Modul53605 Modul53601Metall Hauptmeneue Quiz Kamera)
elif [ "${scenes[0]}" = all ]; then
  scenes=()
  for f in "$root"/assets/scenes/*.json; do
    name=$(basename "$f" .json)
    [ "$name" = catalogue ] || scenes+=("$name")
  done
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/sensorkit-fps.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Both run in one Xvfb per call, with the same screen and SDL setup.
xrun() { SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
fps_of() { sed -n 's/.* \([0-9.]*\) fps.*/\1/p' <<<"$1"; }

floor() {
  [ -x "$build/sk_bench_clear_loop" ] || { echo "no $build/sk_bench_clear_loop" >&2; exit 2; }
  xrun "$build/sk_bench_clear_loop" "$frames"
}
f1=$(floor)
echo "$f1"

results=()
for scene in "${scenes[@]}"; do
  tour="$work/$scene.tour"
  {
    if [[ $scene == Modul* ]]; then
      # A module page as a learner uses it: the card found, its first panel open.
      [ -n "${SK_FPS_CAMERA:-}" ] || echo "track ${scene:5:5} tracking"
      echo "frames 2"
      echo "click /Canvas/Menue/ToggleKomponenten"
    fi
    echo "frames 60"
    echo "framestats"
    echo "frames $frames"
    echo "framestats"
  } >"$tour"
  # sensorkit opens the window for --script with --screenshot.
  out=$(xrun "$build/sensorkit" --quiet --data-dir "$work/data" --camera "${SK_FPS_CAMERA:-none}" --scene "$scene" \
    "${cards[@]}" --script "$tour" --screenshot "$work/last.png" 2>&1 || true)
  stats=$(grep "^frame stats:" <<<"$out" | tail -1 || true)
  results+=("$scene|$stats")
done

f2=$(floor)
echo "$f2"
floor_fps=$(awk -v a="$(fps_of "$f1")" -v b="$(fps_of "$f2")" 'BEGIN { printf "%.1f", (a + b) / 2 }')
echo "window 540x960, $frames frames; clear loop $floor_fps fps"
printf '%-20s %8s %9s %9s %6s %6s %6s\n' page fps median p99 ratio same part
for row in "${results[@]}"; do
  scene=${row%%|*} stats=${row#*|}
  if [ -z "$stats" ]; then
    printf '%-20s %s\n' "$scene" "did not run"
    continue
  fi
  p=$(fps_of "$stats")
  med=$(sed -n 's/.*median \([0-9.]*\) ms.*/\1/p' <<<"$stats")
  p99=$(sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p' <<<"$stats")
  same=$(sed -n 's/.* \([0-9]*\) frames as the one before.*/\1/p' <<<"$stats")
  part=$(sed -n 's/.* \([0-9]*\) drawn in part.*/\1/p' <<<"$stats")
  awk -v s="$scene" -v p="$p" -v f="$floor_fps" -v m="$med" -v q="$p99" -v a="${same:-0}" -v b="${part:-0}" \
    'BEGIN { printf "%-20s %8.1f %7.2fms %7.2fms %5.2fx %6d %6d\n", s, p, m, q, (p > 0 ? f / p : 0), a, b }'
done
