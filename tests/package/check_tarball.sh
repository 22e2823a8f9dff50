#!/usr/bin/env bash
# Packs the static programs of a build tree with scripts/linux-tarball.sh and checks what the
# tarball holds, with which owners and modes, and that packing again gives the same bytes.
set -euo pipefail
build=$1
version=$2
source=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export SOURCE_DATE_EPOCH=1700000000 TZ=UTC
tarball=$("$source/scripts/linux-tarball.sh" "$build" test "$out/one")
again=$("$source/scripts/linux-tarball.sh" "$build" test "$out/two")
cmp "$tarball" "$again" || { echo "packing twice gave different bytes"; exit 1; }
top=gfxveil-$version-linux-test
listing=$(tar -tvzf "$tarball" | awk '{print $1, $2, $4, $5, $6}')
expected="drwxr-xr-x 0/0 2023-11-14 22:13 $top/
-rw-r--r-- 0/0 2023-11-14 22:13 $top/LICENSE
-rw-r--r-- 0/0 2023-11-14 22:13 $top/README.md
-rwxr-xr-x 0/0 2023-11-14 22:13 $top/gfxlift
-rw-r--r-- 0/0 2023-11-14 22:13 $top/gfxlift.1
-rwxr-xr-x 0/0 2023-11-14 22:13 $top/gfxveil
-rw-r--r-- 0/0 2023-11-14 22:13 $top/gfxveil.1"
[ "$listing" = "$expected" ] || { echo "tarball holds:"; echo "$listing"; exit 1; }
tar -xzf "$tarball" -C "$out"
cmp "$out/$top/LICENSE" "$source/LICENSE"
file "$out/$top/gfxveil" | grep -q 'stripped$' || { file "$out/$top/gfxveil"; exit 1; }
echo "tarball ok"
