#!/usr/bin/env bash
# Installs the Debian packages of the named sets that this machine lacks, and nothing else:
#   build  configuring the release build and building the two programs (scripts/try-sample.sh)
#   test   that, and every tool the release build's tests use (scripts/test.sh)
#   all    that, and every other build, check and release of CI and scripts/release.sh
# With no set named, installs all. Each set holds the ones before it, so the lists are kept once.
# A user other than root installs through sudo; without it, the missing packages are named and
# nothing is installed.
set -euo pipefail

build=(cmake ninja-build g++ libgtest-dev)
# The manual pages' check (groff, col), the Debian package's checks (file, dpkg-shlibdeps,
# lintian), the end-to-end tests that count system calls (strace) and the README's lines for a
# DOS door (dosbox).
test=(groff-base bsdextrautils file dpkg-dev lintian strace dosbox)
# The static checks and the clang builds with their sanitizers and fuzzer (libclang-rt-dev:
# the run time of the default clang, whatever its version).
all=(clang clang-tidy clang-format cppcheck libclang-rt-dev git)
# The MS-DOS build and its zip (DOSBox, for its tests, is in the test set).
all+=(lld binutils zip)
# FreeDOS under QEMU for the DOS tests and benchmark, mtools to put files on its floppy,
# python3 to read the benchmark's results.
all+=(qemu-system-x86 mtools python3)
# The Windows build, Wine for its tests (the 32-bit Wine for the 32-bit programs, from the i386
# architecture, which is added for it) and tmux for its console tests.
all+=(g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-win32 wine wine64 wine32:i386 tmux)
# The ARM Linux builds and their emulator.
all+=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf googletest qemu-user-static)
# Repacking the release zips, and the bare Debian that CI runs the README's commands in.
all+=(unzip mmdebstrap)
# The benchmarks: hyperfine times the runs, valgrind counts their instructions.
all+=(hyperfine valgrind)

packages=()
for set in "${@:-all}"; do
  case $set in
    build) packages+=("${build[@]}") ;;
    test) packages+=("${build[@]}" "${test[@]}") ;;
    all) packages+=("${build[@]}" "${test[@]}" "${all[@]}") ;;
    *) echo "usage: $0 [build|test|all]..." >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0
as_root=()
if [ "$(id -u)" != 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "These Debian packages are missing, and only root can install them (there is no sudo):"
    echo "  ${missing[*]}"
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
start=$(date +%s)
# A package of another architecture (name:arch) needs that architecture added before the
# package lists are read. Its libraries are multi-arch packages, whose halves of the two
# architectures must be of one version, so apt may upgrade the installed amd64 halves too.
for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*://p' | sort -u); do
  dpkg --print-foreign-architectures | grep -qx "$arch" ||
    "${as_root[@]}" dpkg --add-architecture "$arch" || { echo "Could not add $arch"; exit 1; }
done
# Through env, as sudo keeps no variable of the caller's.
if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq ||
  ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  echo "Could not install: ${missing[*]}"
  exit 1
fi
echo "Installed in $(($(date +%s) - start)) s"
