#!/usr/bin/env bash
# Runs GFXVEIL.DOC's DOSBox lines as a sysop follows them, with NODE1.BAT as it ships but for
# its door: the host laid out as the manual describes it (the BBS folder, with NODE1 in it, and
# the programs' folder where it says, the host's C:\ being a scratch folder), the [autoexec]
# lines it gives (MOUNT C, PATH), then NODE1.BAT called as a BBS calls it, twice: once on a "RIP" DOOR.SYS, once with none, which
# GFXVEIL reports. Then the manual's ways to look at the log: its TYPE line in DOSBox, its grep
# line on the host, and the string its FIND line searches for. And the mount the manual warns of,
# of the BBS folder itself, under which NODE1.BAT must stop before GFXVEIL.
# Usage: check_dosbox_guide.sh <folder with the texts as they ship> <folder with the .COM files>
# (skipped without dosbox; GFX_TEXTS set by the caller)
set -euo pipefail
texts=$1 coms=$2
# shellcheck source=/dev/null
source "${GFX_TEXTS:?names the texts file that the build makes (test-support/texts.sh)}"
command -v dosbox >/dev/null || { echo "dosbox is not installed"; [ "${CI:-}" = true ] && exit 1; exit 77; }
doc="$texts/GFXVEIL.DOC"
batch="$texts/NODE1.BAT"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
{ [ -s "$doc" ] && [ -s "$batch" ]; } || fail "no GFXVEIL.DOC or NODE1.BAT in $texts"

# An indented line of the manual that begins with the given word.
manual_line() { tr -d '\r' <"$doc" | sed -n "s/^    \($1 .*\)\$/\1/p" | head -n 1; }
mount_line=$(manual_line MOUNT)
path_line=$(manual_line PATH)
type_line=$(manual_line TYPE)
grep_line=$(manual_line grep)
find_line=$(manual_line FIND)
for line in mount_line path_line type_line grep_line find_line; do
    [ -n "${!line}" ] || fail "GFXVEIL.DOC shows no ${line%_line} line"
done
read -r _ drive host <<<"$mount_line"
[ "$drive" = C ] || fail "the manual mounts $drive, not C: $mount_line"
[ "$path_line" = 'PATH Z:\;C:\BIN' ] || fail "unexpected PATH line: $path_line"

# The host as the manual lays it out ("With the BBS in <folder> on the host and the programs
# in <folder>"), its drive C:\ in the scratch folder hostc, and the folder MOUNT takes there.
flowed=$(tr -d '\r' <"$doc" | tr '\n' ' ' | tr -s ' ')
layout=$(sed -n 's/.*With the BBS in \([^ ]*\) on the host and the programs in \([^ ]*\),.*/\1|\2/p' \
    <<<"$flowed")
[ -n "$layout" ] || fail "the manual does not say where the BBS and the programs are on the host"
IFS='|' read -r bbs_host bin_host <<<"$layout"
on_host() {  # a Windows path on drive C: of the host, in the scratch tree
    case $1 in C:\\*) ;; *) fail "not a path on C: of the host: $1" ;; esac
    local rest=${1#C:\\}
    echo "$work/hostc/${rest//\\//}"
}
bbs=$(on_host "$bbs_host")
root=$(on_host "$host")
mkdir -p "$bbs/NODE1" "$(on_host "$bin_host")" "$root/DOORS/MYDOOR"
cp "$coms/GFXVEIL.COM" "$coms/GFXLIFT.COM" "$(on_host "$bin_host")/"
# A DOOR.SYS of the tests' kind: 19 CR LF line ends before "RIP" on line 20.
door_sys=$work/DOOR.SYS
for n in $(seq 1 19); do printf 'LINE %s\r\n' "$n"; done >"$door_sys"
printf 'RIP\r\nLINE 21\r\n' >>"$door_sys"
cp "$door_sys" "$bbs/NODE1/DOOR.SYS"
# The door: a batch that copies what it was given and leaves the directory, as a door may.
shipped_door='C:\DOORS\MYDOOR\MYDOOR.EXE DOOR.SYS'
grep -qF "$shipped_door" "$batch" || fail "NODE1.BAT runs no $shipped_door"
sed "s/C:\\\\DOORS\\\\MYDOOR\\\\MYDOOR.EXE DOOR.SYS/CALL C:\\\\DOORS\\\\MYDOOR\\\\DOOR.BAT/" \
    "$batch" >"$bbs/NODE1.BAT"
printf 'COPY DOOR.SYS C:\\DOORS\\MYDOOR\\SEEN.SYS\r\nCD \\\r\n' >"$root/DOORS/MYDOOR/DOOR.BAT"

run_dosbox() {  # <folder> <autoexec lines>
    {
        printf '[sdl]\nfullscreen=false\noutput=surface\n[dosbox]\nmachine=svga_s3\nmemsize=16\n'
        printf '[cpu]\ncore=dynamic\ncycles=fixed 500000\n[mixer]\nnosound=true\n'
        printf '[midi]\nmpu401=none\nmididevice=none\n[speaker]\npcspeaker=false\ntandy=off\n'
        printf '[sblaster]\nsbtype=none\n[gus]\ngus=false\n[dos]\nkeyboardlayout=none\n'
        printf '[autoexec]\n%s\nexit\n' "$2"
    } >"$1/dosbox.conf"
    (cd "$1" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout -k 5 120 dosbox -conf dosbox.conf -exit >dosbox.log 2>&1) ||
        fail "DOSBox did not finish: $(cat "$1/dosbox.log")"
}

# The manual's lines, its host folder given way to the scratch one, then the BBS's calls.
autoexec="MOUNT C $root
$path_line
C:
CALL C:\\BBS\\NODE1.BAT
COPY C:\\DOORS\\MYDOOR\\SEEN.SYS C:\\SEEN1.SYS
COPY C:\\BBS\\NODE1\\DOOR.SYS C:\\AFTER1.SYS
DEL C:\\BBS\\NODE1\\DOOR.SYS
CALL C:\\BBS\\NODE1.BAT
$type_line > C:\\TYPED.TXT"
run_dosbox "$work" "$autoexec"

[ -f "$root/SEEN1.SYS" ] || fail "the door did not run under the manual's mount"
[ "$(sed -n 20p "$root/SEEN1.SYS" | tr -d '\r')" = GR ] || fail "the door saw no GR"
cmp -s "$root/AFTER1.SYS" "$door_sys" || fail "DOOR.SYS was not given back byte for byte"
[ ! -e "$bbs/NODE1/VGLX4817" ] || fail "the marker was left"
log="$bbs/NODE1/GFXVEIL.LOG"
[ -f "$log" ] || fail "no GFXVEIL.LOG in the node directory"
grep -qF "$lift_changed" "$log" || fail "no round trip in the log"
cmp -s "$root/TYPED.TXT" "$log" || fail "the manual's TYPE line does not show the log"

# The manual's grep line, run in the node directory on the host: the one report and nothing
# else. Its FIND line looks for the same string.
report='Bad record number in module GFXVEIL  at address 0001:0500'
found=$(cd "$bbs/NODE1" && sh -c "$grep_line" | tr -d '\r')
[ "$found" = "$report" ] || fail "the grep line found '$found', not '$report'"
[ "$(cut -d'"' -f2 <<<"$grep_line")" = "$(cut -d'"' -f2 <<<"$find_line")" ] ||
    fail "the grep line and the FIND line look for different strings"

# The mount the manual warns of: the BBS folder itself. NODE1.BAT must stop, as the manual
# says, with its line, before GFXVEIL, the door and GFXLIFT.
warned=$(sed -n 's/.*MOUNT C \([^ ,]*\), would make the node directory \([^ ]*\) in DOSBox.*stop with "\([^"]*\)".*/\1|\2|\3/p' <<<"$flowed")
[ -n "$warned" ] || fail "the manual does not say what MOUNT C of the BBS folder does"
IFS='|' read -r warned_host warned_node warned_line <<<"$warned"
[ "$warned_host" = "$bbs_host" ] || fail "the warning mounts $warned_host, not $bbs_host"
[ "$warned_node" = 'C:\NODE1' ] || fail "the warning names $warned_node"
grep -qF "ECHO NODE1.BAT: $warned_line" "$batch" || fail "NODE1.BAT prints no '$warned_line'"
rm -rf "$bbs/NODE1" "$root/DOORS/MYDOOR/SEEN.SYS"
mkdir -p "$bbs/NODE1"
cp "$door_sys" "$bbs/NODE1/DOOR.SYS"
run_dosbox "$work" "MOUNT C $bbs
MOUNT D $(on_host "$bin_host")
PATH Z:\\;D:\\
C:
COMMAND /C C:\\NODE1.BAT > D:\\STOPPED.TXT"
grep -qF "NODE1.BAT: $warned_line" "$(on_host "$bin_host")/STOPPED.TXT" ||
    fail "NODE1.BAT did not say '$warned_line' under the BBS folder's mount"
[ ! -e "$root/DOORS/MYDOOR/SEEN.SYS" ] || fail "the door ran under the BBS folder's mount"
[ "$(ls "$bbs/NODE1")" = DOOR.SYS ] || fail "GFXVEIL ran under the BBS folder's mount"
cmp -s "$bbs/NODE1/DOOR.SYS" "$door_sys" || fail "DOOR.SYS changed"
echo "the manual's DOSBox lines run NODE1.BAT as it ships"
