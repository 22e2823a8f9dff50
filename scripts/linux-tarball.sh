#!/usr/bin/env bash
# Packs the static programs of a Linux build tree, their manual pages, the door script, the
# README and the licence into OUT_DIR/gfxveil-<version>-linux-<arch>.tar.gz, for copying onto a machine by
# hand. Names are sorted and times, owners and modes fixed, so one commit always packs to the
# same bytes; the time is SOURCE_DATE_EPOCH (the commit's time when unset).
#   scripts/linux-tarball.sh BUILD_DIR ARCH OUT_DIR
set -euo pipefail
build=$1
arch=$2
out=$3
source=$(cd "$(dirname "$0")/.." && pwd)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct)}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "$build is not a configured build tree"; exit 1; }
name=gfxveil-$version-linux-$arch

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage/install" cmake --install "$build" --prefix / --strip >/dev/null
mkdir "$stage/$name"
for program in gfxveil gfxlift; do
  file "$stage/install/bin/$program" | grep -q 'statically linked' ||
    { echo "$program in $build is not static: build it with GFX_STATIC=ON"; exit 1; }
  cp "$stage/install/bin/$program" "$stage/$name/"
  chmod 0755 "$stage/$name/$program"
  cp "$stage/install/share/man/man1/$program.1" "$stage/$name/"
done
cp "$source/README.md" "$source/LICENSE" "$source/packaging/linux/node1.sh" "$stage/$name/"
chmod 0644 "$stage/$name"/*.1 "$stage/$name/README.md" "$stage/$name/LICENSE"
chmod 0755 "$stage/$name/node1.sh"
chmod 0755 "$stage/$name"

mkdir -p "$out"
tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
  -C "$stage" -cf - "$name" | gzip -n -9 >"$out/$name.tar.gz"
echo "$out/$name.tar.gz"
