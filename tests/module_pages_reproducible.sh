#!/usr/bin/env bash
# The module pages and their tours are generated and committed: running the generator on the
# committed content must write them again byte for byte (a hand edit, or a generator change
# without regenerating, fails here).
#   module_pages_reproducible.sh GENERATOR SOURCE_DIR
set -euo pipefail
generator=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/sensorkit-pages.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/assets/scenes" "$work/tests/tours/modules"
cp -r "$source/assets/content" "$work/assets/"
(cd "$work" && "$generator" >/dev/null)
status=0
for made in "$work"/assets/scenes/*.json "$work"/tests/tours/modules/*.tour; do
  committed=$source/${made#"$work"/}
  if ! cmp -s "$made" "$committed"; then
    echo "${committed#"$source"/} differs from what build/sk_make_module_pages writes:"
    diff -u "$committed" "$made" | head -20 || true
    status=1
  fi
done
exit $status
