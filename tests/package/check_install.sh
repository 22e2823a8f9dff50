#!/usr/bin/env bash
# Installs a build into a scratch DESTDIR and checks that the two programs and their manual
# pages land where GNUInstallDirs puts them.
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /opt/gfx >/dev/null
for f in bin/gfxveil bin/gfxlift; do
  [ -x "$dest/opt/gfx/$f" ] || { echo "missing or not executable: $f"; exit 1; }
done
for f in share/man/man1/gfxveil.1 share/man/man1/gfxlift.1; do
  [ -s "$dest/opt/gfx/$f" ] || { echo "missing: $f"; exit 1; }
done
found=$(cd "$dest" && find . -type f | sort)
expected=$(printf '%s\n' ./opt/gfx/bin/gfxlift ./opt/gfx/bin/gfxveil \
  ./opt/gfx/share/man/man1/gfxlift.1 ./opt/gfx/share/man/man1/gfxveil.1)
[ "$found" = "$expected" ] || { echo "installed files differ:"; echo "$found"; exit 1; }
echo "install layout ok"
