| Sound program of the test ROM set.
|
| Level 2 (the main processor wrote the sound latch): the command goes into a
| small queue. Level 4 (YM2151 timer A, every 10 ms): the queue is worked
| off, then the tune's sequencer advances by one tick. All writes to the
| sound chips happen in the level-4 handler, so a chip's address and data
| writes are never split by another writer. In between, the processor runs
| the same busy jobs as the main processor and reports in the reply latch:
| the last command in the high byte, the count of correct jobs in bits 0-6
| and a wrong job in bit 7.

        .include "gen_ids.inc"

        .equ    SOUND_RAM,      0x0e0000
        .equ    SOUND_RAM_END,  0x0f0000
        .equ    SCRATCH,        0x0e8000
        .equ    LATCH,          0x040000        | read: command; write: reply
        .equ    YM_ADDRESS,     0x080001        | low lane: register number
        .equ    YM_DATA,        0x080003        | low lane: value; read: status
        .equ    ADPCM0,         0x0a0001
        .equ    ADPCM1,         0x0c0001

| ------------------------------------------------------------------ vectors

        .section .vectors,"a"
        .long   SOUND_RAM_END
        .long   reset
        .set    vec,2
        .rept   254
        .if     vec == 26
        .long   irq_latch
        .elseif vec == 28
        .long   irq_timer
        .else
        .long   unexpected + (vec - 2) * 8
        .endif
        .set    vec,vec + 1
        .endr

| --------------------------------------------------------------- variables

| What the program has found out so far, at a fixed place (0x0e7f00) so
| that tests can read it from sound RAM; the layout is in results.h.
        .section .results,"aw",@nobits
results_magic:  .space  4               | "SKVA" once the busy loop runs
ticks:          .space  4
job_index:      .space  4
jobs_ok:        .space  2
last_command:   .space  1
any_bad:        .space  1
music_on:       .space  1

        .bss
        .even
seq_ptr:        .space  4
loop_ptr:       .space  4
seq_wait:       .space  2
queue_head:     .space  2
queue_tail:     .space  2
boom_timer:     .space  2
zap_timer:      .space  2
zap_code:       .space  2
queue:          .space  16
        .even

| ------------------------------------------------------------------- start

        .text
        .globl  reset
reset:
        move.w  #0x2700,sr
        lea     SOUND_RAM_END,sp
        lea     SOUND_RAM_END,a0
        moveq   #0,d0
        move.l  d0,d1
        move.l  d0,d2
        move.l  d0,d3
        move.w  #(0x10000 / 16) - 1,d7
1:      movem.l d0-d3,-(a0)
        dbf     d7,1b
        lea     __data_load,a0
        lea     __data_start,a1
        lea     __data_end,a2
        bra.s   3f
2:      move.w  (a0)+,(a1)+
3:      cmpa.l  a2,a1
        blo.s   2b

        bsr     ym_init
        moveq   #0x78,d0                | stop all four voices of both chips
        move.b  d0,ADPCM0
        move.b  d0,ADPCM1
        clr.w   LATCH

        | Timer A every 10 ms, with its interrupt.
        moveq   #0x10,d0
        move.w  #TIMER_A_VALUE >> 2,d1
        bsr     ym_write
        moveq   #0x11,d0
        moveq   #TIMER_A_VALUE & 3,d1
        bsr     ym_write
        moveq   #0x14,d0
        moveq   #0x15,d1                | clear flag A, enable its interrupt, run it
        bsr     ym_write

        | Wait for the first tick, then stay busy.
        move.l  #0x534b5641,results_magic
        stop    #0x2000

main_loop:
        move.l  job_index,d0
        pea     SCRATCH
        move.l  d0,-(sp)
        jsr     busy_job
        addq.l  #8,sp
        move.l  job_index,d1
        andi.w  #63,d1
        lsl.w   #2,d1
        lea     busy_expect,a0
        cmp.l   0(a0,d1.w),d0
        beq.s   1f
        st      any_bad
        bra.s   2f
1:      addq.w  #1,jobs_ok
2:      addq.l  #1,job_index
        move.b  last_command,d0
        lsl.w   #8,d0
        move.b  jobs_ok+1,d0
        andi.b  #0x7f,d0
        tst.b   any_bad
        beq.s   3f
        bset    #7,d0
3:      move.w  d0,LATCH
        bra.s   main_loop

| ------------------------------------------------------------- YM2151

| Register d0 = value d1. Waits while the chip says it is busy.
ym_write:
1:      btst    #7,YM_DATA
        bne.s   1b
        move.b  d0,YM_ADDRESS
        move.b  d1,YM_DATA
        rts

ym_init:
        moveq   #7,d2
1:      moveq   #0x08,d0                | key off every channel
        move.b  d2,d1
        bsr     ym_write
        dbf     d2,1b
        moveq   #0x60,d2
2:      move.b  d2,d0                   | every operator silent
        moveq   #127,d1
        bsr     ym_write
        addq.b  #1,d2
        cmpi.b  #0x80,d2
        bne.s   2b
        moveq   #0x01,d0                | LFO reset, then running
        moveq   #0x02,d1
        bsr     ym_write
        moveq   #0x01,d0
        moveq   #0,d1
        bsr     ym_write
        moveq   #0x0f,d0                | noise off
        moveq   #0,d1
        bsr     ym_write
        moveq   #0x1b,d0                | LFO wave: triangle
        moveq   #2,d1
        bsr     ym_write
        rts

| Channel d0 gets patch d1.
load_patch:
        movem.l d2-d4/a0,-(sp)
        move.w  d0,d2
        lea     song_patches,a0
        andi.w  #0xff,d1
        lsl.w   #5,d1
        adda.w  d1,a0
        moveq   #0x20,d0
        add.b   d2,d0
        move.b  (a0)+,d1
        ori.b   #0xc0,d1                | both speakers
        bsr     ym_write
        moveq   #0x38,d0
        add.b   d2,d0
        move.b  (a0)+,d1
        bsr     ym_write
        moveq   #3,d4                   | four operators, 8 registers apart
        move.w  d2,d3
        addi.w  #0x40,d3
1:      move.w  d3,d0
        moveq   #5,d2                   | six registers, 0x20 apart
2:      move.b  (a0)+,d1
        bsr     ym_write
        addi.b  #0x20,d0
        dbf     d2,2b
        addq.w  #8,d3
        dbf     d4,1b
        movem.l (sp)+,d2-d4/a0
        rts

key_off:                                | channel d1
        moveq   #0x08,d0
        bra     ym_write

| ---------------------------------------------------------------- ADPCM

| Plays phrase d1 on chip d0 (0 or 1) with voice-and-volume byte d2
| (voice 0-3 in bits 7-4, volume index in bits 0-3). The voice is stopped
| first, since a playing voice does not restart.
adpcm_play:
        lea     ADPCM0,a1
        tst.b   d0
        beq.s   1f
        lea     ADPCM1,a1
1:      move.b  d2,d0
        lsr.b   #1,d0
        andi.b  #0x78,d0                | stop bits sit one place lower
        move.b  d0,(a1)
        ori.b   #0x80,d1
        move.b  d1,(a1)
        move.b  d2,(a1)
        rts

| ------------------------------------------------------------ interrupts

| Level 2: the main processor wrote the latch.
irq_latch:
        movem.l d0-d1/a0,-(sp)
        move.w  LATCH,d0
        move.w  queue_tail,d1
        lea     queue,a0
        move.b  d0,0(a0,d1.w)
        addq.w  #1,d1
        andi.w  #15,d1
        cmp.w   queue_head,d1
        beq.s   1f                      | full: the command is lost
        move.w  d1,queue_tail
1:      movem.l (sp)+,d0-d1/a0
        rte

| Level 4: YM2151 timer A.
irq_timer:
        movem.l d0-d4/a0-a1,-(sp)
        moveq   #0x14,d0
        moveq   #0x15,d1
        bsr     ym_write
        addq.l  #1,ticks
        bsr     work_queue
        bsr     effects_tick
        tst.b   music_on
        beq.s   1f
        bsr     sequencer_tick
1:      movem.l (sp)+,d0-d4/a0-a1
        rte

work_queue:
        move.w  queue_head,d3
        cmp.w   queue_tail,d3
        beq     9f
        lea     queue,a0
        moveq   #0,d4
        move.b  0(a0,d3.w),d4
        addq.w  #1,d3
        andi.w  #15,d3
        move.w  d3,queue_head
        move.b  d4,last_command
        cmpi.b  #SND_MUSIC_START,d4
        bne.s   1f
        move.l  #song_events,d0
        move.l  d0,seq_ptr
        move.l  d0,loop_ptr
        clr.w   seq_wait
        st      music_on
        bra.s   work_queue
1:      cmpi.b  #SND_MUSIC_STOP,d4
        bne.s   3f
        sf      music_on
        moveq   #7,d1
2:      bsr     key_off
        dbf     d1,2b
        bra.s   work_queue
3:      cmpi.b  #SND_FM_BOOM,d4
        bne.s   4f
        bsr     start_boom
        bra.s   work_queue
4:      cmpi.b  #SND_FM_ZAP,d4
        bne.s   5f
        bsr     start_zap
        bra     work_queue
5:      move.b  d4,d1
        subi.b  #SND_SAMPLE,d1
        cmpi.b  #16,d1
        bhs     work_queue              | unknown command: ignored
        moveq   #3,d0
        and.b   d1,d0
        move.b  sample_voices(pc,d0.w),d2
        moveq   #1,d0
        bsr     adpcm_play
        bra     work_queue
9:      rts

sample_voices:                          | voice 3 of chip 1 belongs to the tune;
        .byte   0x81, 0x41, 0x21, 0x41      | volume index 1, a little below full

| An explosion on channel 7 (the noise channel) and a falling zap on
| channel 6; the tune leaves those channels alone while they sound.
start_boom:
        move.w  #60,boom_timer
        moveq   #7,d0
        moveq   #PATCH_BOOM,d1
        bsr     load_patch
        moveq   #0x0f,d0
        move.w  #0x86,d1
        bsr     ym_write
        moveq   #0x2f,d0
        moveq   #0x20,d1
        bsr     ym_write
        moveq   #0x08,d0
        move.w  #0x7f,d1
        bra     ym_write

start_zap:
        move.w  #30,zap_timer
        move.w  #0x6e,zap_code
        moveq   #6,d0
        moveq   #PATCH_ZAP,d1
        bsr     load_patch
        moveq   #0x2e,d0
        moveq   #0x6e,d1
        bsr     ym_write
        moveq   #0x08,d0
        moveq   #0x7e,d1
        bra     ym_write

effects_tick:
        tst.w   boom_timer
        beq.s   2f
        subq.w  #1,boom_timer
        bne.s   2f
        moveq   #7,d1
        bsr     key_off
2:      tst.w   zap_timer
        beq.s   4f
        subq.w  #1,zap_timer
        beq.s   3f
        subq.w  #1,zap_code             | one key code lower every tick
        moveq   #0x2e,d0
        move.w  zap_code,d1
        bra     ym_write
3:      moveq   #6,d1
        bsr     key_off
        moveq   #6,d0
        moveq   #6,d1                   | the tune's own patch for channel 6
        bra     load_patch
4:      rts

| One tick of the tune. Each event is four bytes: ticks to wait before it,
| command, two arguments.
sequencer_tick:
        subq.w  #1,seq_wait
        bgt.s   9f
        movea.l seq_ptr,a0
1:      move.b  1(a0),d2                | command
        move.b  2(a0),d3
        move.b  3(a0),d4
        addq.l  #4,a0
        bsr     sequencer_event
        moveq   #0,d0
        move.b  (a0),d0
        beq.s   1b                      | due in the same tick
        move.w  d0,seq_wait
        move.l  a0,seq_ptr
9:      rts

| Command d2 with arguments d3, d4; a0 points past the event (and may be
| moved by the loop commands).
sequencer_event:
        moveq   #0,d1
        move.b  d2,d1
        andi.b  #7,d1                   | channel of the channel commands
        cmpi.b  #SEQ_LOOP,d2
        bne.s   1f
        move.l  a0,loop_ptr
        rts
1:      cmpi.b  #SEQ_END,d2
        bne.s   2f
        movea.l loop_ptr,a0
        rts
2:      bsr     channel_busy
        bne.s   9f
        move.b  d2,d0
        andi.b  #0xf0,d0
        beq.s   key_on
        cmpi.b  #SEQ_KEYOFF,d0
        beq     key_off
        cmpi.b  #SEQ_PATCH,d0
        bne.s   3f
        move.w  d1,d0
        move.b  d3,d1
        bra     load_patch
3:      cmpi.b  #SEQ_ADPCM,d0
        bne.s   4f
        move.b  d3,d1
        andi.b  #0x7f,d1
        moveq   #0,d0
        btst    #7,d3
        sne     d0
        move.b  d4,d2
        bra     adpcm_play
4:      cmpi.b  #SEQ_NOISE,d0
        bne.s   5f
        moveq   #0x0f,d0
        move.b  d3,d1
        bra     ym_write
5:      cmpi.b  #SEQ_LFO,d0
        bne.s   9f
        moveq   #0x18,d0
        move.b  d3,d1
        bsr     ym_write
        moveq   #0x19,d0
        move.b  d4,d1
        bra     ym_write
9:      rts

| Key on channel d1 with key code d3 and key fraction d4.
key_on:
        move.w  d1,d2
        bsr     key_off
        moveq   #0x28,d0
        add.b   d2,d0
        move.b  d3,d1
        bsr     ym_write
        moveq   #0x30,d0
        add.b   d2,d0
        move.b  d4,d1
        bsr     ym_write
        moveq   #0x08,d0
        moveq   #0x78,d1
        or.b    d2,d1
        bra     ym_write

| Z clear when the event in d2 is for a channel an effect is using.
channel_busy:
        cmpi.b  #SEQ_NOISE,d2
        beq.s   1f
        cmpi.b  #SEQ_ADPCM,d2
        bhs.s   3f
        cmpi.b  #7,d1
        bne.s   2f
1:      tst.w   boom_timer
        rts
2:      cmpi.b  #6,d1
        bne.s   3f
        tst.w   zap_timer
        rts
3:      cmp.b   d0,d0                   | Z set: free
        rts

| Any other exception: report it in the reply latch and stop.
unexpected:
        .set    vec,2
        .rept   254
        move.w  #0xee00 + vec,-(sp)
        bra.w   crash
        .set    vec,vec + 1
        .endr
crash:
        move.w  #0x2700,sr
        move.w  (sp),LATCH
1:      bra.s   1b

        .section .rodata
        .even
        .include "song.inc"
        .even
        .include "busy_expect.inc"
