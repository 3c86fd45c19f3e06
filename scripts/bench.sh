#!/usr/bin/env bash
# Builds the benchmarks (optimised, with the test stand-ins they measure against) and runs them
# all, or only those whose names are given: scripts/bench.sh bench_store_audio_args
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVRINO_TEST_BUILD=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target tavrino_benches
if (($#)); then programs=("$@"); else mapfile -t programs < build-bench/bench-programs.txt; fi
for program in "${programs[@]}"; do
  [ -n "$program" ] || continue
  echo "== $program"
  build-bench/bin/"$program"
done
