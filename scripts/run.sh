#!/usr/bin/env bash
# Installs what is missing, builds sensorkit and runs it: in a window where there is a display,
# at an interactive prompt on a terminal, and otherwise as a short guided tour printed page by page.
# Options after the script name go to sensorkit.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && ./build/sensorkit --has-window >/dev/null 2>&1; then
  exec ./build/sensorkit "$@"
elif [ -t 0 ]; then
  exec ./build/sensorkit --headless "$@"
else
  exec ./build/sensorkit --headless --quiet --data-dir "$(mktemp -d)" --script scripts/guided.tour "$@"
fi
