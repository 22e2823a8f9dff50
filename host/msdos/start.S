// The start-up of a .COM program. DOS loads the image at offset 100h with CS = DS = ES = SS and
// SP near the top of the 64 KB segment and jumps to its first byte, which the link script makes
// this. The compiled code is 16-bit real-mode code with 32-bit operands (a 386 or later), and
// calls with calll.
    .code16
    .section .note.GNU-stack, "", @progbits

    .section .text.start, "ax", @progbits
    .globl _start
_start:
    cld
    movzwl %sp, %esp
    // .bss is not part of the image: clear it.
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    // Initialisers, should any object file bring some.
    movw $__init_array_start, %si
1:  cmpw $__init_array_end, %si
    jae 2f
    pushw %si
    calll *(%si)
    popw %si
    addw $4, %si
    jmp 1b
    // The programs' main, shared with every platform. Freestanding, main is an ordinary C++
    // function, so it is called by its mangled name.
2:  calll _Z4mainv
    movb $0x4C, %ah
    int $0x21
