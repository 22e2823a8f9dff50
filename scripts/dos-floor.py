#!/usr/bin/env python3
"""Writes the floor of a DOS program as 16-bit assembly: the program's INT 21h calls on one run,
in order, as the DOS test harness recorded them (HARNESS /L, CALLS.DAT), made by straight-line
code that does nothing else, in an image padded to the program's size.

    dos-floor.py CALLS.DAT SIZE OUT.S

Each call gets the registers the program gave it. Handles and the other numbers are taken as
recorded: the floor runs where the program ran, on the same files, so DOS hands it the same
handles. Where the program passed a buffer, the floor passes one of its own: the same name
(3Ch, 3Dh, 41h, 4Eh), the same bytes (40h), or room for the answer (1Ah, 3Fh, 47h). A vector the
program set to a handler of its own (25h) points at a handler of the floor's, one set back to
another segment is the one the last 35h read."""
import struct
import sys

NAMED = {0x3C, 0x3D, 0x41, 0x4E}
REGISTERS_ONLY = {0x06, 0x0C, 0x0D, 0x19, 0x30, 0x33, 0x3E, 0x42, 0x44, 0x4C, 0x4F, 0x59}


def records(data):
    at = 0
    while at < len(data):
        ax, bx, cx, dx, si, ds, n = struct.unpack_from("<7H", data, at)
        at += 14
        yield ax, bx, cx, dx, si, ds, data[at:at + n]
        at += n


def main():
    log, size, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    calls = list(records(open(log, "rb").read()))
    if not calls:
        sys.exit("%s: no calls recorded" % log)
    own_ds = calls[0][5]
    code, data = [], []
    read_room = 0
    for i, (ax, bx, cx, dx, si, ds, payload) in enumerate(calls):
        function = ax >> 8
        code.append("    mov $0x%04X, %%ax\n    mov $0x%04X, %%bx\n    mov $0x%04X, %%cx" % (ax, bx, cx))
        if function in NAMED or function == 0x40:
            if function == 0x40 and len(payload) != cx:
                sys.exit("%s: call %d writes %d bytes, %d recorded" % (log, i + 1, cx, len(payload)))
            data.append("bytes%d:\n    .byte %s" % (i, ", ".join(str(b) for b in payload) or "0"))
            code.append("    mov $(0x100 + bytes%d - _start), %%dx" % i)
        elif function == 0x3F:
            read_room = max(read_room, cx)
            code.append("    mov $read_room, %dx")
        elif function == 0x1A:
            code.append("    mov $transfer_area, %dx")
        elif function == 0x47:
            code.append("    mov $0x%04X, %%dx\n    mov $directory, %%si" % dx)
        elif function == 0x35:
            code.append("    mov $0x%04X, %%dx" % dx)
        elif function == 0x25:
            if ds == own_ds:
                code.append("    mov $(0x100 + critical_error - _start), %dx")
            else:
                code.append("    push %ds\n    lds %cs:(0x100 + saved_vector - _start), %dx")
        elif function in REGISTERS_ONLY:
            code.append("    mov $0x%04X, %%dx" % dx)
        else:
            sys.exit("%s: call %d: function %02Xh is not one the floor knows" % (log, i + 1, function))
        code.append("    int $0x21")
        if function == 0x35:
            code.append("    mov %bx, %cs:(0x100 + saved_vector - _start)\n"
                        "    mov %es, %cs:(0x100 + saved_vector + 2 - _start)")
        if function == 0x25 and ds != own_ds:
            code.append("    pop %ds")
    with open(out, "w") as s:
        s.write("    .code16\n    .text\n")
        # Room for what DOS writes, past the image as the program's own buffers are.
        s.write("    .set transfer_area, 0x100 + %d\n" % ((size + 15) & ~15))
        s.write("    .set directory, transfer_area + 128\n")
        s.write("    .set read_room, directory + 64\n")
        s.write("    .if read_room + %d > 0xF000\n    .error \"no room for the reads\"\n"
                "    .endif\n" % read_room)
        s.write("    .globl _start\n_start:\n")
        s.write("\n".join(code) + "\n")
        # Should the program's end not be a 4Ch, the floor ends all the same.
        s.write("    int $0x20\n")
        s.write("critical_error:\n    mov $3, %al\n    iret\n")
        s.write("saved_vector:\n    .word 0, 0\n")
        s.write("\n".join(data) + "\n")
        s.write("    .if . - _start > %d\n    .error \"the floor is larger than the program\"\n"
                "    .endif\n" % size)
        s.write("    .fill %d - (. - _start), 1, 0x90\n" % size)


main()
