#!/usr/bin/env bash
# Installs the Windows zip as its README.TXT says, on drive C: of the Wine prefix, and runs the
# node batch file from the zip, copied and with the lines after REM EDIT as they ship (they
# name the guide's folders), around a stub door where the batch file names the door:
#   1. the batch file names each folder it needs once, on a line after a REM EDIT, and the
#      program folder is the one the guide unpacks the zip into;
#   2. the round trip: the door sees GR, DOOR.SYS comes back byte for byte, the log is exact,
#      and nothing is left in the program folder but what the zip holds;
#   3. both programs run as the batch file runs them, with DOOR.SYS made read-only between
#      them: GFXLIFT cannot restore it, and the guide's search shows each run's banner with its
#      lines about DOOR.SYS, one under each banner but GFXLIFT's pair under its last one.
# Usage: check_zip_install.sh WINE ZIP STUB_DOOR.EXE SAMPLE_DOOR.SYS (WINEPREFIX, GFX_TEXTS set).
set -euo pipefail
wine=$1 zip=$2 door=$3 sample=$4
drive_c=$WINEPREFIX/drive_c
work=$(mktemp -d)
trap 'chmod -R u+w "$drive_c/BBS" 2>/dev/null; rm -rf "$work" "$drive_c/BBS"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# shellcheck source=/dev/null
source "${GFX_TEXTS:?names the texts file that the build makes (test-support/texts.sh)}"
# unix PATH: where a C:\ path of the prefix is on this side.
unix() {
  local path=${1#[Cc]:\\}
  echo "$drive_c/${path//\\//}"
}

unzip -q -d "$work/zip" "$zip" README.TXT
guide=$(tr -d '\r' <"$work/zip/README.TXT")
folder=$(grep -o 'unpack it into a folder of its own, C:\\[^ ]* say' <<<"$guide" |
  sed 's/.* \(C:\\[^ ]*\) say$/\1/') || fail "README.TXT names no folder to unpack the zip into"

echo "1. the guide's folder and NODE1.BAT's"
rm -rf "$drive_c/BBS"
mkdir -p "$(unix "$folder")"
unzip -q -d "$(unix "$folder")" "$zip"
programs=$(cd "$(unix "$folder")" && ls | sort)
batch=$(unix "$folder")/NODE1.BAT
[ -f "$batch" ] || fail "the zip unpacked into $folder holds no NODE1.BAT there"
lines=$(tr -d '\r' <"$batch")
# The line after each REM EDIT line.
edited=$(awk 'after { print; after = 0 } /^REM EDIT/ { after = 1 }' <<<"$lines")
node=$(sed -n 's/^SET NODEDIR=//p' <<<"$edited")
dir=$(sed -n 's/^SET GFXDIR=//p' <<<"$edited")
door_line=$(grep -v '^SET ' <<<"$edited") || fail "no REM EDIT line before the door's line"
[ -n "$node" ] && [ -n "$dir" ] || fail "NODE1.BAT's REM EDIT lines: $edited"
[ "$dir" = "$folder" ] || fail "NODE1.BAT runs the programs in $dir, the guide unpacks them into $folder"
for name in "$node" "$dir"; do
  [ "$(grep -v '^REM' <<<"$lines" | grep -cF "$name")" = 1 ] ||
    fail "NODE1.BAT names $name more than once outside its remarks"
done
door_exe=${door_line%% *}
mkdir -p "$(dirname "$(unix "$door_exe")")" "$work/start"
cp "$door" "$(unix "$door_exe")"
seen=$(dirname "$(unix "$door_exe")")/SEEN.TXT
# "Copy it": the copy the BBS runs, beside the folders.
cp "$batch" "$drive_c/BBS/NODE1.BAT"
node_batch() { (cd "$work/start" && "$wine" cmd /c 'C:\BBS\NODE1.BAT' </dev/null >"$work/out" 2>&1); }
node_dir=$(unix "$node")
log=$node_dir/GFXVEIL.LOG

echo "2. the round trip"
mkdir -p "$node_dir"
cp "$sample" "$node_dir/DOOR.SYS"
node_batch || fail "the batch file ended with $?: $(cat "$work/out")"
[ -f "$seen" ] || fail "the door did not run: $(cat "$work/out")"
[ "$(tr -d '\r\n' <"$seen")" = GR ] || fail "the door saw '$(tr -d '\r\n' <"$seen")', not GR"
cmp "$node_dir/DOOR.SYS" "$sample" || fail "DOOR.SYS not given back"
[ ! -e "$node_dir/VGLX4817" ] || fail "the marker was left"
printf '\r\n%s\r\n%s\r\n\r\n\r\n%s\r\n%s\r\n\r\n' "$veil_banner" "$veil_changing" \
  "$lift_banner" "$lift_changed" >"$work/log.want"
cmp "$log" "$work/log.want" || fail "the log holds: $(cat -A "$log")"
[ "$(cd "$(unix "$folder")" && ls | sort)" = "$programs" ] ||
  fail "the program folder holds: $(ls "$(unix "$folder")")"

echo "3. GFXLIFT on a DOOR.SYS made read-only after GFXVEIL, and the guide's search"
rm "$seen"
run() { (cd "$node_dir" && "$wine" "$dir\\$1" </dev/null >>"$log"); }
run GFXVEIL.EXE
chmod a-w "$node_dir/DOOR.SYS"
run GFXLIFT.EXE
! cmp -s "$node_dir/DOOR.SYS" "$sample" || fail "the read-only DOOR.SYS was restored"
# The search as typed at the command prompt: from a batch file, as the quotes of a command line
# that Wine builds from Unix arguments would not reach the command interpreter.
search=$(grep -m1 '^    FIND "DOOR.SYS" ' <<<"$guide") || fail "README.TXT has no search for the pair"
printf '@%s\r\n' "${search#    }" >"$work/start/SEARCH.BAT"
found=$(cd "$work/start" && "$wine" cmd /c SEARCH.BAT </dev/null | tr -d '\r' | grep -v '^---------- \|^$')
round_trip=("$veil_banner" "$veil_changing" "$lift_banner" "$lift_changed")
want=$(printf '%s\n' "${round_trip[@]}" "${round_trip[@]}" "$lift_not_changed")
[ "$found" = "$want" ] || fail "the search found: $found; the log holds: $(cat -A "$log")"
echo "zip install ok"
