/* A tiny-model .COM image: DOS loads it at offset 100h of its one segment and jumps to the
   first byte, so the start-up comes first, with the texts it prints before the program may run.
   .bss follows the image and is cleared at start-up; the stack lies above .bss, within the
   memory block DOS gave the program.

   __memory_paragraphs is what the program needs of that block, counted from the PSP: code,
   data, .bss and the stack reserve. The start-up refuses to run in less, and the build reports
   it, so every section that grows the program grows the need with it. */
ENTRY(_start)
__stack_reserve = 0x1000;
SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        KEEP(*(.rodata.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*) .init_array))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    /* What the program always writes before it reads (the DOS window, the line buffer, the
       INT 24h stacks): part
       of the memory it needs, but not cleared at start-up, which clears four bytes a step. */
    .noinit (NOLOAD) : { *(.bss.noinit.*) }
    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu*) }
}
__stack_top = ALIGN(__bss_end, 16) + __stack_reserve;
__memory_paragraphs = __stack_top / 16;
__memory_kilobytes = (__memory_paragraphs + 63) / 64;
/* The stack starts at FFFEh at the highest, as DOS starts a .COM. */
ASSERT(__stack_top <= 0xFFFE, "the program leaves too little of its segment for the stack")
