#!/usr/bin/env bash
# sk_make_videos --frames makes a clip of a folder of JPEG pictures (names in any case), and the
# app plays it as a camera at the pictures' size.
#   videos_from_pictures.sh SK_MAKE_VIDEOS SENSORKIT PICTURES
set -euo pipefail
make=$1 exe=$2 pictures=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/sensorkit-clip.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make" --frames "$pictures" "$work/clip.webm"
printf 'frames 2\ncall CameraTest.ScreenShot\nexpect picture /Canvas/Snapshot 64 48\n' >"$work/clip.tour"
"$exe" --headless --quiet --data-dir "$work/data" --camera none --camera "Clip=$work/clip.webm" --scene Kamera \
  --script "$work/clip.tour"
