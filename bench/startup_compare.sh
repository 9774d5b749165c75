#!/usr/bin/env bash
# Start-up side by side: a headless sensorkit run that does nothing against the floor, a C program
# that opens SQLite (sk_bench_sqlite_floor). Both run in turns, RUNS times each, in one run so
# that the machine's load falls on both alike; prints the median wall time and peak memory
# (runs are timed in batches of ten).
#   bench/startup_compare.sh [BUILD_DIR]     (RUNS=50 by default)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
runs=${RUNS:-50}
sk=$build/sensorkit floor=$build/sk_bench_sqlite_floor
for exe in "$sk" "$floor"; do
  [ -x "$exe" ] || { echo "startup_compare: $exe is not built (cmake --build --preset release)" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/sk-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
mkdir -p "$HOME"

# Peak memory in kB of one run, through GNU time.
peak_kb() { /usr/bin/time -f '%M' -o "$work/kb" "$@" >/dev/null 2>&1 || true; cat "$work/kb"; }
# Mean wall time in ms of a run, over a batch of runs back to back: timing each run through
# /usr/bin/time would add that program's own start to every figure.
batch_ms() {
  local t0 t1
  t0=$(date +%s%N)
  for _ in $(seq 1 "$batch"); do "$@" >/dev/null 2>&1 || true; done
  t1=$(date +%s%N)
  awk -v ns=$((t1 - t0)) -v n="$batch" 'BEGIN { printf "%.3f\n", ns / n / 1e6 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/empty.tour"
sk_run=("$sk" --headless --script "$work/empty.tour")
floor_run=("$floor" "$work/floor.sqlite3")
batch=10
# A first run of each warms the page cache.
"${sk_run[@]}" >/dev/null 2>&1 || true
"${floor_run[@]}" >/dev/null 2>&1 || true
: >"$work/sk" && : >"$work/floor" && : >"$work/sk_kb" && : >"$work/floor_kb"
for _ in $(seq 1 $(( (runs + batch - 1) / batch ))); do
  batch_ms "${sk_run[@]}" >>"$work/sk"
  batch_ms "${floor_run[@]}" >>"$work/floor"
  peak_kb "${sk_run[@]}" >>"$work/sk_kb"
  peak_kb "${floor_run[@]}" >>"$work/floor_kb"
done
sk_ms=$(median <"$work/sk") sk_kb=$(median <"$work/sk_kb")
fl_ms=$(median <"$work/floor") fl_kb=$(median <"$work/floor_kb")
printf '%-10s %10s %10s\n' "" "ms" "MB"
awk -v a="$sk_ms" -v b="$sk_kb" 'BEGIN { printf "%-10s %10.2f %10.1f\n", "sensorkit", a, b / 1024 }'
awk -v a="$fl_ms" -v b="$fl_kb" 'BEGIN { printf "%-10s %10.2f %10.1f\n", "floor", a, b / 1024 }'
awk -v a="$sk_ms" -v b="$fl_ms" -v c="$sk_kb" -v d="$fl_kb" 'BEGIN { printf "%-10s %9.2fx %9.2fx\n", "ratio", a / b, c / d }'
