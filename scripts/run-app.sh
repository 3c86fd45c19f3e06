#!/usr/bin/env bash
# Builds Tavrino (release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-release.sh
exec build-release/bin/tavrino
