#!/usr/bin/env bash
# Runs one scripted session in a fresh private data folder, with the machine's cameras hidden.
# Lines "#: ARGS" in the tour add command-line options; {build} stands for the build folder,
# {source} for the source tree, {data} for the data folder.
set -euo pipefail
exe=$1 tour=$2 build=$3 source=$4
data=$(mktemp -d "${TMPDIR:-/tmp}/sensorkit-tour.XXXXXX")
trap 'rm -rf "$data"' EXIT
args=()
while IFS= read -r line; do
  line=${line#\#: }
  line=${line//\{build\}/$build}
  line=${line//\{source\}/$source}
  line=${line//\{data\}/$data}
  read -r -a words <<<"$line"
  args+=("${words[@]}")
done < <(grep '^#: ' "$tour" || true)
# LeakSanitizer's exit scan itself sometimes crashes ("Tracer caught signal 11") while a thread
# of a dlopen'ed library is being torn down: that is the tool failing, not a finding, so such a
# run is repeated once in a fresh data folder. A leak it reports fails as always.
log=$(mktemp "${TMPDIR:-/tmp}/sensorkit-tour-log.XXXXXX")
trap 'rm -rf "$data" "$log"' EXIT
for attempt in 1 2; do
  rc=0
  "$exe" --headless --data-dir "$data" --camera none "${args[@]}" --script "$tour" 2> >(tee "$log" >&2) || rc=$?
  wait
  if [ "$rc" -ne 0 ] && [ "$attempt" -eq 1 ] && grep -q "LeakSanitizer has encountered a fatal error" "$log" &&
    ! grep -q "ERROR: LeakSanitizer: detected memory leaks" "$log"; then
    echo "run_tour: LeakSanitizer crashed in its exit scan; running the tour once more" >&2
    rm -rf "$data" && mkdir -p "$data"
    continue
  fi
  exit "$rc"
done
