#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer under ASan + UBSan and runs each for SECONDS
# (default 60) on its seed corpus. A crash is kept under tests/fuzz/regressions/<target>/ so that
# every later build replays it; the script then fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/setup.sh
cmake --preset fuzz >/dev/null
targets=(scene gltf wav script settings picture cards video camera)
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"
seeds_scene=assets/scenes seeds_gltf=assets/models seeds_wav=assets/sounds
seeds_script=tests/tours seeds_settings=tests/fuzz/seeds/settings
seeds_picture=tests/fuzz/seeds/picture seeds_cards=tests/fuzz/seeds/cards
seeds_video=tests/fixtures/video/videos seeds_camera=tests/fuzz/seeds/camera
failed=0
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  mkdir -p "$corpus"
  seeds_var=seeds_$t
  # libFuzzer reads corpus folders flat; the tours lie in subfolders.
  find "${!seeds_var}" tests/fuzz/regressions/"$t" -type f ! -name .gitkeep -exec cp -f {} "$corpus"/ \; 2>/dev/null || true
  max_len=65536
  if [ "$t" = gltf ]; then
    # A model whose 300,000 nodes form one chain (6.5 MB): too large to keep, made here.
    awk 'BEGIN { n = 300000; printf "{\"asset\":{\"version\":\"2.0\"},\"scenes\":[{\"nodes\":[0]}],\"nodes\":[";
                 for (i = 1; i < n; i++) printf "{\"children\":[%d]},", i; printf "{}]}" }' \
      >"$corpus/chain_300000.gltf"
    max_len=$((8 * 1024 * 1024))
  fi
  artifacts=$(mktemp -d)
  echo "fuzzing $t for ${seconds}s"
  if ! build/fuzz/bin/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 -max_len="$max_len" \
       -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >build/fuzz/fuzz_"$t".log 2>&1; then
    failed=1
    for f in "$artifacts"/*; do
      [ -f "$f" ] || continue
      cp "$f" tests/fuzz/regressions/"$t"/
      echo "fuzz_$t: kept $(basename "$f") under tests/fuzz/regressions/$t/"
    done
    tail -n 40 build/fuzz/fuzz_"$t".log
  fi
  grep -E "stat::number_of_executed_units|stat::new_units_added" build/fuzz/fuzz_"$t".log | sed "s/^/  $t /" || true
  rm -rf "$artifacts"
done
exit $failed
