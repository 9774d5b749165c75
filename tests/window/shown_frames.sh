#!/usr/bin/env bash
# What the window shows is the frame drawn: where only the changed parts of a frame are copied to
# the window, the window's pixels (captured from the X server) must equal the session's last
# screenshot (read from the frame drawn), after frames drawn whole and in part.
#   shown_frames.sh SENSORKIT
set -euo pipefail
exe=$1
command -v import >/dev/null && command -v compare >/dev/null || { echo "needs ImageMagick's import and compare"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/sensorkit-shown.XXXXXX")
display=$((100 + RANDOM % 800))
cleanup() { [ -n "${app:-}" ] && kill "$app" 2>/dev/null; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
# Hovered and clicked buttons and a changed header are drawn in part; then the page stands still
# long enough to be captured.
cat >"$work/session" <<SESSION
frames 5
pointat 270 480
frames 3
clickat 286 222
frames 3
pointat 270 700
frames 3
screenshot $work/end.png
frames 400000
SESSION
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
DISPLAY=":$display" SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$exe" --quiet --data-dir "$work/data" --camera none \
  --scene Hauptmeneue --script "$work/session" --screenshot "$work/final.png" >"$work/out.txt" 2>&1 &
app=$!
for _ in $(seq 300); do [ -s "$work/end.png" ] && break; sleep 0.05; done
[ -s "$work/end.png" ] || { echo "the session took no screenshot"; cat "$work/out.txt"; exit 1; }
sleep 0.3
DISPLAY=":$display" import -window root "$work/root.png"
kill "$app" 2>/dev/null || true
# Without a window manager the window stands centred on the screen.
w=$(identify -format '%w' "$work/end.png") h=$(identify -format '%h' "$work/end.png")
convert "$work/root.png" -crop "${w}x${h}+$(((1280 - w) / 2))+$(((1024 - h) / 2))" +repage "$work/shown.png"
differing=$(compare -metric AE "$work/end.png" "$work/shown.png" null: 2>&1 || true)
echo "window ${w}x${h}: $differing pixels differ from the frame drawn"
[ "$differing" = 0 ]
