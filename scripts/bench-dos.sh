#!/usr/bin/env bash
# Measures what a GFXVEIL and GFXLIFT pair costs on a slow DOS machine, on the sample DOOR.SYS:
# N pairs, then 2N runs of a program that only exits, timed by the BIOS tick count (0040:006C)
# before, between and after; a pair's cost is the difference of the two, over N. Both use the
# same batch lines and the same redirection of standard output, so what the shell and the
# loader cost falls out.
#   - DOSBox at cycles=fixed 3000 (about 3,000 instructions a millisecond of emulated time),
#     one start. DOSBox answers INT 21h in its own native code, so this is the programs' own
#     instructions.
#   - FreeDOS under QEMU with -icount shift=7,sleep=off (128 ns an instruction of virtual time,
#     about a 386DX-33), one boot: the programs and a real DOS kernel with its buffers.
# Then it prints the INT 21h calls of one run of each program, by function, as the DOS test
# harness counts them.
#
#   scripts/bench-dos.sh [build directory]      (default build/dos)
#
# Needs dosbox, qemu-system-i386, mtools, clang and objcopy (scripts/install-deps.sh). PAIRS
# sets N (default 40). FREEDOS_IMAGE names the FreeDOS boot floppy; by default the one beside
# the DOS tests, else the one in ../shared/freedos.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/dos}" && pwd)
pairs=${PAIRS:-40}
for com in GFXVEIL GFXLIFT HARNESS; do
  [ -f "$build/$com.COM" ] || { echo "no $com.COM in $build (build the dos preset)" >&2; exit 1; }
done
image=${FREEDOS_IMAGE:-}
if [ -z "$image" ]; then
  for candidate in "$root/tests/dos/freedos/freedos.boot.disk.1.4MB.img" \
                   "$root/../shared/freedos/freedos.boot.disk.1.4MB.img"; do
    if [ -f "$candidate" ]; then image=$candidate; break; fi
  done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/drive/BENCH" "$work/drive/CALLS"

# TICKS.COM writes the BIOS tick count as eight hexadecimal digits and a line end.
cat >"$work/ticks.S" <<'EOF'
    .code16
    .text
    .globl _start
_start:
    mov $0x40, %ax
    mov %ax, %es
    cli
    mov %es:0x6C, %si
    mov %es:0x6E, %di
    sti
    mov %di, %bx
    call hex16
    mov %si, %bx
    call hex16
    mov $0x0D, %dl
    mov $0x02, %ah
    int $0x21
    mov $0x0A, %dl
    mov $0x02, %ah
    int $0x21
    mov $0x4C00, %ax
    int $0x21
hex16:
    mov $4, %cx
1:  rol $4, %bx
    mov %bl, %dl
    and $0x0F, %dl
    add $'0', %dl
    cmp $'9', %dl
    jbe 2f
    add $7, %dl
2:  mov $0x02, %ah
    int $0x21
    loop 1b
    ret
EOF
clang --target=i386-pc-linux-code16 -c "$work/ticks.S" -o "$work/ticks.o"
objcopy -O binary -j .text "$work/ticks.o" "$work/drive/TICKS.COM"
# EXIT0.COM only exits: mov ax,4C00h; int 21h.
printf '\xB8\x00\x4C\xCD\x21' >"$work/drive/EXIT0.COM"
cp "$build/GFXVEIL.COM" "$build/GFXLIFT.COM" "$build/HARNESS.COM" "$work/drive/"
cp "$root/samples/DOOR.SYS" "$work/drive/BENCH/"
cp "$root/samples/DOOR.SYS" "$work/drive/CALLS/"

# The batch, with DOS line ends; $1 is the drive the files are on.
make_batch() {
  local d=$1 i
  {
    echo "@ECHO OFF"
    echo "CD \\BENCH"
    echo "$d\\TICKS.COM >> $d\\TIMES.TXT"
    for ((i = 0; i < pairs; i++)); do
      echo "$d\\GFXVEIL.COM > OUT.TXT"
      echo "$d\\GFXLIFT.COM > OUT.TXT"
    done
    echo "$d\\TICKS.COM >> $d\\TIMES.TXT"
    for ((i = 0; i < 2 * pairs; i++)); do echo "$d\\EXIT0.COM > OUT.TXT"; done
    echo "$d\\TICKS.COM >> $d\\TIMES.TXT"
    echo "CD \\CALLS"
    echo "$d\\HARNESS.COM $d\\GFXVEIL.COM > OUT.TXT"
    echo "COPY SCREEN.DAT VEIL.DAT > NUL"
    echo "$d\\HARNESS.COM $d\\GFXLIFT.COM > OUT.TXT"
    echo "COPY SCREEN.DAT LIFT.DAT > NUL"
    echo "CD \\"
  } | sed 's/$/\r/'
}

# A pair's cost in milliseconds from TIMES.TXT; the ticks run at 1193182 / 65536 Hz and wrap
# at midnight (1800B0h).
pair_cost() {
  python3 - "$1" "$pairs" <<'EOF'
import sys
try:
    ticks = [int(line, 16) for line in open(sys.argv[1]).read().split()]
except OSError:
    ticks = []
if len(ticks) < 3:
    print("no times: the batch did not finish")
    sys.exit(0)
n = int(sys.argv[2])
day = 0x1800B0
pairs = (ticks[1] - ticks[0]) % day
exits = (ticks[2] - ticks[1]) % day
tick = 65536000 / 1193182
print("%.1f ms a pair (%d pairs: %d ticks; %d runs that only exit: %d ticks; a tick %.1f ms)"
      % ((pairs - exits) * tick / n, n, pairs, 2 * n, exits, tick))
EOF
}

# The INT 21h calls of one run as the harness counted them: the 256 words after the screen.
calls_of() {
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
start = 32 + data[0] * data[1] * 2
counts = struct.unpack("<256H", data[start:start + 512])
print("%d INT 21h calls:" % sum(counts),
      " ".join("%02Xh %d" % (f, c) for f, c in enumerate(counts) if c))
EOF
}

report() {
  local where=$1 dir=$2
  echo "$where:"
  echo "  $(pair_cost "$dir/TIMES.TXT")"
  for program in VEIL LIFT; do
    if [ -f "$dir/CALLS/$program.DAT" ]; then
      echo "  GFX$program on the sample: $(calls_of "$dir/CALLS/$program.DAT")"
    fi
  done
}

# DOSBox, one start.
make_batch C: >"$work/drive/RUN.BAT"
cat >"$work/dosbox.conf" <<EOF
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype=auto
cycles=fixed 3000
[mixer]
nosound=true
[speaker]
pcspeaker=false
[sblaster]
sbtype=none
[serial]
serial1=disabled
serial2=disabled
[autoexec]
mount c "$work/drive"
c:
call RUN.BAT
exit
EOF
cp -r "$work/drive" "$work/dosbox-drive"
sed -i "s|$work/drive|$work/dosbox-drive|" "$work/dosbox.conf"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 600 \
  dosbox -conf "$work/dosbox.conf" -exit >"$work/dosbox.log" 2>&1 || true
report "DOSBox, cycles=fixed 3000" "$work/dosbox-drive"

# FreeDOS under QEMU, one boot: the same files on a copy of the boot floppy, the batch as its
# AUTOEXEC.BAT, ended by a program that writes to QEMU's exit port.
if [ -z "$image" ]; then
  echo "FreeDOS: no boot floppy (set FREEDOS_IMAGE)"
  exit 0
fi
floppy=$work/freedos.img
cp "$image" "$floppy"
printf '\xB0\x00\xE6\xF4\xCD\x20' >"$work/drive/QUIT.COM"
{ make_batch A: | sed '$d'; printf 'CD \\\r\nA:\\QUIT.COM\r\n'; } >"$work/drive/AUTOEXEC.BAT"
mcopy -o -i "$floppy" "$work/drive/AUTOEXEC.BAT" "$work/drive/"*.COM ::
mmd -i "$floppy" ::BENCH ::CALLS
mcopy -i "$floppy" "$root/samples/DOOR.SYS" ::BENCH/
mcopy -i "$floppy" "$root/samples/DOOR.SYS" ::CALLS/
timeout -k 5 1200 qemu-system-i386 -display none -m 16 -fda "$floppy" -boot a \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 -monitor none -serial none -net none \
  -icount shift=7,sleep=off >"$work/qemu.log" 2>&1 || true
mkdir -p "$work/freedos-drive"
mcopy -s -n -i "$floppy" ::TIMES.TXT ::CALLS "$work/freedos-drive/" 2>/dev/null || true
report "FreeDOS under QEMU, -icount shift=7,sleep=off" "$work/freedos-drive"
