#!/usr/bin/env bash
# Start-up side by side: a headless sensorkit run that does nothing against the floor, a C program
# that opens SQLite (sk_bench_sqlite_floor). Both run in turns, RUNS times each, in one run so
# that the machine's load falls on both alike; prints the median wall time and peak memory.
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

# Wall time in ms at microsecond resolution (GNU time's %e has only centiseconds).
timed() {
  local t0 t1 kb
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/kb" "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  kb=$(cat "$work/kb")
  awk -v ns=$((t1 - t0)) -v kb="$kb" 'BEGIN { printf "%.3f %d\n", ns / 1e6, kb }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/sk" && : >"$work/floor"
# A first run of each warms the page cache.
"$sk" --headless --script /dev/null >/dev/null 2>&1 || true
"$floor" "$work/floor.sqlite3" >/dev/null 2>&1
for _ in $(seq 1 "$runs"); do
  timed "$sk" --headless --script /dev/null >>"$work/sk"
  timed "$floor" "$work/floor.sqlite3" >>"$work/floor"
done
sk_ms=$(cut -d' ' -f1 "$work/sk" | median) sk_kb=$(cut -d' ' -f2 "$work/sk" | median)
fl_ms=$(cut -d' ' -f1 "$work/floor" | median) fl_kb=$(cut -d' ' -f2 "$work/floor" | median)
printf '%-10s %10s %10s\n' "" "ms" "MB"
awk -v a="$sk_ms" -v b="$sk_kb" 'BEGIN { printf "%-10s %10.2f %10.1f\n", "sensorkit", a, b / 1024 }'
awk -v a="$fl_ms" -v b="$fl_kb" 'BEGIN { printf "%-10s %10.2f %10.1f\n", "floor", a, b / 1024 }'
awk -v a="$sk_ms" -v b="$fl_ms" -v c="$sk_kb" -v d="$fl_kb" 'BEGIN { printf "%-10s %9.2fx %9.2fx\n", "ratio", a / b, c / d }'
