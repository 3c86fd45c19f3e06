#!/usr/bin/env bash
# Builds Tavrino with its test facilities and runs every test layer (unit, process, app, page).
# The release program is built first, exactly as the app command builds it; the application
# tests start it and install it, so a release that does not build, start or install fails here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-release.sh
cmake -S . -B build-test -DTAVRINO_TEST_BUILD=ON >/dev/null
cmake --build build-test -j"$(nproc)"
TAVRINO_RELEASE_BUILD="$PWD/build-release" \
  ctest --test-dir build-test --output-on-failure --timeout 900 -j"$(nproc)" "$@"
