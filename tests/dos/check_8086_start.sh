#!/bin/sh
# Checks that the start-up of each DOS program runs on an 8086 up to its processor check: the
# code from _start to gfx_start_386, disassembled, holds no instruction that an 8086 lacks
# (operand-size, address-size and FS/GS prefixes, the 0Fh opcodes, the 80186's additions) and
# no jump or call out of that stretch but to gfx_start_386 itself.
# Usage: check_8086_start.sh <objdump> <program ELF>...
set -eu
objdump=$1
shift
status=0
for elf in "$@"; do
    symbol() {
        "$objdump" -t "$elf" | awk -v name="$1" '$NF == name { print $1; exit }'
    }
    start=$(symbol _start)
    stop=$(symbol gfx_start_386)
    if [ -z "$start" ] || [ -z "$stop" ]; then
        echo "FAIL: $elf has no _start or gfx_start_386" >&2
        status=1
        continue
    fi
    "$objdump" -d -m i8086 --start-address=0x"$start" --stop-address=0x"$stop" "$elf" |
        LC_ALL=C awk -v elf="$elf" -v start=$((0x$start)) -v stop=$((0x$stop)) '
        function hex(text,   i, n, c) {
            n = 0
            text = tolower(text)
            for (i = 1; i <= length(text); i++) {
                c = index("0123456789abcdef", substr(text, i, 1))
                if (c == 0) break
                n = n * 16 + c - 1
            }
            return n
        }
        BEGIN { FS = "\t"; count = 0; bad = 0 }
        /^ *[0-9a-f]+:\t/ {
            count++
            split($2, bytes, " ")
            first = hex(bytes[1])
            # 0Fh, 60h-6Fh, C0h, C1h, C8h, C9h (awk has no hexadecimal constants)
            if (first == 15 || (first >= 96 && first <= 111) || first == 192 ||
                first == 193 || first == 200 || first == 201 || $3 ~ /\(bad\)/) {
                print elf ": not 8086 code: " $0
                bad = 1
            }
            if ($3 ~ /^(j|call|loop)/ && match($3, / [0-9a-f]+ </)) {
                target = hex(substr($3, RSTART + 1, RLENGTH - 3))
                if (target < start || target > stop) {
                    print elf ": leaves the checked start-up: " $0
                    bad = 1
                }
            }
        }
        END {
            if (count < 10) { print elf ": only " count " instructions before gfx_start_386"; bad = 1 }
            exit bad
        }' >&2 || status=1
done
[ $status -ne 0 ] || echo "the start-up is 8086 code up to gfx_start_386 in: $*"
exit $status
