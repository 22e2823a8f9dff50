#!/usr/bin/env bash
# Installs the Debian packages that building, testing and releasing need and that this
# machine lacks; CI and scripts/release.sh both start here, so a fresh machine gets one list.
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-tidy clang-format cppcheck libclang-rt-14-dev
  libgtest-dev strace groff-base bsdextrautils file dpkg git)
# The MS-DOS build, its zip, and DOSBox and FreeDOS in QEMU (a floppy filled with mtools) for
# its tests.
packages+=(lld binutils zip dosbox qemu-system-x86 mtools)
# The Windows build, Wine for its tests and tmux for its console tests.
packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 tmux)
# The ARM Linux builds, their emulator, and the Debian package's Depends and policy check.
packages+=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf googletest qemu-user-static
  dpkg-dev lintian)
# Repacking the release zips.
packages+=(unzip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0
as_root=()
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null || { echo "missing, and not root to install: ${missing[*]}"; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
