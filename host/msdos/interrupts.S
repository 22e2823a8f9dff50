// The routines of the MS-DOS layer that must be assembly: software interrupts through a register
// block, and the entry of the INT 24h handler.
    .code16
    .section .note.GNU-stack, "", @progbits

// bool gfx_interrupt_21(Registers*): load AX, BX, CX, DX,
// SI and DI from the block, and DS when the block gives one (not 0); call the interrupt; store
// the six registers and ES back; the result is the carry flag. BP, DS and ES are kept for the
// compiled code, as some BIOS and DOS calls do not keep them.
.macro interrupt_call name, number
    .section .text.\name, "ax", @progbits
    .globl \name
\name:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movl 24(%esp), %ebp
    pushw %bp
    movw 2(%bp), %bx
    movw 4(%bp), %cx
    movw 6(%bp), %dx
    movw 8(%bp), %si
    movw 10(%bp), %di
    movw 14(%bp), %ax
    testw %ax, %ax
    jz 1f
    movw %ax, %ds
1:  movw 0(%bp), %ax
    int $\number
    popw %bp
    movw %ax, 0(%bp)
    movw %bx, 2(%bp)
    movw %cx, 4(%bp)
    movw %dx, 6(%bp)
    movw %si, 8(%bp)
    movw %di, 10(%bp)
    movw %es, 12(%bp)
    sbbl %eax, %eax
    negl %eax
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
.endm

    interrupt_call gfx_interrupt_21, 0x21

// void gfx_video_call(ax, bx, cx, dx), with regparm(3): AX in EAX, BX in EDX, CX in ECX and DX
// on the stack. One INT 10h call that takes nothing but these and gives nothing back. Every
// register of the compiled code is kept, as some BIOSes do not keep BP, SI or DI across a scroll.
    .section .text.gfx_video_call, "ax", @progbits
    .globl gfx_video_call
gfx_video_call:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movl %edx, %ebx
    movl 24(%esp), %edx
    int $0x10
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

// The INT 24h entry. DOS calls it on its own stack with AH = flags (bit 7 set: not a disk
// error), DI = error code and BP:SI = the device header. It switches to a stack of the program,
// sets DS = ES = SS = CS and calls the handler in C++, which leaves by a long jump to the
// program's catch point; only when it returns does DOS get an answer: AL = 0, ignore.
//
// A handler may be entered again while it runs (a disk reset it makes fails too): depth counts
// the entries and each one takes the stack of the other parity. A handler that leaves by the
// jump never comes back, so at most the two of the latest entries are ever alive.
    .section .text.gfx_critical_error_entry, "ax", @progbits
    .globl gfx_critical_error_entry
gfx_critical_error_entry:
    cli
    pushal
    pushw %ds
    pushw %es
    movw %ss, %cs:dos_ss
    movw %sp, %cs:dos_sp
    // The device attribute word, at offset 4 of the header.
    movw %bp, %ds
    movw 4(%si), %bx
    movw %cs:dos_sp, %cx
    movw %cs:dos_ss, %dx
    incb %cs:depth
    testb $1, %cs:depth
    movw %cs, %bp
    movw %bp, %ss
    movw $stack_a_top, %sp
    jnz 1f
    movw $stack_b_top, %sp
1:  movw %bp, %ds
    movw %bp, %es
    movzwl %sp, %esp
    sti
    cld
    // Keep DOS's stack for the return, then call the handler with (flags, code, attributes).
    pushw %dx
    pushw %cx
    movzwl %bx, %ebx
    pushl %ebx
    movzwl %di, %edi
    pushl %edi
    movzbl %ah, %eax
    pushl %eax
    calll gfx_critical_error
    addl $12, %esp
    popw %cx
    popw %dx
    decb depth
    cli
    movw %dx, %ss
    movw %cx, %sp
    popw %es
    popw %ds
    movw %sp, %bp
    movb $0, 28(%bp)  // AL of the saved registers: ignore
    popal
    iret

    // The stacks are written before they are read, so the start-up leaves them uncleared (com.ld).
    .section .bss.noinit.gfx_critical_error_stacks, "aw", @nobits
    .p2align 1
    .space 1024
stack_a_top:
    .space 1024
stack_b_top:
    .section .bss.gfx_critical_error_state, "aw", @nobits
    .p2align 1
dos_ss:
    .space 2
dos_sp:
    .space 2
depth:
    .space 1

// uint64_t gfx_dos_call(ax, bx, cx, dx), with regparm(3): AX in EAX, BX in EDX, CX in ECX
// and DX on the stack. One INT 21h call that takes nothing but these (and DS, the program's
// own) and gives nothing but AX and DX: the result is DX:AX in the low 32 bits, and all ones in
// the high 32 when the carry flag was set. EBX is kept for the compiled code; DOS keeps SI, DI,
// BP, DS and ES in the calls made this way, and ECX is the caller's to lose.
    .section .text.gfx_dos_call, "ax", @progbits
    .globl gfx_dos_call
gfx_dos_call:
    pushl %ebx
    movl %edx, %ebx
    movl 8(%esp), %edx
    int $0x21
    sbbl %ebx, %ebx
    shll $16, %edx
    movw %ax, %dx
    movl %edx, %eax
    movl %ebx, %edx
    popl %ebx
    retl
