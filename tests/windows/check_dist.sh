#!/usr/bin/env bash
# Checks the Windows zip: both programs, the Windows sysop's guide README.TXT, the licence and
# the sample node batch file, at the top of the zip in no folder of their own (the guide says to
# unpack it into the programs' folder), the texts with CR LF line ends only. The guide is plain text for
# an 80-column console: no line wider than 79 columns, no table, one line that states the
# minimum system, and the node batch file as it ships; and programs that kept their resources
# when they were stripped. Usage: check_dist.sh ZIP
set -euo pipefail
zip=$(realpath "$1")
checks=$(realpath "$(dirname "$0")")
# gfxveil-1.0.0-win64.zip: the version the programs carry.
version=$(basename "$zip" | sed -n 's/^gfxveil-\([0-9.]*[0-9]\)-win[0-9]*\.zip$/\1/p')
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
[ "$(zipinfo -1 "$zip" | sort | tr '\n' ' ')" = "LICENSE.TXT NODE1.BAT README.TXT gfxlift.exe gfxveil.exe " ] ||
  { echo "the zip holds: $(zipinfo -1 "$zip")"; exit 1; }
unzip -q "$zip" -d "$scratch"
cd "$scratch"
for text in LICENSE.TXT NODE1.BAT README.TXT; do
  # Every LF follows a CR, and every CR comes before an LF.
  if [ "$(tr -cd '\n' <"$text" | wc -c)" -ne "$(grep -c $'\r$' "$text")" ] ||
    [ "$(tr -cd '\r' <"$text" | wc -c)" -ne "$(tr -cd '\n' <"$text" | wc -c)" ]; then
    echo "$text has line ends other than CR LF"
    exit 1
  fi
done
wide=$(tr -d '\r' <README.TXT | awk 'length > 79 { print NR ": " $0 }')
[ -z "$wide" ] || { echo "README.TXT has lines wider than 79 columns:"; echo "$wide"; exit 1; }
! grep -qE '^[[:space:]]*\|' README.TXT || { echo "README.TXT has a table"; exit 1; }
[ "$(grep -c '^Minimum system: ' README.TXT)" -eq 1 ] ||
  { echo "README.TXT does not state the minimum system in one line"; exit 1; }
# The guide's copy of NODE1.BAT, indented by four spaces, as many lines as the file has from
# its first line on.
copy=$(tr -d '\r' <README.TXT | sed -n '/^    @ECHO OFF$/,$p' | head -n "$(grep -c '' NODE1.BAT)" |
  sed 's/^    //')
[ "$copy" = "$(tr -d '\r' <NODE1.BAT)" ] || { echo "README.TXT's copy of NODE1.BAT differs"; exit 1; }
grep -q 'GFXVEIL.EXE' NODE1.BAT && grep -q 'GFXLIFT.EXE' NODE1.BAT ||
  { echo "NODE1.BAT does not run both programs"; exit 1; }
# The 64-bit tools read 32-bit programs too.
"$checks/check_resources.sh" x86_64-w64-mingw32-windres x86_64-w64-mingw32-objdump "$version" \
  "$checks/../.." gfxveil.exe gfxlift.exe
echo "dist ok"
