#!/usr/bin/env bash
# Renders both manual pages with every groff warning on; any warning fails. Also checks that
# each page names every text its program can print.
set -euo pipefail
man_dir=$1
version=$2
for page in gfxveil gfxlift; do
  warnings=$(groff -man -ww -z "$man_dir/$page.1" 2>&1)
  [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
done
rendered() { groff -man -Tascii -P-c -rLL=300n "$man_dir/$1.1" 2>/dev/null | col -b | tr -s ' \n' ' '; }
check() {
  local page=$1 text=$2
  rendered "$page" | grep -qF -- "$text" || { echo "$page.1 does not mention: $text"; exit 1; }
}
common=("Device I/O error" "Disk not ready" "Disk-media error" "Device unavailable"
  "Device timeout" "Device fault" "Out of paper" "Permission denied" "Path/File access error"
  "Unprintable error" "Requires DOS 2.10 or later" "Hit any key to return to system")
for text in "${common[@]}"; do check gfxveil "$text"; check gfxlift "$text"; done
for text in "RIP graphics enabled, DOOR.SYS being changed!" \
  "RIP graphics not enabled, DOOR.SYS not changed." "Bad record number" "Disk full" \
  "Too many files" "File not found" "Path not found" \
  "GFXVEIL $version - hides RIP graphics in DOOR.SYS before a door runs"; do
  check gfxveil "$text"
done
for text in "DOOR.SYS was changed, RIP graphics being re-enabled!" \
  "DOOR.SYS was not changed, exiting..." \
  "GFXLIFT $version - restores RIP graphics in DOOR.SYS after a door"; do
  check gfxlift "$text"
done
echo "manual pages ok"
