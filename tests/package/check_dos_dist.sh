#!/bin/sh
# Checks the DOS distribution: the archive holds the two programs, the two texts, the node
# batch NODE1.BAT and the licence; FILE_ID.DIZ is at most 10 lines of at most 45 characters,
# GFXVEIL.DOC, NODE1.BAT and the licence at most 79 columns, all plain printable text with every
# line ended by CR LF.
# Usage: check_dos_dist.sh <GFXVEIL.ZIP> <folder with the texts>
set -eu
zip=$1
texts=$2
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

listing=$(zip -sf "$zip")
for name in GFXVEIL.COM GFXLIFT.COM FILE_ID.DIZ GFXVEIL.DOC NODE1.BAT LICENSE.TXT; do
    echo "$listing" | grep -qx "  $name" || fail "$zip does not hold $name"
done
[ "$(echo "$listing" | grep -c '^  ')" -eq 6 ] || fail "$zip holds more than the six files"

# check_text <file> <most lines, 0 for any> <most columns>
check_text() {
    file=$1 most_lines=$2 most_columns=$3
    [ -s "$file" ] || { fail "$file is missing or empty"; return; }
    LC_ALL=C awk -v most_lines="$most_lines" -v most_columns="$most_columns" -v file="$file" '
        BEGIN { RS = "\n"; bad = 0 }
        {
            if (substr($0, length($0), 1) != "\r") { print file ": line " NR " does not end in CR LF"; bad = 1; next }
            line = substr($0, 1, length($0) - 1)
            if (line ~ /[^ -~]/) { print file ": line " NR " holds a byte that is not plain text"; bad = 1 }
            if (length(line) > most_columns) { print file ": line " NR " is " length(line) " columns"; bad = 1 }
        }
        END {
            if (most_lines > 0 && NR > most_lines) { print file ": " NR " lines"; bad = 1 }
            exit bad
        }' "$file" >&2 || status=1
    [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = "0d0a" ] || fail "$file does not end in CR LF"
}

check_text "$texts/FILE_ID.DIZ" 10 45
check_text "$texts/GFXVEIL.DOC" 0 79
check_text "$texts/NODE1.BAT" 0 79
check_text "$texts/LICENSE.TXT" 0 79
exit $status
