#!/usr/bin/env bash
# Runs the node batch file that ships (packaging/windows/NODE1.BAT) under Wine as the BBS would,
# with the programs, a stub door and the node's folder where it names them on drive C: of the
# Wine prefix, and checks the guide's (README.TXT's) log search on what a failing run leaves:
#   1. the round trip: the door sees GR, DOOR.SYS comes back byte for byte, the log is exact;
#   2. a node folder that cannot be entered: the door does not run, nothing is created;
#   3. an LF-only DOOR.SYS on a node whose console nobody answers: the batch file ends without
#      waiting for a key, runs the door, and the guide's search finds the report.
# Each batch run's output and exit status are kept, and printed when a check of that run fails.
# Usage: check_node_batch.sh WINE GFXVEIL.EXE GFXLIFT.EXE STUB_DOOR.EXE SOURCE_DIR
# (WINEPREFIX and GFX_TEXTS set by the caller).
set -euo pipefail
wine=$1 veil=$2 lift=$3 door=$4 source=$5
sample=$source/samples/DOOR.SYS guide=$source/packaging/windows/README.TXT
work=$(mktemp -d) kept=$(mktemp -d)
bbs=$WINEPREFIX/drive_c/BBS
trap 'rm -rf "$work" "$kept" "$bbs"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# shellcheck source=tests/examples/silent_terminal.sh
source "$(dirname "$0")/../examples/silent_terminal.sh"
# shellcheck source=/dev/null
source "${GFX_TEXTS:?names the texts file that the build makes (test-support/texts.sh)}"
crlf() { sed 's/\r*$/\r/' "$1"; }

rm -rf "$bbs"
mkdir -p "$bbs/GFXVEIL" "$bbs/DOORS/MYDOOR" "$work/start"
cp "$veil" "$bbs/GFXVEIL/GFXVEIL.EXE"
cp "$lift" "$bbs/GFXVEIL/GFXLIFT.EXE"
cp "$door" "$bbs/DOORS/MYDOOR/MYDOOR.EXE"
crlf "$source/packaging/windows/NODE1.BAT" >"$bbs/NODE1.BAT"
seen() { tr -d '\r\n' <"$bbs/DOORS/MYDOOR/SEEN.TXT"; }
# The batch file as the BBS starts it, from a folder of its own.
node_batch() { (cd "$work/start" && "$wine" cmd /c 'C:\BBS\NODE1.BAT'); }
# The guide's log search, as typed at the command prompt: from a batch file, as the quotes of a
# command line that Wine builds from Unix arguments would not reach the command interpreter.
# log_search NAME: runs it, kept as the run NAME.
search_from_start() (cd "$work/start" && "$wine" cmd /c SEARCH.BAT </dev/null)
log_search() {
  local line
  # grep ends the pipe: were it tr's reader, its early end could leave tr a broken pipe,
  # which pipefail would take for no such line.
  line=$(grep -m1 '^    FIND ' "$guide" | tr -d '\r') || fail "README.TXT has no FIND line"
  printf '@%s\r\n' "${line#    }" >"$work/start/SEARCH.BAT"
  kept_run "$1" search_from_start
  rm "$work/start/SEARCH.BAT"
}

echo "1. round trip"
mkdir "$bbs/NODE1"
cp "$sample" "$bbs/NODE1/DOOR.SYS"
kept_run round_trip node_batch </dev/null
ended_well round_trip "the node batch file failed"
[ "$(seen)" = GR ] || fail_run round_trip "the door saw '$(seen)', not GR"
cmp "$bbs/NODE1/DOOR.SYS" "$sample" || fail_run round_trip "DOOR.SYS not given back"
[ ! -e "$bbs/NODE1/VGLX4817" ] || fail_run round_trip "the marker was left"
printf '\r\n%s\r\n%s\r\n\r\n' "$veil_banner" "$veil_changing" >"$work/log.want"
printf '\r\n%s\r\n%s\r\n\r\n' "$lift_banner" "$lift_changed" >>"$work/log.want"
cmp "$bbs/NODE1/GFXVEIL.LOG" "$work/log.want" ||
  fail_run round_trip "the log holds: $(cat -A "$bbs/NODE1/GFXVEIL.LOG")"
[ -z "$(ls -A "$work/start")" ] ||
  fail_run round_trip "the start folder holds: $(ls -A "$work/start")"
log_search good_log
! grep -q ' at address ' "$kept/good_log.out" ||
  fail_run good_log "the log search finds a report in a good run"
rm -rf "$bbs/NODE1" "$bbs/DOORS/MYDOOR/SEEN.TXT"

echo "2. a node folder that cannot be entered"
for kind in missing file; do
  rm -rf "$bbs/NODE1"
  [ "$kind" = missing ] || : >"$bbs/NODE1"
  before=$(cd "$WINEPREFIX/drive_c" && find BBS | sort)
  # Its exit status is the failed CD's; what it printed says why it stopped.
  kept_run "no_node_$kind" node_batch </dev/null
  [ ! -e "$bbs/DOORS/MYDOOR/SEEN.TXT" ] || fail_run "no_node_$kind" "$kind: the door ran"
  [ "$(cd "$WINEPREFIX/drive_c" && find BBS | sort)" = "$before" ] ||
    fail_run "no_node_$kind" "$kind: files were created"
  [ -z "$(ls -A "$work/start")" ] ||
    fail_run "no_node_$kind" "$kind: the start folder holds: $(ls -A "$work/start")"
  grep -q 'cannot enter C:\\BBS\\NODE1' "$kept/no_node_$kind.out" ||
    fail_run "no_node_$kind" "$kind: the batch file did not say that it cannot enter the folder"
done
rm -rf "$bbs/NODE1"

echo "3. an LF-only DOOR.SYS, the node's console unanswered"
mkdir "$bbs/NODE1"
tr -d '\r' <"$sample" >"$bbs/NODE1/DOOR.SYS"
cp "$bbs/NODE1/DOOR.SYS" "$work/lf-only"
# Wine makes the terminal that nobody answers the programs' console: a program that waits for
# a key there waits for ever.
(cd "$work/start" && on_silent_terminal lf_only "$wine" cmd /c 'C:\BBS\NODE1.BAT')
ended_well lf_only "the node batch file failed on the unanswered console"
[ "$(seen)" = RIP ] || fail_run lf_only "the door saw '$(seen)', not the untouched RIP"
cmp "$bbs/NODE1/DOOR.SYS" "$work/lf-only" || fail_run lf_only "the LF-only DOOR.SYS was changed"
[ ! -e "$bbs/NODE1/VGLX4817" ] || fail_run lf_only "the marker was left"
report=$'Bad record number in module GFXVEIL  at address 0001:0500\r'
log_search lf_only_log
found=$(grep -F ' at address ' "$kept/lf_only_log.out") ||
  fail_run lf_only_log "the log search found nothing; the log holds: $(cat -A "$bbs/NODE1/GFXVEIL.LOG")"
[ "$found" = "$report" ] || fail_run lf_only_log "the log search found: $(cat -A <<<"$found")"
echo "node batch ok"
