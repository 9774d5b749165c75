#!/usr/bin/env bash
# How far the model is drawn from the card on a moving card: a window session looks through the
# card-sequence video camera, the window traces where it draws the tracked content's origin (the
# card's centre) and which picture it shows (SK_AR_TRACE), and the true corners of that picture
# (card-sequence/corners.txt) give where the card's centre is drawn. Prints the offsets in window
# pixels over the frames whose model is shown and fails when one is over LIMIT (default 2).
#   ar_offset.sh SENSORKIT BUILD_DIR [LIMIT] [WIDTHxHEIGHT]
set -euo pipefail
exe=$1 build=$2 limit=${3:-2} size=${4:-540x960}
truth=$build/card-sequence/corners.txt
work=$(mktemp -d "${TMPDIR:-/tmp}/sensorkit-offset.XXXXXX")
trap 'rm -rf "$work"' EXIT
frames=$(grep -c . "$truth")
cat >"$work/session" <<SESSION
resize ${size%x*} ${size#*x}
frames 70
SESSION
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
SK_AR_TRACE="$work/trace" xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1920x1080x24" \
  "$exe" --data-dir "$work/data" --camera none --camera "default=$build/card-sequence.webm" --scene Modul53605 \
  --quiet --script "$work/session" --screenshot "$work/final.png" >/dev/null
# A video camera plays its pictures over and over: picture N of the capture is frame (N-1) mod frames.
awk -v frames="$frames" -v limit="$limit" '
  FNR == NR { if ($2 != "-") for (k = 2; k <= 9; ++k) c[$1, k - 2] = $k; has[$1] = ($2 != "-"); next }
  # Only a tracked card has its model shown (limited and lost hide it).
  $1 == "picture" && $12 == "tracking" {
    i = ($2 - 1) % frames
    if (!has[i]) { ++wrong; next }
    w = $3; h = $4; rx = $6; ry = $7; rw = $8; rh = $9
    # The card centre: where the diagonals of its true corners cross.
    x1 = c[i,0]; y1 = c[i,1]; x2 = c[i,4]; y2 = c[i,5]; x3 = c[i,2]; y3 = c[i,3]; x4 = c[i,6]; y4 = c[i,7]
    d = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4)
    t = ((x1 - x3) * (y3 - y4) - (y1 - y3) * (x3 - x4)) / d
    cx = x1 + t * (x2 - x1); cy = y1 + t * (y2 - y1)
    ex = rx + cx * rw / w; ey = ry + cy * rh / h
    off = sqrt(($13 - ex) ^ 2 + ($14 - ey) ^ 2)
    n++; sum += off; if (off > worst) { worst = off; at = i }
    if (i >= 5 && i <= 10) { mn++; msum += off; if (off > mworst) mworst = off }
    printf "frame %2d %-8s drawn %7.1f %7.1f card %7.1f %7.1f offset %5.2f px\n", i, $12, $13, $14, ex, ey, off
  }
  END {
    if (n == 0) { print "no tracked card was drawn"; exit 1 }
    printf "offset over %d drawn frames: mean %.2f px, worst %.2f px (frame %d); while sliding in (frames 5-10): mean %.2f px, worst %.2f px over %d frames; %d frames drawn with a card where the picture has none\n", n, sum / n, worst, at, (mn ? msum / mn : 0), mworst, mn, wrong
    if (worst > limit || wrong > 0) exit 1
  }' "$truth" "$work/trace"
