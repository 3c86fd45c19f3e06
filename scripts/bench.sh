#!/usr/bin/env bash
# Builds the benchmarks (release) and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" --target bench_store_audio_args
build-bench/bin/bench_store_audio_args "$@"
