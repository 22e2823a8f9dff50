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
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "not a git checkout: set SOURCE_DATE_EPOCH to the release's time"; exit 1; }
  [ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "warning: the tree has uncommitted changes; the artifacts will not match the commit"
fi
export SOURCE_DATE_EPOCH
# Archives and compilers that look at these see the same values on every machine.
export TZ=UTC LC_ALL=C.UTF-8
umask 022

work=$source/build/release-work
dist=$source/dist
# dist/ holds nothing but the artifacts of the last release.
rm -rf "$work"
mkdir -p "$work" "$dist"
find "$dist" -maxdepth 1 -type f -delete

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
# repack_zip ZIP OUT: the same entries (the licence among them) in byte order, each dated
# SOURCE_DATE_EPOCH with a fixed mode and no extra fields, so that the zip no longer shows
# when or where it was built.
repack_zip() {
  local tree names
  tree=$(mktemp -d)
  unzip -q "$1" -d "$tree"
  names=$(zipinfo -1 "$1" | sort)
  (
    cd "$tree"
    find . -type d -exec chmod 0755 {} +
    find . -type f -perm /111 -exec chmod 0755 {} +
    find . -type f ! -perm /111 -exec chmod 0644 {} +
    find . -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    zip -q -X "$2" -@ <<<"$names"
  )
  rm -rf "$tree"
}
# platform_zip PRESET: the zip that the preset's dist target makes, repacked.
platform_zip() {
  build "$1"
  cmake --build "$work/$1" --target dist >>"$work/$1.log"
  local zip
  for zip in $(find "$work/$1" -maxdepth 2 -iname '*.zip' | sort); do
    repack_zip "$zip" "$dist/$(basename "$zip")"
  done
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
sums=$(cd "$dist" && find . -maxdepth 1 -type f -printf '%P\n' | sort | xargs sha256sum --)
echo "$sums" >"$dist/SHA256SUMS"
echo "== dist/"
cat "$dist/SHA256SUMS"
