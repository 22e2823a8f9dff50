// The start-up of a .COM program. DOS loads the image at offset 100h with CS = DS = ES = SS and
// jumps to its first byte, which the link script makes this. DOS gives the program a memory
// block that starts at the PSP and may be smaller than the 64 KB segment (the largest free
// block, below a resident program for instance); the word at PSP:0002 is the segment just past
// its end. Where DOS put the stack says nothing about that block, so the start-up puts it at the
// block's top, or at FFFEh where the block holds the whole segment.
//
// Up to gfx_start_386 the code runs on any 8086: it refuses an older processor than the 386
// and a block smaller than the program's need (__memory_paragraphs, from the link script), with
// one line and exit code 0, before it touches anything. The compiled code after it is 16-bit
// real-mode code with 32-bit operands (a 386 or later), and calls with calll.
//
// GFX_COM_NAME, the program's name in the refusals, comes from the build.
    .code16
    .section .note.GNU-stack, "", @progbits

    .section .text.start, "ax", @progbits
    .globl _start
_start:
    cld
    // The stack first, inside the block: the processor check below pushes.
    movw 0x2, %ax
    movw %cs, %bx
    subw %bx, %ax
    movw $0xFFFE, %dx
    cmpw $0x1000, %ax
    jae 1f
    movw %ax, %dx
    movb $4, %cl
    shlw %cl, %dx
1:  movw %dx, %sp

    // An 8086, 8088 or 80186 keeps flag bits 12-15 set; an 80286 in real mode keeps bits
    // 12-14 clear; a 386 lets them be changed.
    pushfw
    popw %bx
    movw %bx, %ax
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je no_386
    movw %bx, %ax
    orw $0x7000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    pushw %bx
    popfw
    testw $0x7000, %ax
    jz no_386

    movw 0x2, %ax
    movw %cs, %bx
    subw %bx, %ax
    cmpw $__memory_paragraphs, %ax
    jb no_memory
    jmp gfx_start_386

no_386:
    movw $processor_text, %dx
    jmp refuse
no_memory:
    movw $memory_text, %dx
    movb $0x09, %ah
    int $0x21
    // The need in KB, at most 64: AAM splits it into tens (AH) and units (AL).
    movw $__memory_kilobytes, %ax
    aam
    movw %ax, %bx
    testb %bh, %bh
    jz 2f
    movb %bh, %dl
    addb $'0', %dl
    movb $0x02, %ah
    int $0x21
2:  movb %bl, %dl
    addb $'0', %dl
    movb $0x02, %ah
    int $0x21
    movw $memory_unit_text, %dx
refuse:
    movb $0x09, %ah
    int $0x21
    // INT 20h ends a .COM on every DOS, with exit code 0.
    int $0x20

    .globl gfx_start_386
gfx_start_386:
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

    // The refusals' texts, for function 09h; they lie at the start of the image, which even a
    // stack at the top of the smallest block leaves alone.
    .section .rodata.start, "a", @progbits
processor_text:
    .ascii "\r\n", GFX_COM_NAME, " needs an 80386 or later processor.\r\n$"
memory_text:
    .ascii "\r\n", GFX_COM_NAME, " needs $"
memory_unit_text:
    .ascii " KB of free memory.\r\n$"
