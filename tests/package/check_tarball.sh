#!/usr/bin/env bash
# Packs the static programs of a build tree with scripts/linux-tarball.sh and checks what the
# tarball holds, with which owners and modes, and that packing again gives the same bytes. Then
# runs the README's install lines, as typed but for `sudo` and a scratch root in place of /,
# in the unpacked tarball.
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
-rw-r--r-- 0/0 2023-11-14 22:13 $top/gfxveil.1
-rwxr-xr-x 0/0 2023-11-14 22:13 $top/node1.sh"
[ "$listing" = "$expected" ] || { echo "tarball holds:"; echo "$listing"; exit 1; }
tar -xzf "$tarball" -C "$out"
cmp "$out/$top/LICENSE" "$source/LICENSE"
file "$out/$top/gfxveil" | grep -q 'stripped$' || { file "$out/$top/gfxveil"; exit 1; }
cmp "$out/$top/node1.sh" "$source/packaging/linux/node1.sh"

root=$out/root
mkdir "$root"
lines=$(grep '^    sudo install ' "$out/$top/README.md") || { echo "the README has no install lines"; exit 1; }
[ "$(wc -l <<<"$lines")" -eq 2 ] || { echo "the README's install lines:"; echo "$lines"; exit 1; }
while read -r line; do
  line=${line#sudo }
  (cd "$out/$top" && eval "${line//\/usr\/local/$root/usr/local}") ||
    { echo "failed as typed: $line"; exit 1; }
done <<<"$lines"
installed=$(cd "$root" && find . -type f -printf '%m %p\n' | sort -k2)
expected_installed="755 ./usr/local/bin/gfxlift
755 ./usr/local/bin/gfxveil
644 ./usr/local/share/man/man1/gfxlift.1
644 ./usr/local/share/man/man1/gfxveil.1"
[ "$installed" = "$expected_installed" ] || { echo "installed:"; echo "$installed"; exit 1; }
cmp "$root/usr/local/bin/gfxveil" "$out/$top/gfxveil"
echo "tarball ok"
