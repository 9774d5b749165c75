#!/usr/bin/env bash
# A window on a machine without sound says so once and prints no sound library's noise: run
# with no sound server reachable (an empty runtime folder) and no driver named.
#   quiet_without_sound.sh SENSORKIT
set -euo pipefail
exe=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/sensorkit-sound.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/data"
printf 'frames 2\n' >"$work/s.tour"
env -u SDL_AUDIODRIVER -u PULSE_SERVER XDG_RUNTIME_DIR="$work/run" \
  xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 640x480x24" \
  "$exe" --data-dir "$work/data" --camera none --script "$work/s.tour" --screenshot "$work/out.png" \
  >/dev/null 2>"$work/err"
if grep -q "ALSA lib" "$work/err"; then
  echo "FAIL: the sound library's search reached the terminal:"; head -3 "$work/err"; exit 1
fi
lines=$(grep -ci "sound" "$work/err" || true)
if [ "$lines" -gt 1 ]; then
  echo "FAIL: $lines lines about sound, wanted at most one:"; grep -i sound "$work/err"; exit 1
fi
echo "ok: $lines line about sound"
