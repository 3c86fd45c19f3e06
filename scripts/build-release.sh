#!/usr/bin/env bash
# Configures and builds the release program in build-release: the one build the app command
# runs and installs from, and the one the test command checks.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j"$(nproc)"
