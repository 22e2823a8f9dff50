#!/usr/bin/env bash
# Installs what the release build and its tests need and the machine lacks, then builds
# everything and runs every test; ends by saying how many tests were skipped, and why.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
rm -f build/release/junit.xml
# The tests that did not run, and why: as a user other than root, those that need root.
report_skips() {
  local skips
  mapfile -t skips < <(scripts/list-skips.sh build/release/junit.xml)
  echo "${#skips[@]} tests skipped"
  [ ${#skips[@]} -eq 0 ] || printf '  %s\n' "${skips[@]}"
}
trap report_skips EXIT
cmake --workflow --preset release
