| Main program of the test ROM set: vectors, start-up, interrupt handlers,
| the I/O and sound ports, the per-frame driver and the busy main loop.
|
| The main loop runs in user mode; everything that must not be interrupted
| half-way (the sound queue, reg 12) goes through TRAP handlers. Interrupts:
|   level 4 (line 240, vertical blank): video registers for the top of the
|           next frame, the five input bytes through the I/O port, the sound
|           latch, and the frame flag for the main loop;
|   level 2 (line 16, and every I/O reply): counts frames from line 16, or
|           takes the reply of the command in flight;
|   level 1 (line 96): a second layer-0 scroll and a second text colour for
|           the rest of the picture (a raster split).

        .include "hw.inc"
        .include "gen_ids.inc"

| ------------------------------------------------------------------ vectors

        .section .vectors,"a"
        .long   SUPER_STACK
        .long   reset
        .set    vec,2
        .rept   254
        .if     vec == 5
        .long   exc_divide_by_zero
        .elseif vec == 6
        .long   exc_chk
        .elseif vec == 7
        .long   exc_trapv
        .elseif vec == 8
        .long   exc_privilege
        .elseif vec == 25
        .long   irq_line96
        .elseif vec == 26
        .long   irq_line16_or_io
        .elseif vec == 28
        .long   irq_vblank
        .elseif vec == 32
        .long   trap_sound_command
        .elseif vec == 33
        .long   trap_board_control
        .elseif vec == 34
        .long   trap_read_frame
        .else
        .long   unexpected + (vec - 2) * 8
        .endif
        .set    vec,vec + 1
        .endr

| --------------------------------------------------------------- variables

| What the program has found out so far, at a fixed place (0x1c7f00) so
| that tests can read it from work RAM; the layout is in results.h.
        .section .results,"aw",@nobits
        .globl  frame_count, irq_counts, io_replies, io_timeouts, sound_reply
        .globl  jobs_done, jobs_ok, jobs_bad, work_digest, selftest_rounds
        .globl  selftest_failures, selftest_last_failure, sound_sent, exception_counts
results_magic:  .space  4               | "SKVT" once the main loop runs
frame_count:    .space  4
jobs_done:      .space  4
jobs_ok:        .space  4
jobs_bad:       .space  4
selftest_rounds:        .space  4
selftest_failures:      .space  4
irq_counts:     .space  12              | levels 1, 2 (line 16 only) and 4
io_replies:     .space  12              | p1, p2, dsw1, dsw2, sys, hello
io_timeouts:    .space  2
sound_reply:    .space  2
selftest_last_failure:  .space  2
sound_sent:     .space  2               | last command sent through the latch
exception_counts:       .space  8       | divide by zero, CHK, TRAPV, privilege
work_digest:    .space  4

        .bss
        .even
        .globl  scroll_shadow, reg9_shadow, reg10_shadow, reg11_shadow, reg12_shadow
        .globl  bcd_frames, phase, privilege_pc
io_latch:       .space  2
sound_queue:    .space  16
sound_head:     .space  2
sound_tail:     .space  2
scroll_shadow:  .space  14              | L0 X, Y; L1 X, Y; L2 X, Y; L0 X after the split
reg9_shadow:    .space  2
reg10_shadow:   .space  2
reg11_shadow:   .space  2
reg12_shadow:   .space  2
phase:          .space  2
bcd_frames:     .space  4               | frames since start, packed decimal
privilege_pc:   .space  4
cycle_colours:  .space  14
vblank_flag:    .space  1
io_busy:        .space  1

| ------------------------------------------------------------------- start

        .text
        .globl  reset
reset:
        move.w  #0x2700,sr
        lea     SUPER_STACK,sp
        | A settling delay: a DBF that loops on itself (a case of the
        | translated pages whose branch target is its own address).
        move.w  #99,d7
0:      dbf     d7,0b
        | Clear all of work RAM, 32 bytes a step, from the top down.
        moveq   #0,d0
        move.l  d0,d1
        move.l  d0,d2
        move.l  d0,d3
        move.l  d0,d4
        move.l  d0,d5
        move.l  d0,d6
        movea.l d0,a1
        lea     WORK_RAM_END,a0
        move.w  #(0x10000 / 32) - 1,d7
1:      movem.l d0-d6/a1,-(a0)
        dbf     d7,1b
        | Initialised C data.
        lea     __data_load,a0
        lea     __data_start,a1
        lea     __data_end,a2
        bra.s   3f
2:      move.w  (a0)+,(a1)+
3:      cmpa.l  a2,a1
        blo.s   2b

        | Hold the sound processor in reset while the board is set up; the
        | frame driver lets it go a few frames later.
        move.w  #0x10,d0
        move.w  d0,reg12_shadow
        move.w  d0,BOARD_CTRL

        | Palette, 32 bytes a step.
        lea     palette_data,a0
        lea     PALETTE,a1
        moveq   #(2048 / 32) - 1,d7
4:      movem.l (a0)+,d0-d6/a2
        movem.l d0-d6/a2,(a1)
        lea     32(a1),a1
        dbf     d7,4b

        | Sprite lists empty.
        lea     SPRITE_RAM,a0
        move.w  #4096 / 2 - 1,d7
5:      clr.l   (a0)+
        dbf     d7,5b

        | Layer 0: 16 x 16 tiles, map 2048 x 1024 (shape 1).
        | Layer 1: 16 x 16 tiles, map 512 x 4096 (shape 3).
        | Layer 2: 8 x 8 tiles, map 2048 x 256 (shape 0), the text.
        move.w  #1,L0_CONTROL
        move.w  #3,L1_CONTROL
        move.w  #CTRL_8X8,L2_CONTROL
        move.w  #0xfff0,d0              | map row 0 on the first visible line
        move.w  d0,L2_SCROLL_Y
        move.w  d0,scroll_shadow+10
        move.w  #0x001f,d0
        move.w  d0,reg9_shadow
        move.w  d0,LAYER_ENABLE
        clr.w   SPRITE_CTRL
        clr.w   SPRITE_BANK

        | Colours the palette cycle turns through.
        lea     palette_data + (0x100 + 3) * 2,a0
        lea     cycle_colours,a1
        moveq   #6,d7
6:      move.w  (a0)+,(a1)+
        dbf     d7,6b

        move.l  #0x00000000,bcd_frames
        jsr     scene_init

        move.l  #0x534b5654,results_magic
        | From here on the main loop runs in user mode.
        lea     USER_STACK,a0
        move.l  a0,usp
        move.w  #0x0000,sr
        bra     main_loop

| --------------------------------------------------------------- main loop

main_loop:
        tst.b   vblank_flag
        beq.s   1f
        clr.b   vblank_flag
        bsr     frame_update
1:      bsr     busy_step
        bra.s   main_loop

| One busy job (compiled C) checked against the answer the host computed;
| every sixteenth job also runs the instruction self-test.
busy_step:
        move.l  jobs_done,d0
        pea     SCRATCH
        move.l  d0,-(sp)
        jsr     busy_job
        addq.l  #8,sp
        move.l  jobs_done,d1
        andi.w  #BUSY_JOB_COUNT - 1,d1
        lsl.w   #2,d1
        lea     busy_expect,a0
        cmp.l   0(a0,d1.w),d0
        bne.s   1f
        addq.l  #1,jobs_ok
        bra.s   2f
1:      addq.l  #1,jobs_bad
2:      move.l  work_digest,d1
        rol.l   #3,d1
        eor.l   d0,d1
        move.l  d1,work_digest
        addq.l  #1,jobs_done
        moveq   #15,d0
        and.w   jobs_done+2,d0
        bne.s   3f
        jsr     selftest_run
        addq.l  #1,selftest_rounds
        add.l   d0,selftest_failures
3:      rts

        .equ    BUSY_JOB_COUNT, 64

| ------------------------------------------------------------ frame driver

| Runs once after each vertical blank, in user mode.
frame_update:
        movem.l d2-d7/a2-a4,-(sp)
        move.l  frame_count,d7

        | Packed-decimal frame counter: +1 with ABCD from the low byte up.
        lea     bcd_frames+4,a0
        lea     bcd_one+4,a1
        move.w  #0,ccr                  | X clear
        abcd    -(a1),-(a0)
        abcd    -(a1),-(a0)
        abcd    -(a1),-(a0)
        abcd    -(a1),-(a0)

        | Let the sound processor out of reset once, then start the tune.
        cmpi.l  #4,d7
        bne.s   1f
        moveq   #0,d0
        trap    #1
1:      cmpi.l  #10,d7
        bne.s   2f
        moveq   #SND_MUSIC_START,d0
        trap    #0
2:
        | Demonstration phase: 36 frames each, sixteen of them.
        move.l  d7,d0
        divu    #36,d0
        bvc.s   3f
        moveq   #0,d0
3:      andi.w  #15,d0
        move.w  d0,phase
        lsl.w   #3,d0
        lea     phase_table,a0
        adda.w  d0,a0
        moveq   #0,d1
        move.b  (a0),d1
        lsl.w   #8,d1
        move.b  1(a0),d1
        move.w  d1,reg9_shadow
        move.w  2(a0),reg10_shadow
        moveq   #1,d1
        and.b   4(a0),d1
        move.w  d1,reg11_shadow
        cmpi.l  #4,d7
        bls.s   4f                      | reg 12 still holds the sound reset
        moveq   #0,d0
        move.b  5(a0),d0
        cmp.w   reg12_shadow,d0
        beq.s   4f
        trap    #1
4:
        | Scroll values for the next frame.
        lea     sine_table,a1
        lea     scroll_shadow,a2
        move.w  d7,d0
        neg.w   d0
        move.w  d0,(a2)                 | layer 0 X: the ground moves down the screen
        add.w   d0,d0
        move.w  d0,12(a2)               | ... twice as fast below the split
        moveq   #0,d0
        move.b  d7,d0
        add.w   d0,d0
        move.w  0(a1,d0.w),d1
        asr.w   #3,d1
        move.w  d1,2(a2)                | layer 0 Y: sways sideways
        move.w  d7,d0
        add.w   d0,d0
        andi.w  #255,d0
        add.w   d0,d0
        move.w  0(a1,d0.w),d1
        asr.w   #4,d1
        move.w  d1,4(a2)                | layer 1 X: bobs up and down
        move.w  d7,d0
        neg.w   d0
        move.w  d0,6(a2)                | layer 1 Y: the marquee runs left
        move.w  d7,d0
        mulu    #3,d0
        andi.w  #255,d0
        add.w   d0,d0
        move.w  0(a1,d0.w),d1
        asr.w   #7,d1
        move.w  d1,8(a2)                | layer 2 X: a gentle wobble of the text

        | Every fourth frame the marquee colours turn by one step.
        moveq   #3,d0
        and.w   d7,d0
        bne.s   5f
        bsr     palette_cycle
5:
        jsr     scene_frame
        movem.l (sp)+,d2-d7/a2-a4
        rts

| Turns the seven marquee colours by one and stores them in layer 1's
| palette 0, pens 3 to 9.
palette_cycle:
        lea     cycle_colours,a0
        move.w  (a0),d1
        moveq   #5,d0
1:      move.w  2(a0),(a0)+
        dbf     d0,1b
        move.w  d1,(a0)
        lea     cycle_colours,a0
        lea     PALETTE + (0x100 + 3) * 2,a1
        movem.w (a0),d0-d6
        movem.w d0-d6,(a1)
        rts

| Mode, enables, reg 10, sprite bank, reg 12 (flip screen), two spare bytes.
phase_table:
        .byte   0, 0x1f                | sprites under the text
        .word   0x0000
        .byte   0, 0
        .word   0
        .byte   1, 0x1f                | priority-bit mode: the two sprite classes part
        .word   0x0100
        .byte   0, 0
        .word   0
        .byte   2, 0x1f
        .word   0x0100
        .byte   0, 0
        .word   0
        .byte   3, 0x1f                | sprite bank 1
        .word   0x0000
        .byte   1, 0
        .word   0
        .byte   4, 0x1d                | layer 1 off, but it is the bottom slot
        .word   0x0100
        .byte   0, 0
        .word   0
        .byte   5, 0x1f                | the text layer at the bottom
        .word   0x0000
        .byte   0, 0
        .word   0
        .byte   6, 0x1f                | sprites under everything
        .word   0x0000
        .byte   0, 0
        .word   0
        .byte   7, 0x1e                | layer 0 off, but it is the bottom slot
        .word   0x0100
        .byte   0, 0
        .word   0
        .byte   8, 0x1f                | only layer 0 in the order
        .word   0x0000
        .byte   0, 0
        .word   0
        .byte   9, 0x1f                | trail mode, threshold 15: the comet smears
        .word   0x001f
        .byte   0, 0
        .word   0
        .byte   10, 0x1f                | trail mode, threshold 4 of the three-bit colours
        .word   0x0114
        .byte   0, 0
        .word   0
        .byte   11, 0x1f                | no consistent order: the fixed fallback
        .word   0x0100
        .byte   0, 0
        .word   0
        .byte   12, 0x1f
        .word   0x0100
        .byte   0, 0
        .word   0
        .byte   13, 0x17                | fallback again, sprites off
        .word   0x0000
        .byte   0, 0
        .word   0
        .byte   14, 0x1f                | flip screen (sprites only)
        .word   0x0000
        .byte   0, 1
        .word   0
        .byte   15, 0x0f
        .word   0x0100
        .byte   1, 0
        .word   0

bcd_one:
        .byte   0, 0, 0, 1

| ------------------------------------------------------------- interrupts

| Level 4, line 240.
irq_vblank:
        movem.l d0-d1/a0-a1,-(sp)
        addq.l  #1,frame_count
        addq.l  #1,irq_counts+8
        lea     scroll_shadow,a0
        move.w  (a0)+,L0_SCROLL_X
        move.w  (a0)+,L0_SCROLL_Y
        move.w  (a0)+,L1_SCROLL_X
        move.w  (a0)+,L1_SCROLL_Y
        move.w  (a0)+,L2_SCROLL_X
        move.w  (a0)+,L2_SCROLL_Y
        move.w  reg9_shadow,LAYER_ENABLE
        move.w  reg10_shadow,SPRITE_CTRL
        move.w  reg11_shadow,SPRITE_BANK
        move.w  #SPLIT_COLOUR_TOP,PALETTE + SPLIT_PEN * 2

        | The inputs, one command and one reply interrupt each.
        lea     io_replies,a1
        lea     io_commands,a0
        moveq   #5,d1
1:      moveq   #0,d0
        move.b  (a0)+,d0
        bsr.s   io_command
        move.w  d0,(a1)+
        dbf     d1,1b

        | The sound processor's reply, and at most one queued command.
        move.w  SOUND_LATCH,sound_reply
        move.w  sound_head,d0
        cmp.w   sound_tail,d0
        beq.s   2f
        lea     sound_queue,a0
        moveq   #0,d1
        move.b  0(a0,d0.w),d1
        move.w  d1,SOUND_LATCH
        move.w  d1,sound_sent
        addq.w  #1,d0
        andi.w  #15,d0
        move.w  d0,sound_head
2:
        st      vblank_flag
        movem.l (sp)+,d0-d1/a0-a1
        rte

io_commands:
        .byte   IO_PLAYER1, IO_PLAYER2, IO_DSW1, IO_DSW2, IO_SYSTEM, IO_HELLO

        .equ    SPLIT_PEN, 0x200 + 15 * 16 + 1  | layer 2, palette 15, pen 1
        .equ    SPLIT_COLOUR_TOP, 0xf228        | red
        .equ    SPLIT_COLOUR_REST, 0x2ffe       | cyan

| Sends I/O command d0 and waits for its reply interrupt; returns the reply
| in d0. Called in supervisor mode with level 2 masked; opens the mask to
| level 1 while it waits.
io_command:
        move.w  sr,-(sp)
        st      io_busy
        move.w  d0,IO_PORT
        move.w  (sp),d0
        andi.w  #0xf8ff,d0
        ori.w   #0x0100,d0
        move.w  d0,sr                   | the reply interrupt is taken here
        move.w  #4000,d0
1:      tst.b   io_busy
        dbeq    d0,1b
        beq.s   2f
        addq.w  #1,io_timeouts          | no reply: keep going, but count it
        clr.b   io_busy
2:      move.w  (sp)+,sr
        move.w  io_latch,d0
        rts

| Level 2: the reply of an I/O command, or line 16.
irq_line16_or_io:
        tst.b   io_busy
        beq.s   1f
        move.w  IO_PORT,io_latch
        clr.b   io_busy
        rte
1:      addq.l  #1,irq_counts+4
        rte

| Level 1, line 96: the rest of the picture gets another ground scroll and
| another colour for the split label.
irq_line96:
        addq.l  #1,irq_counts
        move.w  scroll_shadow+12,L0_SCROLL_X
        move.w  #SPLIT_COLOUR_REST,PALETTE + SPLIT_PEN * 2
        rte

| TRAP #0: queue sound command d0 (dropped when the queue is full).
trap_sound_command:
        movem.l d1/a0,-(sp)
        move.w  sound_tail,d1
        lea     sound_queue,a0
        move.b  d0,0(a0,d1.w)
        addq.w  #1,d1
        andi.w  #15,d1
        cmp.w   sound_head,d1
        beq.s   1f
        move.w  d1,sound_tail
1:      movem.l (sp)+,d1/a0
        rte

| TRAP #1: reg 12 = d0 (flip screen in bit 0, sound reset in bit 4). The
| register cannot be read back, so its value is kept in a shadow.
trap_board_control:
        move.w  d0,reg12_shadow
        move.w  d0,BOARD_CTRL
        rte

| TRAP #2: d0 = frame count, read with interrupts held off.
trap_read_frame:
        ori.w   #0x0700,sr
        move.l  frame_count,d0
        rte

        .globl  sound_command, read_frame
| void sound_command(int command)
sound_command:
        move.l  4(sp),d0
        trap    #0
        rts

| unsigned read_frame(void)
read_frame:
        trap    #2
        rts

| -------------------------------------------------------------- exceptions

| The self-test provokes these on purpose and checks the counts.
exc_divide_by_zero:
        addq.w  #1,exception_counts
        rte
exc_chk:
        addq.w  #1,exception_counts+2
        rte
exc_trapv:
        addq.w  #1,exception_counts+4
        rte
| Privilege violation: the frame holds the offending instruction's address;
| the self-test puts a four-byte instruction there, so step over it.
exc_privilege:
        addq.w  #1,exception_counts+6
        move.l  2(sp),privilege_pc
        addq.l  #4,2(sp)
        rte

| Any other exception: show which one and where, and stop.
unexpected:
        .set    vec,2
        .rept   254
        move.w  #vec,-(sp)
        bra.w   crash
        .set    vec,vec + 1
        .endr

crash:
        move.w  #0x2700,sr
        moveq   #0,d5
        move.w  (sp),d5                 | vector number
        moveq   #0,d6
        move.w  2(sp),d6                | status register
        move.l  4(sp),d7                | program counter
        lea     SUPER_STACK - 256,sp
        move.w  #0x001f,LAYER_ENABLE    | mode 0 keeps the text near the top
        move.w  #0xfff0,L2_SCROLL_Y
        clr.w   L2_SCROLL_X
        pea     crash_text
        pea     4.w
        pea     13.w
        pea     2.w
        jsr     txt_print
        lea     16(sp),sp
        pea     crash_text2
        pea     4.w
        pea     14.w
        pea     2.w
        jsr     txt_print
        lea     16(sp),sp
        pea     2.w
        move.l  d5,-(sp)
        pea     4.w
        pea     13.w
        pea     12.w
        jsr     txt_hex
        lea     20(sp),sp
        pea     6.w
        move.l  d7,-(sp)
        pea     4.w
        pea     14.w
        pea     5.w
        jsr     txt_hex
        lea     20(sp),sp
        pea     4.w
        move.l  d6,-(sp)
        pea     4.w
        pea     14.w
        pea     16.w
        jsr     txt_hex
        lea     20(sp),sp
1:      bra.s   1b

crash_text:
        .asciz  "EXCEPTION"
crash_text2:
        .asciz  "PC         SR"
        .even

| ------------------------------------------------------------------ tables

        .section .rodata
        .even
        .globl  prio_orders, prio_names, sine_table, busy_expect
        .include "main_tables.inc"
        .include "busy_expect.inc"
