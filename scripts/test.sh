#!/usr/bin/env bash
# Builds Tavrino with its test facilities and runs every test layer (unit, process, app, page).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-test -DTAVRINO_TEST_BUILD=ON >/dev/null
cmake --build build-test -j"$(nproc)"
ctest --test-dir build-test --output-on-failure --timeout 900 -j"$(nproc)" "$@"
