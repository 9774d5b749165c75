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
exec "$exe" --headless --data-dir "$data" --camera none "${args[@]}" --script "$tour"
