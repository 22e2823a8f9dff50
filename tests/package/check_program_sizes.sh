#!/usr/bin/env bash
# Checks that each program, stripped as a package holds it, is smaller than the bound that the
# developer's guide states. Usage: check_program_sizes.sh BOUND_IN_BYTES PROGRAM...
set -euo pipefail
bound=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for program in "$@"; do
  strip -o "$scratch/stripped" "$program"
  size=$(stat -c %s "$scratch/stripped")
  echo "$(basename "$program"): $size bytes stripped (bound $bound)"
  [ "$size" -lt "$bound" ] || { echo "$program is over the bound"; exit 1; }
done
