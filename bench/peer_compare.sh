#!/usr/bin/env bash
# The peer workload side by side: N menu labels whose controller reads the language setting and
# sets its text every frame, in sensorkit (sk_bench's MenuLabels) and in a general-purpose engine
# (the Godot 3 project in bench/peers/godot-menu, run by Debian's godot3-server). Both run in
# turns, round after round, so that the machine's load falls on both alike; each side's empty
# frame is subtracted, and the medians of the cost per label are compared.
#   bench/peer_compare.sh [SK_BENCH [PEER_DIR]]     (ROUNDS=5 SIZES="1000 10000" by default)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-$repo/build/sk_bench}
peer=${2:-$repo/bench/peers/godot-menu}
rounds=${ROUNDS:-5}
sizes=${SIZES:-1000 10000}

[ -x "$bench" ] || { echo "peer_compare: $bench is not built (cmake --build --preset release)" >&2; exit 2; }
run_peer=1
if ! command -v godot3-server >/dev/null 2>&1; then
  echo "peer_compare: godot3-server is not installed (Debian package godot3-server); measuring sensorkit only"
  run_peer=0
elif [ ! -f "$peer/project.godot" ]; then
  echo "peer_compare: no peer project at $peer; measuring sensorkit only"
  run_peer=0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sk-peer.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Godot writes a logs/ folder into the project: it runs from a copy.
[ "$run_peer" = 0 ] || cp -r "$peer/." "$work/project"

# Microseconds per frame of sensorkit's page of N labels.
ours() {
  "$bench" --benchmark_filter="^MenuLabels/controllers:$1\$" --benchmark_format=csv --benchmark_min_time=0.3 2>/dev/null |
    awk -F, -v name="\"MenuLabels/controllers:$1\"" '$1 == name { print $3 }'
}
# Microseconds per frame of the peer's scene of N labels.
theirs() {
  local frames=$((1000000 / ($1 + 100)))
  [ "$frames" -ge 300 ] || frames=300
  LANG=C.UTF-8 godot3-server --path "$work/project" --fixed-fps 100000 --disable-render-loop -- --n="$1" --f="$frames" 2>/dev/null |
    sed -n 's/.*us_per_frame=\([0-9.]*\).*/\1/p'
}
# Nanoseconds per label: (frame at N - empty frame) / N.
per_label() { awk -v full="$1" -v empty="$2" -v n="$3" 'BEGIN { printf "%.2f", (full - empty) * 1000 / n }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for n in $sizes; do
  : >"$work/ours-$n" && : >"$work/theirs-$n"
  for _ in $(seq 1 "$rounds"); do
    empty=$(ours 0) full=$(ours "$n")
    [ -n "$empty" ] && [ -n "$full" ] || { echo "peer_compare: sk_bench gave no MenuLabels figures" >&2; exit 1; }
    per_label "$full" "$empty" "$n" >>"$work/ours-$n" && echo >>"$work/ours-$n"
    if [ "$run_peer" = 1 ]; then
      empty=$(theirs 0) full=$(theirs "$n")
      [ -n "$empty" ] && [ -n "$full" ] || { echo "peer_compare: godot3-server gave no us_per_frame line" >&2; exit 1; }
      per_label "$full" "$empty" "$n" >>"$work/theirs-$n" && echo >>"$work/theirs-$n"
    fi
  done
done

printf '%-8s %18s %18s %8s\n' labels "sensorkit ns/label" "godot3 ns/label" ratio
for n in $sizes; do
  o=$(median <"$work/ours-$n")
  if [ "$run_peer" = 1 ]; then
    t=$(median <"$work/theirs-$n")
    printf '%-8s %18s %18s %8s\n' "$n" "$o" "$t" "$(awk -v t="$t" -v o="$o" 'BEGIN { printf "%.1fx", t / o }')"
  else
    printf '%-8s %18s %18s %8s\n' "$n" "$o" - -
  fi
done
echo "medians of $rounds interleaved rounds; ratio = peer's cost per label / sensorkit's"
