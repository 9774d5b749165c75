#!/usr/bin/env bash
# The layout check on a page laid out badly on purpose: it must fail and name each offence, and
# leave the developer-only text alone.
set -u
check=$1 assets=$2
out=$("$check" --assets "$assets" --pages Fixture)
code=$?
echo "$out"
fail() { echo "FAILED: $*"; exit 1; }
[ "$code" -eq 1 ] || fail "exit code $code, expected 1"
for lang in de en; do
  grep -q "^Fixture \[$lang\] as opened: overlap: /Canvas/Links @94,1678 460x100 and /Canvas/Rechts @418,1678 460x100$" <<<"$out" \
    || fail "no overlap of the two buttons in $lang"
  grep -q "^Fixture \[$lang\] as opened: text clipped: /Canvas/Eng @390,1415 300x50" <<<"$out" \
    || fail "no clipped text in $lang"
  grep -q "^Fixture \[$lang\] as opened: text below the minimum size: /Canvas/Klein .* size 24 < 36$" <<<"$out" \
    || fail "no text below the minimum in $lang"
  grep -q "^Fixture \[$lang\] after pressing /Canvas/ZeigeB: panels on top of each other: /Canvas/PanelA .* and /Canvas/PanelB" <<<"$out" \
    || fail "no panels on top of each other after the toggle in $lang"
done
grep -q "Debug" <<<"$out" && fail "the developer-only text was checked"
grep -q "^Fixture .*as opened: panels" <<<"$out" && fail "panels reported before the toggle opened one"
echo "the check failed as it should"
