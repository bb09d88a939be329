/* Sound program: 128 KB of ROM from address 0; variables at the start of the
   sound RAM (busy-work scratch from 0x0e8000, the stack below 0x0f0000). */
OUTPUT_FORMAT("elf32-m68k")
ENTRY(reset)

MEMORY
{
    rom (rx) : ORIGIN = 0x000000, LENGTH = 128K
    ram (rw) : ORIGIN = 0x0e0000, LENGTH = 32K
}

SECTIONS
{
    .vectors 0x000000 : { KEEP(*(.vectors)) } > rom
    .text 0x000400 : { *(.text .text.*) } > rom
    .rodata : { *(.rodata .rodata.*) . = ALIGN(4); } > rom
    .data : ALIGN(4) {
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end = .;
    } > ram AT > rom
    __data_load = LOADADDR(.data);
    .bss (NOLOAD) : ALIGN(4) { *(.bss .bss.* COMMON) . = ALIGN(4); } > ram
    .results 0x0e7f00 (NOLOAD) : { *(.results) } > ram
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
