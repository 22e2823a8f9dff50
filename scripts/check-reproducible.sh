#!/usr/bin/env bash
# Runs scripts/release.sh twice on the committed tree, in two directories of different names
# and depths and under different umasks, and fails unless both runs made the same artifacts
# byte for byte. Extra arguments go to release.sh (CI passes --linux to keep this short).
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
first=$work/a/gfxveil
second=$work/second/run/gfxveil-elsewhere
for tree in "$first" "$second"; do
  mkdir -p "$tree"
  git archive HEAD | tar -x -C "$tree"
done
(umask 022 && "$first/scripts/release.sh" "$@" >"$work/first.log" 2>&1) ||
  { cat "$work/first.log"; exit 1; }
(umask 077 && "$second/scripts/release.sh" "$@" >"$work/second.log" 2>&1) ||
  { cat "$work/second.log"; exit 1; }
if ! diff "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS"; then
  echo "the two runs differ"
  exit 1
fi
echo "reproducible: $(wc -l <"$first/dist/SHA256SUMS") artifacts"
