#!/usr/bin/env bash
# Kills the app with SIGKILL at random moments while it saves the language and while it extracts
# the expansion file, ROUNDS times each (default 200), then checks what a crash may leave:
#  - the settings store opens (it is not moved aside as corrupt) and holds the last value whose
#    save completed, or the one being saved when the kill came;
#  - an extracted file that is present is whole; after one more start all three are whole.
# Usage: scripts/kill_test.sh [ROUNDS] [path/to/sensorkit]
set -euo pipefail
rounds=${1:-200}
exe=${2:-build/sensorkit}
[ -x "$exe" ] || { echo "kill_test: no $exe (build first)"; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/sensorkit-kill.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "kill_test: round $1: $2"; exit 1; }
# A pause from 0 to $1 milliseconds.
pause() { sleep "$(awk -v r="$RANDOM" -v m="$1" 'BEGIN { printf "%.3f", r / 32767 * m / 1000 }')"; }

# Saves of 1, 2, 3, ...; after each save a check that fails on purpose prints the value just saved,
# so the script knows the last save that completed before the kill.
saves=$work/saves.tour
for k in $(seq 1 3000); do printf 'setting Sprache %d\nexpect setting Sprache -1\n' "$k"; done >"$saves"
printf 'expect setting Sprache -1\n' >"$work/read.tour"
for r in $(seq 1 "$rounds"); do
  data=$work/store-$r
  mkdir -p "$data"
  if [ $((r % 2)) -eq 0 ]; then
    # Start from a store that already holds a value, as a learner's second start would.
    "$exe" --headless --quiet --data-dir "$data" --scene Hauptmeneue --script "$saves" >/dev/null 2>&1 &
    pid=$!; pause 150; kill -9 $pid 2>/dev/null || true; wait $pid 2>/dev/null || true
  fi
  stdbuf -oL "$exe" --headless --quiet --data-dir "$data" --scene Hauptmeneue --script "$saves" >"$data/out" 2>/dev/null &
  pid=$!
  pause 300
  kill -9 $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  acked=$(grep -o 'found [0-9]*' "$data/out" | tail -n 1 | cut -d' ' -f2 || true)
  [ -f "$data/settings.sqlite3" ] || continue
  found=$("$exe" --headless --data-dir "$data" --scene Hauptmeneue --script "$work/read.tour" 2>"$data/err" |
          grep -o 'found [-0-9]*' | cut -d' ' -f2 || true)
  grep -qi "moved aside\|corrupt" "$data/err" && fail "$r" "the store was taken as corrupt: $(cat "$data/err")"
  if [ -n "$acked" ]; then
    [ "$found" = "$acked" ] || [ "$found" = $((acked + 1)) ] ||
      fail "$r" "store holds $found, last completed save was $acked"
  fi
  rm -rf "$data"
done
echo "kill_test: $rounds kills while saving the language: the store always opened with the last or the next value"

# Extraction: an expansion file whose three entries are large enough to be cut mid-write.
stage=$work/obb/assets/targets
mkdir -p "$stage"
head -c 6000000 /dev/urandom >"$stage/taskcards.dat"
head -c 3000000 /dev/urandom >"$stage/taskcards.xml"
head -c 1000000 /dev/urandom >"$stage/taskcards.txt"
(cd "$work/obb" && cmake -E tar cf "$work/test.obb" --format=zip assets)
whole() { cmp -s "$stage/$1" "$2/targets/$1"; }
for r in $(seq 1 "$rounds"); do
  data=$work/extract-$r
  mkdir -p "$data"
  "$exe" --headless --quiet --platform android --app-data-path "$work/test.obb" --data-dir "$data" \
    --script <(printf 'frames 600\n') >/dev/null 2>&1 &
  pid=$!
  pause 120
  kill -9 $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  for f in taskcards.dat taskcards.xml taskcards.txt; do
    [ ! -e "$data/targets/$f" ] || whole "$f" "$data" || fail "$r" "targets/$f is present but not whole after the kill"
  done
  "$exe" --headless --quiet --platform android --app-data-path "$work/test.obb" --data-dir "$data" \
    --script <(printf 'frames 600\n') >/dev/null 2>&1 || true
  for f in taskcards.dat taskcards.xml taskcards.txt; do
    whole "$f" "$data" || fail "$r" "targets/$f is not whole after the next start"
  done
  leftovers=$(find "$data" -name '*.tmp*' -o -name '.*tmp*' | head -n 3)
  [ -z "$leftovers" ] || fail "$r" "temporary files left after the next start: $leftovers"
  rm -rf "$data"
done
echo "kill_test: $rounds kills while extracting: no cut file was ever present, the next start made all whole"
