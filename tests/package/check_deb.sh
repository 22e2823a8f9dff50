#!/usr/bin/env bash
# Builds the Debian package of a build tree and checks its name and what it holds: the
# programs, compressed manual pages, the door script, the copyright and a changelog whose
# latest entry is the package's version. The architecture is the machine's unless a cross build names its own.
set -euo pipefail
build=$1
version=$2
arch=${3:-$(dpkg --print-architecture)}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$out" && cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null)
deb="$out/gfxveil_${version}-1_${arch}.deb"
[ -f "$deb" ] || { echo "no package $deb:"; ls "$out"; exit 1; }
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/gfxveil ./usr/bin/gfxlift ./usr/share/man/man1/gfxveil.1.gz \
  ./usr/share/man/man1/gfxlift.1.gz ./usr/share/doc/gfxveil/copyright \
  ./usr/share/doc/gfxveil/changelog.Debian.gz ./usr/share/doc/gfxveil/examples/node1.sh; do
  grep -qxF "$f" <<<"$contents" || { echo "package lacks $f"; echo "$contents"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = gfxveil ] || { echo "wrong package name"; exit 1; }
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || { echo "wrong architecture"; exit 1; }
unpacked="$out/unpacked"
dpkg-deb -x "$deb" "$unpacked"
changelog_version=$(zcat "$unpacked/usr/share/doc/gfxveil/changelog.Debian.gz" | head -1 |
  sed -n 's/^gfxveil (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version-1" ] ||
  { echo "changelog is at '$changelog_version', the package at $version-1"; exit 1; }
cmp "$unpacked/usr/share/doc/gfxveil/examples/node1.sh" "$(dirname "$0")/../../packaging/linux/node1.sh" ||
  { echo "the package's node1.sh is not the one that ships"; exit 1; }
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$unpacked/usr/share/doc/gfxveil/copyright" || { echo "copyright is not machine-readable"; exit 1; }
# Depends comes from the binaries: the C library when they are dynamic, and the C++ run time
# only where they load it rather than have it linked in.
depends=$(dpkg-deb -f "$deb" Depends 2>/dev/null || true)
binary="$unpacked/usr/bin/gfxveil"
if file "$binary" | grep -q 'dynamically linked'; then
  grep -q '^libc6 (>= ' <<<"$depends" || { echo "Depends lacks libc6: $depends"; exit 1; }
fi
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for pair in libstdc++:libstdc++6 libgcc_s:libgcc-s1; do
  library=${pair%%:*} package=${pair#*:}
  if ! grep -q "^$library\." <<<"$needed" && grep -qF "$package" <<<"$depends"; then
    echo "Depends names $package, which the programs do not load: $depends"
    exit 1
  fi
done
echo "package ok: $(basename "$deb")"
