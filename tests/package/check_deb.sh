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
# Depends comes from the binaries: the C library when they are dynamic, and the C++ run time
# only where they load it rather than have it linked in.
depends=$(dpkg-deb -f "$deb" Depends 2>/dev/null || true)
dpkg-deb -x "$deb" "$out/root"
binary="$out/root/usr/bin/gfxveil"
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
