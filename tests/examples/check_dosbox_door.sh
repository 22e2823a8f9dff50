#!/usr/bin/env bash
# Runs the README's lines for a DOS door under DOSBox, as typed but for the directories, which
# move into a scratch tree, and the door, which a DOS command stands in for: it copies the
# DOOR.SYS it is given to the door's folder. The door must see GR, in the node directory that
# DOSBox mounts, and DOOR.SYS must come back byte for byte.
# Usage: check_dosbox_door.sh SOURCE_DIR GFXVEIL GFXLIFT (skipped without dosbox, but in CI;
# GFX_TEXTS set by the caller)
set -euo pipefail
source=$1 veil=$2 lift=$3
# shellcheck source=/dev/null
source "${GFX_TEXTS:?names the texts file that the build makes (test-support/texts.sh)}"
# Where CI=true a missing tool fails the test: CI installs every tool the tests use.
command -v dosbox >/dev/null || { echo "dosbox is not installed"; [ "${CI:-}" = true ] && exit 1; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$work/bin" "$work/bbs/node1" "$work/bbs/doors/mydoor" "$work/home"
ln -s "$veil" "$work/bin/gfxveil"
ln -s "$lift" "$work/bin/gfxlift"
cp "$source/samples/DOOR.SYS" "$work/bbs/node1/DOOR.SYS"

# The README's block: from the cd into the node directory to gfxlift.
block=$(sed -n '/^    cd \/bbs\/node1 || exit 1$/,/^    gfxlift /s/^    //p' "$source/README.md")
grep -q '^dosbox ' <<<"$block" || fail "the README has no DOSBox lines"
door='C:\DOORS\MYDOOR\MYDOOR.EXE DOOR.SYS'
grep -qF "$door" <<<"$block" || fail "the README's DOSBox line runs no $door"
block=${block//"$door"/'COPY DOOR.SYS C:\DOORS\MYDOOR\SEEN.TXT'}
block=${block//\/bbs/$work/bbs}
(export PATH="$work/bin:$PATH" HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
  timeout 120 sh -e -c "$block" >/dev/null 2>&1) || fail "the lines failed: $block"

seen=$(find "$work/bbs/doors/mydoor" -iname seen.txt)
[ -n "$seen" ] || fail "the door did not run in the node directory"
[ "$(sed -n 20p "$seen" | tr -d '\r')" = GR ] || fail "the door saw '$(sed -n 20p "$seen")'"
cmp "$work/bbs/node1/DOOR.SYS" "$source/samples/DOOR.SYS" || fail "DOOR.SYS not given back"
[ ! -e "$work/bbs/node1/VGLX4817" ] || fail "the marker was left"
grep -qF "$lift_changed" "$work/bbs/node1/gfxveil.log" || fail "no log"
echo "dosbox door ok"
