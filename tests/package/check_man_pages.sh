#!/usr/bin/env bash
# Renders both manual pages with every groff warning on; any warning fails. Also checks that
# each page names every text its program can print.
# Usage: check_man_pages.sh MAN_DIR (GFX_TEXTS set by the caller).
set -euo pipefail
man_dir=$1
# shellcheck source=/dev/null
source "${GFX_TEXTS:?names the texts file that the build makes (test-support/texts.sh)}"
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
for text in "$veil_changing" "$veil_not_changing" "Bad record number" "Disk full" \
  "Too many files" "File not found" "Path not found" "$veil_banner"; do
  check gfxveil "$text"
done
for text in "$lift_changed" "$lift_not_changed" "$lift_banner"; do
  check gfxlift "$text"
done
echo "manual pages ok"
