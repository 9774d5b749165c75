#!/usr/bin/env bash
# Frame rate of the window host under Xvfb (Mesa's software GL): opens the heaviest page there is,
# warms up, renders FRAMES frames back to back and prints frames per second, the median and 99th
# percentile frame time and the process's peak memory (VmHWM); then the same number of frames of a
# bare SDL2 + GL window that only clears (build/sk_bench_clear_loop) under the same Xvfb, and the
# ratio of the two rates.
#   bench/window_fps.sh [SCENE] [FRAMES]      (default: the first of Main, SampleScene,
#                                              Modul53601Metall, Hauptmeneue that exists; 600)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SK_BUILD_DIR:-$root/build}
scene=${1:-}
frames=${2:-600}
if [ -z "$scene" ]; then
  for candidate in Main SampleScene Modul53601Metall Hauptmeneue; do
    if [ -f "$root/assets/scenes/$candidate.json" ]; then scene=$candidate; break; fi
  done
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/sensorkit-fps.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat >"$work/fps.tour" <<EOF
frames 60
framestats
frames $frames
framestats
EOF

run() {
  SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$1" --quiet --data-dir "$work/data" --scene "$scene" --script "$work/fps.tour" --screenshot "$work/last.png"
}
# sensorkit opens the window for --script with --screenshot.
out=$(run "$build/sensorkit")
echo "page $scene, window 540x960, $frames frames"
stats=$(grep "^frame stats:" <<<"$out" | tail -1)
echo "$stats"
if [ -x "$build/sk_bench_clear_loop" ]; then
  floor=$(SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" "$build/sk_bench_clear_loop" "$frames")
  echo "$floor"
  page_fps=$(sed -n 's/.* \([0-9.]*\) fps.*/\1/p' <<<"$stats")
  floor_fps=$(sed -n 's/.* \([0-9.]*\) fps.*/\1/p' <<<"$floor")
  awk -v p="$page_fps" -v f="$floor_fps" 'BEGIN { if (p > 0) printf "the clear loop draws %.1fx as fast\n", f / p }'
fi
