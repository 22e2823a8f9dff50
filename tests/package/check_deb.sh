#!/usr/bin/env bash
# Builds the Debian package of a build tree and checks its name and what it holds.
set -euo pipefail
build=$1
version=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$out" && cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null)
arch=$(dpkg --print-architecture)
deb="$out/gfxveil_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "no package $deb:"; ls "$out"; exit 1; }
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/gfxveil ./usr/bin/gfxlift ./usr/share/man/man1/gfxveil.1 \
  ./usr/share/man/man1/gfxlift.1; do
  grep -qxF "$f" <<<"$contents" || { echo "package lacks $f"; echo "$contents"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = gfxveil ] || { echo "wrong package name"; exit 1; }
# Depends comes from the binaries: the C library when they are dynamic, and never the C++ run
# time, which is linked in.
depends=$(dpkg-deb -f "$deb" Depends 2>/dev/null || true)
dpkg-deb -x "$deb" "$out/root"
if file "$out/root/usr/bin/gfxveil" | grep -q 'dynamically linked'; then
  grep -q '^libc6 (>= ' <<<"$depends" || { echo "Depends lacks libc6: $depends"; exit 1; }
fi
if grep -qE 'libstdc|libgcc' <<<"$depends"; then echo "Depends: $depends"; exit 1; fi
echo "package ok: $(basename "$deb")"
