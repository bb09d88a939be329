| Start-up of the interpreter benchmark's 68000 workload: the vector table at
| address 0 (reset stack and entry, every other vector to a trap that reports
| the fault), then a cleared .bss and a call of the workload's endless loop.
	.section .vectors,"a"
	.long	_stack_top
	.long	_start
	.rept	62
	.long	_fault
	.endr

	.text
	.globl	_start
_start:
	move.w	#0x2700,%sr
	lea	_stack_top,%sp
	lea	__bss_start,%a0
	lea	__bss_end,%a1
1:	cmp.l	%a1,%a0
	bcc.s	2f
	clr.b	(%a0)+
	bra.s	1b
2:	jsr	workload_main
3:	bra.s	3b

| Any exception: the vector offset of the frame's format is not stacked on the
| 68000, so report the faulting PC and stop.
_fault:
	move.l	2(%sp),0xf00004
	stop	#0x2700
	bra.s	_fault

	.section .note.GNU-stack,"",@progbits
