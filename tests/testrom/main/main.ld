/* Main program: 512 KB of ROM from address 0; variables in the first 32 KB
   of work RAM, ending with the results block at 0x1c7f00 (the sprite templates, scratch and stacks live above). */
OUTPUT_FORMAT("elf32-m68k")
ENTRY(reset)

MEMORY
{
    rom (rx) : ORIGIN = 0x000000, LENGTH = 512K
    ram (rw) : ORIGIN = 0x1c0000, LENGTH = 32K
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
    .bss (NOLOAD) : ALIGN(4) { *(.bss .bss.* COMMON) . = ALIGN(4); __bss_end = .; } > ram
    .results 0x1c7f00 (NOLOAD) : { *(.results) } > ram
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
