#!/usr/bin/env bash
# Measures what a GFXVEIL and GFXLIFT pair costs on a slow DOS machine, on the sample DOOR.SYS,
# against the floor: a pair of programs that make exactly the INT 21h calls of GFXVEIL and
# GFXLIFT on the sample (the same functions, names, handles, counts and bytes, as the DOS test
# harness records them with /L), padded to the same sizes, and do nothing else
# (scripts/dos-floor.py writes them). N pairs, N floor pairs, then 2N runs of a program that
# only exits, timed by the BIOS tick count (0040:006C) before, between and after; a pair's cost
# is its time less that of two runs that only exit, over N. All use the same batch lines and
# the same redirection of standard output, so what the shell and the loader cost falls out.
# What is left of the floor pair is what DOS itself costs the work; the rest of the programs'
# pair is their own instructions.
#   - DOSBox at cycles=fixed 3000 (about 3,000 instructions a millisecond of emulated time),
#     one start. DOSBox answers INT 21h in its own native code, so this is the programs' own
#     instructions.
#   - FreeDOS under QEMU with -icount shift=7,sleep=off (128 ns an instruction of virtual time,
#     about a 386DX-33), one boot: the programs and a real DOS kernel with its buffers.
# Each machine first runs the programs once under the harness to record their calls (one
# DOSBox start, one FreeDOS boot), then the timing (another), where the floors run once under
# the harness too, so that the script can check that they make the programs' calls. It prints
# both pairs' costs, their ratio, and the INT 21h calls of one run of each program by function.
#
#   scripts/bench-dos.sh [build directory]      (default build/dos)
#
# Needs dosbox, qemu-system-i386, mtools, clang, objcopy and python3 (scripts/install-deps.sh). PAIRS
# sets N (default 100). FREEDOS_IMAGE names the FreeDOS boot floppy; by default the one beside
# the DOS tests, else the one in ../shared/freedos.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/dos}" && pwd)
pairs=${PAIRS:-100}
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
mkdir -p "$work/drive/BENCH" "$work/drive/CALLS" "$work/drive/CHECK"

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
for dir in BENCH CALLS CHECK; do cp "$root/samples/DOOR.SYS" "$work/drive/$dir/"; done

# The batch of the record, with DOS line ends; $1 is the drive the files are on. Each program
# runs once under the harness, in \CALLS, on the sample; the logs go to VEIL.LOG and LIFT.LOG.
make_record_batch() {
  local d=$1
  {
    echo "@ECHO OFF"
    echo "CD \\CALLS"
    echo "$d\\HARNESS.COM /L $d\\GFXVEIL.COM > OUT.TXT"
    echo "COPY SCREEN.DAT VEIL.DAT > NUL"
    echo "COPY CALLS.DAT VEIL.LOG > NUL"
    echo "$d\\HARNESS.COM /L $d\\GFXLIFT.COM > OUT.TXT"
    echo "COPY SCREEN.DAT LIFT.DAT > NUL"
    echo "COPY CALLS.DAT LIFT.LOG > NUL"
    echo "CD \\"
  } | sed 's/$/\r/'
}

# The batch of the timing: the pairs, the floor pairs and the runs that only exit, then each
# floor once under the harness, in \CHECK, on the sample.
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
    for ((i = 0; i < pairs; i++)); do
      echo "$d\\FLOORV.COM > OUT.TXT"
      echo "$d\\FLOORL.COM > OUT.TXT"
    done
    echo "$d\\TICKS.COM >> $d\\TIMES.TXT"
    for ((i = 0; i < 2 * pairs; i++)); do echo "$d\\EXIT0.COM > OUT.TXT"; done
    echo "$d\\TICKS.COM >> $d\\TIMES.TXT"
    echo "CD \\CHECK"
    echo "$d\\HARNESS.COM /L $d\\FLOORV.COM > OUT.TXT"
    echo "COPY CALLS.DAT VEIL.LOG > NUL"
    echo "$d\\HARNESS.COM /L $d\\FLOORL.COM > OUT.TXT"
    echo "COPY CALLS.DAT LIFT.LOG > NUL"
    echo "CD \\"
  } | sed 's/$/\r/'
}

# Both pairs' costs in milliseconds from TIMES.TXT, and their ratio; the ticks run at
# 1193182 / 65536 Hz and wrap at midnight (1800B0h).
pair_costs() {
  python3 - "$1" "$pairs" <<'EOF'
import sys
try:
    ticks = [int(line, 16) for line in open(sys.argv[1]).read().split()]
except OSError:
    ticks = []
if len(ticks) < 4:
    print("no times: the batch did not finish")
    sys.exit(0)
n = int(sys.argv[2])
day = 0x1800B0
programs, floors, exits = ((ticks[i + 1] - ticks[i]) % day for i in range(3))
tick = 65536000 / 1193182
program_ms = (programs - exits) * tick / n
floor_ms = (floors - exits) * tick / n
print("the pair: %.1f ms beyond two runs that only exit (%d pairs: %d ticks)"
      % (program_ms, n, programs))
print("the floor pair: %.1f ms (%d pairs: %d ticks; %d runs that only exit: %d ticks;"
      " a tick %.1f ms)" % (floor_ms, n, floors, 2 * n, exits, tick))
if floor_ms > 0:
    print("the pair / the floor pair: %.2f" % (program_ms / floor_ms))
else:
    print("the pair / the floor pair: none (the floor pair took no measurable time)")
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

# Whether a floor's recorded calls are the program's: the same functions in the same order,
# with the same registers and bytes, apart from where a buffer or the floor's own handler lies.
same_calls() {
  python3 - "$1" "$2" <<'EOF'
import struct, sys

def calls(name):
    data, at, out, own_ds = open(name, "rb").read(), 0, [], None
    while at < len(data):
        ax, bx, cx, dx, _, ds, n = struct.unpack_from("<7H", data, at)
        payload = data[at + 14:at + 14 + n]
        at += 14 + n
        own_ds = ds if own_ds is None else own_ds
        f = ax >> 8
        if f in (0x1A, 0x3C, 0x3D, 0x3F, 0x40, 0x41, 0x4E) or (f == 0x25 and ds == own_ds):
            dx = None
        # SI matters to 47h alone, where it points at a buffer.
        out.append((ax, bx, cx, dx, ds if f == 0x25 and ds != own_ds else None, payload))
    return out

try:
    program, floor = calls(sys.argv[1]), calls(sys.argv[2])
except OSError as e:
    print("not recorded (%s)" % e.filename)
    sys.exit(0)
if program == floor:
    print("its floor makes the same %d calls" % len(program))
else:
    differ = next((i for i, (a, b) in enumerate(zip(program, floor)) if a != b),
                  min(len(program), len(floor)))
    print("ITS FLOOR DIFFERS from call %d on (%d calls, the floor %d)"
          % (differ + 1, len(program), len(floor)))
EOF
}

report() {
  local where=$1 dir=$2 record=$3
  echo "$where:"
  pair_costs "$dir/TIMES.TXT" | sed 's/^/  /'
  for program in VEIL LIFT; do
    if [ -f "$record/CALLS/$program.DAT" ]; then
      echo "  GFX$program on the sample: $(calls_of "$record/CALLS/$program.DAT")"
      echo "    $(same_calls "$record/CALLS/$program.LOG" "$dir/CHECK/$program.LOG")"
    fi
  done
}

# FLOORV.COM and FLOORL.COM from a record of the programs' calls ($1), into the folder $2.
make_floors() {
  local record=$1 into=$2 program letter
  for program in VEIL LIFT; do
    letter=${program:0:1}
    [ -f "$record/CALLS/$program.LOG" ] || { echo "no record of GFX$program's calls" >&2; return 1; }
    python3 "$root/scripts/dos-floor.py" "$record/CALLS/$program.LOG" \
      "$(stat -c %s "$work/drive/GFX$program.COM")" "$work/floor$letter.S"
    clang --target=i386-pc-linux-code16 -c "$work/floor$letter.S" -o "$work/floor$letter.o"
    objcopy -O binary -j .text "$work/floor$letter.o" "$into/FLOOR$letter.COM"
  done
}

# DOSBox: one start to record, one to time; $1 the folder it mounts as C:.
run_dosbox() {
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
mount c "$1"
c:
call RUN.BAT
exit
EOF
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 600 \
    dosbox -conf "$work/dosbox.conf" -exit >>"$work/dosbox.log" 2>&1 || true
}
cp -r "$work/drive" "$work/dosbox-record"
make_record_batch C: >"$work/dosbox-record/RUN.BAT"
run_dosbox "$work/dosbox-record"
cp -r "$work/drive" "$work/dosbox-drive"
if make_floors "$work/dosbox-record" "$work/dosbox-drive"; then
  make_batch C: >"$work/dosbox-drive/RUN.BAT"
  run_dosbox "$work/dosbox-drive"
fi
report "DOSBox, cycles=fixed 3000" "$work/dosbox-drive" "$work/dosbox-record"

# FreeDOS under QEMU: one boot to record, one to time, each from a copy of the boot floppy with
# the files on it and the batch as its AUTOEXEC.BAT, ended by a program that writes to QEMU's
# exit port.
if [ -z "$image" ]; then
  echo "FreeDOS: no boot floppy (set FREEDOS_IMAGE)"
  exit 0
fi
printf '\xB0\x00\xE6\xF4\xCD\x20' >"$work/drive/QUIT.COM"
# $1 the batch, $2 the folder of the .COM files, $3 where the results go.
boot_freedos() {
  local floppy=$work/freedos.img dir
  cp "$image" "$floppy"
  { printf '%s' "$1" | sed '$d'; printf 'CD \\\r\nA:\\QUIT.COM\r\n'; } >"$work/AUTOEXEC.BAT"
  mcopy -o -i "$floppy" "$work/AUTOEXEC.BAT" "$2/"*.COM ::
  mmd -i "$floppy" ::BENCH ::CALLS ::CHECK
  for dir in BENCH CALLS CHECK; do mcopy -i "$floppy" "$root/samples/DOOR.SYS" "::$dir/"; done
  timeout -k 5 1200 qemu-system-i386 -display none -m 16 -fda "$floppy" -boot a \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 -monitor none -serial none -net none \
    -icount shift=7,sleep=off >>"$work/qemu.log" 2>&1 || true
  mkdir -p "$3"
  mcopy -s -n -i "$floppy" ::TIMES.TXT ::CALLS ::CHECK "$3/" 2>/dev/null || true
}
boot_freedos "$(make_record_batch A:)" "$work/drive" "$work/freedos-record"
mkdir -p "$work/freedos-coms"
cp "$work/drive/"*.COM "$work/freedos-coms/"
if make_floors "$work/freedos-record" "$work/freedos-coms"; then
  boot_freedos "$(make_batch A:)" "$work/freedos-coms" "$work/freedos-drive"
fi
report "FreeDOS under QEMU, -icount shift=7,sleep=off" "$work/freedos-drive" "$work/freedos-record"
