#!/usr/bin/env bash
# Makes every release artifact of the checked-out commit in dist/, with SHA256SUMS:
#   the Debian packages for amd64, arm64 and armhf (lintian-clean),
#   static Linux tarballs for x86_64, aarch64 and armhf,
#   the Windows and the MS-DOS zip, where this tree has their presets.
# Each build is fresh, without tests (CI runs those), in build/release-work/. Everything is
# reproducible: SOURCE_DATE_EPOCH (the commit's time unless set) stands in for every clock,
# so two runs of one commit, wherever they run, give the same bytes.
#   scripts/release.sh            all artifacts; installs what is missing first (as root)
#   scripts/release.sh --linux    only the Linux ones
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
linux_only=0
for arg in "$@"; do
  case $arg in
    --linux) linux_only=1 ;;
    *) echo "usage: scripts/release.sh [--linux]"; exit 2 ;;
  esac
done

scripts/install-deps.sh
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
# Archives and compilers that look at these see the same values on every machine.
export TZ=UTC LC_ALL=C.UTF-8
umask 022

work=$source/build/release-work
dist=$source/dist
rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"

# build PRESET: a fresh build tree of the preset's configuration, without tests.
build() {
  local dir=$work/$1
  echo "== $1"
  cmake --preset "$1" -B "$dir" -DGFX_BUILD_TESTS=OFF --no-warn-unused-cli >"$work/$1.log"
  cmake --build "$dir" >>"$work/$1.log"
}
debian_package() {
  cpack --config "$work/$1/CPackConfig.cmake" -B "$work/$1/package" >>"$work/$1.log"
  cp "$work/$1"/package/*.deb "$dist/"
}
tarball() { scripts/linux-tarball.sh "$work/$1" "$2" "$dist" >/dev/null; }
# platform_zip PRESET: the zip that the preset's dist target makes.
platform_zip() {
  build "$1"
  cmake --build "$work/$1" --target dist >>"$work/$1.log"
  find "$work/$1" -maxdepth 1 -iname '*.zip' -exec cp {} "$dist/" \;
}
has_preset() { cmake --list-presets=configure | grep -q "\"$1\""; }

build release && debian_package release
build static && tarball static x86_64
build linux-arm64 && debian_package linux-arm64 && tarball linux-arm64 aarch64
build linux-armhf && debian_package linux-armhf && tarball linux-armhf armhf

if [ "$linux_only" = 0 ]; then
  for preset in windows-x64 windows-x86 dos; do
    if has_preset "$preset"; then
      platform_zip "$preset"
    else
      echo "== $preset: no such preset in this tree; its zip is skipped"
    fi
  done
fi

lintian --fail-on error,warning "$dist"/*.deb
(cd "$dist" && sha256sum -- * >SHA256SUMS)
echo "== dist/"
cat "$dist/SHA256SUMS"
