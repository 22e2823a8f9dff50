#!/usr/bin/env bash
# Checks that each program given loads nothing but the C library: libc and the dynamic loader
# are the only libraries it names, and ldd finds nothing else beside the kernel's vDSO.
set -euo pipefail
for program in "$@"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  grep -qx 'libc\.so\.6' <<<"$needed" || { echo "$program does not name libc: $needed"; exit 1; }
  others=$(grep -v -e '^libc\.so\.6$' -e '^ld-linux' <<<"$needed" || true)
  [ -z "$others" ] || { echo "$program needs:"; echo "$others"; exit 1; }
  loaded=$(ldd "$program" | awk '{print $1}')
  others=$(grep -v -e '^linux-vdso\.so' -e '^libc\.so\.6$' -e '/ld-linux' <<<"$loaded" || true)
  [ -z "$others" ] || { echo "$program loads:"; echo "$others"; exit 1; }
done
echo "only the C library: $*"
