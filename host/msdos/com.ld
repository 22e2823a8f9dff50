/* A tiny-model .COM image: DOS loads it at offset 100h of its one segment and jumps to the
   first byte, so the start-up comes first. .bss follows the image and is cleared at start-up;
   the stack is at the top of the segment. */
ENTRY(_start)
SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*) .init_array))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        __bss_end = .;
    }
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu*) }
}
/* Room for the stack between .bss and the top of the segment. */
ASSERT(__bss_end <= 0xE000, "the program leaves too little of its segment for the stack")
