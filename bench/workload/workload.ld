/* The workload runs in flat RAM from address 0; the stack grows down from 1 MB. */
ENTRY(_start)
SECTIONS
{
  . = 0;
  .vectors : { KEEP(*(.vectors)) }
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { __bss_start = .; *(.bss .bss.* COMMON); . = ALIGN(2); __bss_end = .; }
  _stack_top = 0x100000;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
