#!/usr/bin/env bash
# Every start of sensorkit maps only what a headless run needs: the window's libraries (SDL2, GL,
# X11, sound) live in the window module and load when a window opens, and OpenCV and FFmpeg never
# enter the executable's own link.
#   check_startup_libraries.sh SENSORKIT
set -euo pipefail
exe=$1
libs=$(ldd "$exe")
heavy=$(grep -E 'lib(SDL2|epoxy|GL|EGL|X11|wayland|pulse|asound|opencv_|av(codec|format|util)|sw(scale|resample))' <<<"$libs" || true)
if [ -n "$heavy" ]; then
  echo "$exe loads libraries that belong in a module loaded on demand:"
  echo "$heavy"
  exit 1
fi
echo "$exe: $(wc -l <<<"$libs") libraries at start-up"
