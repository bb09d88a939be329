| Instruction self-test of the main program. Each check compares a result
| with the value the 68000 manual gives for it; a failure adds one to the
| count returned in d0 and leaves the check's number in
| selftest_last_failure, which the screen shows.
|
| unsigned selftest_run(void) - C calling convention, runs in user mode
| (it provokes a privilege violation on purpose).

        .include "hw.inc"

        .text
        .globl  selftest_run

| Compares data register \reg with \value; on a mismatch counts a failure.
        .macro  CHECK reg, value, id
        cmpi.l  #\value,\reg
        beq.s   99f
        addq.l  #1,d7
        move.w  #\id,selftest_last_failure
99:
        .endm

selftest_run:
        movem.l d2-d7/a2-a5,-(sp)
        lea     -64(sp),sp
        movea.l sp,a4                   | 64 bytes of scratch
        moveq   #0,d7

        | 1-3: ABCD, SBCD, NBCD on registers, with the X flag in and out.
        moveq   #0x45,d0
        moveq   #0x38,d1
        moveq   #0,d2
        move.w  #0,ccr
        abcd    d1,d0
        scs     d2
        CHECK   d0, 0x83, 1
        CHECK   d2, 0, 1
        move.l  #0x99,d0
        moveq   #0,d1
        move.w  #0x10,ccr               | X set: 99 + 00 + 1 = 100
        abcd    d1,d0
        scs     d2
        ext.w   d2
        ext.l   d2
        CHECK   d0, 0x00, 2
        CHECK   d2, -1, 2
        moveq   #0x42,d0
        moveq   #0x17,d1
        move.w  #0,ccr
        sbcd    d1,d0
        CHECK   d0, 0x25, 3
        moveq   #1,d0
        move.w  #0,ccr
        nbcd    d0
        scs     d1
        CHECK   d0, 0x99, 3
        CHECK   d1, 0xff, 3

        | 4: packed-decimal add over memory, 1999 + 0001 = 2000.
        move.b  #0x19,(a4)
        move.b  #0x99,1(a4)
        move.b  #0x00,2(a4)
        move.b  #0x01,3(a4)
        lea     2(a4),a0
        lea     4(a4),a1
        move.w  #0,ccr
        abcd    -(a1),-(a0)
        abcd    -(a1),-(a0)
        moveq   #0,d0
        move.w  (a4),d0
        CHECK   d0, 0x2000, 4

        | 5-7: DIVU, DIVS, and DIVU overflow leaving the register alone.
        move.l  #100000,d0
        divu    #7,d0
        CHECK   d0, 0x000537cd, 5
        moveq   #-100,d0
        divs    #7,d0
        CHECK   d0, 0xfffefff2, 6
        moveq   #0,d1
        move.l  #0x00010000,d0
        divu    #1,d0
        svs     d1
        CHECK   d0, 0x00010000, 7
        CHECK   d1, 0xff, 7

        | 8: MULU and MULS, and a product divided back.
        moveq   #-1,d0
        mulu    d0,d0
        CHECK   d0, 0xfffe0001, 8
        moveq   #-2,d0
        muls    #3,d0
        CHECK   d0, -6, 8
        move.w  #12345,d0
        mulu    #6789,d0
        CHECK   d0, 83810205, 8
        divu    #6789,d0
        CHECK   d0, 12345, 8

        | 9: shifts and rotates.
        moveq   #0,d1
        moveq   #0,d0
        move.w  #0x4000,d0
        asl.w   #1,d0
        svs     d1
        CHECK   d0, 0x8000, 9
        CHECK   d1, 0xff, 9
        move.l  #0x12345678,d0
        lsr.l   #4,d0
        CHECK   d0, 0x01234567, 9
        moveq   #0,d0
        move.b  #0xa5,d0
        rol.b   #4,d0
        CHECK   d0, 0x5a, 9
        moveq   #0,d0
        move.w  #0x8000,d0
        asr.w   #2,d0
        CHECK   d0, 0xe000, 9
        moveq   #12,d1
        move.l  #0x12345678,d0
        rol.l   d1,d0
        CHECK   d0, 0x45678123, 9
        moveq   #1,d0
        move.w  #0,ccr
        roxr.w  #1,d0                   | bit 0 out into X and C
        roxr.w  #1,d0                   | and X back in at bit 15
        scs     d1
        CHECK   d0, 0x8000, 10
        CHECK   d1, 0, 10
        moveq   #0,d0
        move.w  #0x10,ccr
        roxl.b  #1,d0
        CHECK   d0, 1, 10

        | 11: bit operations on a register (bit numbers modulo 32) and on
        | memory (modulo 8).
        moveq   #0,d0
        bset    #31,d0
        bchg    #0,d0
        bclr    #31,d0
        sne     d1                      | Z clear: bit 31 was set
        CHECK   d0, 1, 11
        CHECK   d1, 0xff, 11
        move.b  #0x0f,(a4)
        bset    #9,(a4)                 | bit 1 again
        bchg    #7,(a4)
        moveq   #0,d0
        move.b  (a4),d0
        CHECK   d0, 0x8f, 11
        moveq   #3,d1
        btst    d1,(a4)
        sne     d0
        CHECK   d0, 0xff, 11

        | 12: Scc after a compare.
        moveq   #5,d0
        cmpi.w  #7,d0
        slt     d1
        sgt     d2
        shi     d3
        scs     d4
        moveq   #0,d0
        move.b  d1,d0
        lsl.w   #8,d0
        move.b  d2,d0
        swap    d0
        move.b  d3,d0
        lsl.w   #8,d0
        move.b  d4,d0
        CHECK   d0, 0xff0000ff, 12

        | 13: EXT, SWAP, EXG.
        move.l  #0x1234ff80,d0
        ext.w   d0
        CHECK   d0, 0x1234ff80, 13
        ext.l   d0
        swap    d0
        moveq   #7,d1
        exg     d0,d1
        CHECK   d1, 0xff80ffff, 13
        CHECK   d0, 7, 13

        | 14: MOVEP spreads a long over alternate bytes.
        clr.l   (a4)
        clr.l   4(a4)
        move.l  #0x11223344,d0
        movep.l d0,0(a4)
        move.l  (a4),d1
        CHECK   d1, 0x11002200, 14
        move.l  4(a4),d1
        CHECK   d1, 0x33004400, 14
        moveq   #0,d1
        movep.w 4(a4),d1
        CHECK   d1, 0x3344, 14

        | 15: 64-bit add with ADDX, and a subtract with SUBX.
        moveq   #1,d0
        moveq   #-1,d1
        moveq   #0,d2
        moveq   #1,d3
        add.l   d3,d1
        addx.l  d2,d0
        CHECK   d0, 2, 15
        CHECK   d1, 0, 15
        moveq   #0,d1
        moveq   #1,d3
        sub.l   d3,d1
        subx.l  d2,d0
        CHECK   d0, 1, 15
        CHECK   d1, -1, 15

        | 16: LINK and UNLK.
        move.l  sp,d0
        link    a5,#-20
        move.l  sp,d1
        unlk    a5
        move.l  sp,d2
        sub.l   d1,d0
        CHECK   d0, 24, 16
        sub.l   sp,d2
        CHECK   d2, 0, 16

        | 17: TAS sets bit 7 and tests the old value.
        moveq   #0,d1
        clr.b   (a4)
        tas     (a4)
        seq     d1
        moveq   #0,d0
        move.b  (a4),d0
        CHECK   d0, 0x80, 17
        CHECK   d1, 0xff, 17

        | 18: MOVEM order, and MOVEM.W sign extension.
        moveq   #1,d0
        moveq   #2,d1
        moveq   #3,d2
        lea     12(a4),a0
        movem.l d0-d2,-(a0)
        moveq   #0,d0
        moveq   #0,d1
        moveq   #0,d2
        movem.l (a0)+,d3-d5
        suba.l  a4,a0
        move.l  a0,d0
        CHECK   d0, 12, 18
        CHECK   d3, 1, 18
        CHECK   d5, 3, 18
        move.w  #0x8000,16(a4)
        movem.w 16(a4),d6
        CHECK   d6, 0xffff8000, 18

        | 19: NEG, NOT, NEGX, ADDA.W sign extension, DBF count.
        moveq   #5,d0
        neg.l   d0
        CHECK   d0, -5, 19
        not.b   d0
        CHECK   d0, 0xffffff04, 19
        moveq   #0,d1
        move.w  #0x10,ccr
        negx.l  d1
        CHECK   d1, -1, 19
        movea.l #0x1000,a0
        adda.w  #0x8000,a0
        move.l  a0,d0
        CHECK   d0, 0xffff9000, 19
        moveq   #4,d0
        moveq   #0,d1
1:      addq.w  #1,d1
        dbf     d0,1b
        CHECK   d1, 5, 19

        | 22: shifts of a memory word, with X carried between them.
        moveq   #0,d1
        move.w  #0x8001,(a4)
        move.w  #0,ccr
        asl.w   (a4)                    | 0x0002, X set
        roxr.w  (a4)                    | X back in at the top: 0x8001
        lsr.w   (a4)                    | 0x4000, bit 0 out into C
        scs     d1
        moveq   #0,d0
        move.w  (a4),d0
        CHECK   d0, 0x4000, 22
        CHECK   d1, 0xff, 22

        | 23: CMPM over two strings with DBNE stopping at the difference.
        lea     string_abc,a0
        lea     string_abd,a1
        moveq   #2,d0
1:      cmpm.b  (a0)+,(a1)+
        dbne    d0,1b
        CHECK   d0, 0, 23
        suba.l  #string_abc,a0
        move.l  a0,d0
        CHECK   d0, 3, 23

        | 24: multi-byte SUBX over memory, and NBCD on memory.
        move.l  #0x12000001,(a4)
        lea     2(a4),a0
        lea     4(a4),a1
        move.w  #0,ccr
        subx.b  -(a1),-(a0)
        subx.b  -(a1),-(a0)
        moveq   #0,d0
        move.w  (a4),d0
        CHECK   d0, 0x11ff, 24
        move.b  #0x25,8(a4)
        move.w  #0,ccr
        nbcd    8(a4)
        scs     d1
        moveq   #0,d0
        move.b  8(a4),d0
        CHECK   d0, 0x75, 24
        CHECK   d1, 0xff, 24

        | 25: the condition-code instructions and RTR.
        moveq   #0,d1
        moveq   #0,d2
        move.w  #0,ccr
        ori.b   #0x05,ccr               | Z and C
        seq     d1
        eori.b  #0x01,ccr               | C off again
        scc     d2
        andi.b  #0xfb,ccr               | Z off
        sne     d3
        move.b  d1,d0
        lsl.w   #8,d0
        move.b  d2,d0
        lsl.l   #8,d0
        move.b  d3,d0
        andi.l  #0xffffff,d0
        CHECK   d0, 0xffffff, 25
        pea     2f
        move.w  #0x11,-(sp)             | X and C
        rtr
2:      scs     d1
        moveq   #0,d2
        moveq   #0,d3
        addx.l  d3,d2                   | X comes back as 1
        CHECK   d2, 1, 25

        | 26: JMP and JSR through a table of addresses.
        lea     jump_table,a0
        moveq   #2,d0
        add.w   d0,d0
        add.w   d0,d0
        movea.l 0(a0,d0.w),a1
        moveq   #0,d1
        jsr     (a1)
        CHECK   d1, 0x22, 26

        | 27: signed multiply and divide with negative operands.
        moveq   #-7,d0
        muls    #-9,d0
        CHECK   d0, 63, 27
        moveq   #100,d0
        divs    #-7,d0
        CHECK   d0, 0x0002fff2, 27

        | 28: Scc and TST on memory.
        st      (a4)
        sf      1(a4)
        tst.b   (a4)
        smi     d0
        ext.w   d0
        ext.l   d0
        CHECK   d0, -1, 28
        moveq   #0,d0
        move.w  (a4),d0
        CHECK   d0, 0xff00, 28

        | 20: exceptions that come back: divide by zero, CHK out of range
        | (twice) and in range, TRAPV with V set and clear, and a privileged
        | instruction in user mode.
        lea     exception_counts,a2
        movem.w (a2),d2-d5              | counts before, sign-extended
        moveq   #5,d0
        moveq   #0,d1
        divu    d1,d0
        moveq   #10,d0
        chk     #5,d0
        chk     #20,d0
        moveq   #-1,d0
        chk     #5,d0
        move.w  #2,ccr
        trapv
        move.w  #0,ccr
        trapv
privileged_instruction:
        move.w  #0x2700,sr
        nop
        nop
        movem.w (a2),d0-d1/a0-a1        | counts after
        sub.w   d2,d0
        sub.w   d3,d1
        swap    d0
        move.w  d1,d0
        CHECK   d0, 0x00010002, 20
        move.w  a0,d0
        sub.w   d4,d0
        swap    d0
        move.w  a1,d0
        sub.w   d5,d0
        CHECK   d0, 0x00010001, 20
        move.l  privilege_pc,d0
        cmpi.l  #privileged_instruction,d0
        beq.s   2f
        addq.l  #1,d7
        move.w  #21,selftest_last_failure
2:
        lea     64(sp),sp
        move.l  d7,d0
        movem.l (sp)+,d2-d7/a2-a5
        rts

jump_0: moveq   #0x20,d1
        rts
jump_1: moveq   #0x21,d1
        rts
jump_2: moveq   #0x22,d1
        rts

        .section .rodata
        .even
jump_table:
        .long   jump_0, jump_1, jump_2
string_abc:
        .ascii  "ABC"
string_abd:
        .ascii  "ABD"
        .even
