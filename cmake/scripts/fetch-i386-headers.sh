#!/bin/sh
# Unpacks Debian's 32-bit C and C++ headers into a private folder for the MS-DOS build. They are
# not installed: installing them may upgrade the machine's own libc6. The C++ ones are those of
# the GCC version given, the one whose headers the build compiles against.
# Usage: fetch-i386-headers.sh <folder> <gcc major version>
set -eu
target=$1
gcc_major=$2
packages="libc6-dev-i386 lib32stdc++-$gcc_major-dev"
if [ -d "$target/usr/include/x86_64-linux-gnu/c++/$gcc_major/32" ]; then exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# apt-get drops its privileges for the download where it can; a folder anyone can write helps.
chmod 777 "$work"
if ! apt-get download $packages >download.log 2>&1; then
    apt-get update -qq && apt-get download $packages >download.log 2>&1 || {
        cat download.log >&2
        exit 1
    }
fi
mkdir -p "$target.partial"
for deb in ./*.deb; do dpkg -x "$deb" "$target.partial"; done
rm -rf "$target"
mv "$target.partial" "$target"
