#!/usr/bin/env bash
# Installs what the release build and its tests need and the machine lacks, then builds
# everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake --workflow --preset release
