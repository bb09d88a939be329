| Text on layer 2 (8 x 8 tiles, map shape 0). The picture is shown turned a
| quarter turn, so a line of text on screen is a column of the tile map read
| upwards: screen cell (column cx, row cy) is map word cy * 32 + 27 - cx, and
| the next character to the right is the word before.
|
| All routines here follow the C calling convention (arguments as longs on
| the stack, d0-d1/a0-a1 free to change) so that C code can call them.

        .include "hw.inc"

        .text
        .globl  txt_address, txt_print, txt_hex, txt_dec, txt_bin8, txt_bcd, txt_fill

| a0 = map address of screen cell (d0 = cx, d1 = cy); d0, d1 changed.
txt_address:
        lsl.w   #5,d1
        add.w   #27,d1
        sub.w   d0,d1
        add.w   d1,d1
        lea     VRAM2,a0
        adda.w  d1,a0
        rts

| void txt_print(int cx, int cy, int pal, const char* s)
txt_print:
        link    a6,#0
        move.l  a2,-(sp)
        move.l  8(a6),d0
        move.l  12(a6),d1
        bsr.s   txt_address
        move.l  16(a6),d1
        ror.w   #4,d1                   | palette into bits 12-15
        andi.w  #0xf000,d1
        movea.l 20(a6),a2
        moveq   #0,d0
1:      move.b  (a2)+,d0
        beq.s   2f
        or.w    d1,d0
        move.w  d0,(a0)
        subq.l  #2,a0
        moveq   #0,d0
        bra.s   1b
2:      movea.l (sp)+,a2
        unlk    a6
        rts

| void txt_hex(int cx, int cy, int pal, unsigned value, int digits)
txt_hex:
        link    a6,#0
        movem.l d2-d4,-(sp)
        move.l  8(a6),d0
        move.l  12(a6),d1
        bsr.s   txt_address
        move.l  16(a6),d3
        ror.w   #4,d3
        andi.w  #0xf000,d3
        move.l  20(a6),d2
        move.l  24(a6),d4
        moveq   #8,d0
        sub.w   d4,d0                   | skip the leading 8 - digits nibbles
        lsl.w   #2,d0
        rol.l   d0,d2
        subq.w  #1,d4
        blt.s   2f
1:      rol.l   #4,d2
        move.w  d2,d0
        andi.w  #15,d0
        move.b  hex_digits(pc,d0.w),d0
        or.w    d3,d0
        move.w  d0,(a0)
        subq.l  #2,a0
        dbf     d4,1b
2:      movem.l (sp)+,d2-d4
        unlk    a6
        rts

hex_digits:
        .ascii  "0123456789ABCDEF"

| void txt_dec(int cx, int cy, int pal, unsigned value, int digits)
| Right-aligned in `digits` cells, leading zeros shown. Divides by ten in
| two halves so that a 32-bit value never overflows DIVU.
txt_dec:
        link    a6,#-12
        movem.l d2-d5,-(sp)
        move.l  20(a6),d2               | value
        move.l  24(a6),d4               | digits
        lea     -12(a6),a1
        move.w  d4,d5
        subq.w  #1,d5
1:      moveq   #0,d0
        swap    d2
        move.w  d2,d0                   | high half
        divu    #10,d0
        move.w  d0,d2                   | high quotient
        swap    d2                      | quotient high, low half below it
        move.w  d2,d0                   | remainder stays in the high word
        divu    #10,d0
        move.w  d0,d2                   | low quotient
        swap    d0
        addi.b  #'0',d0
        move.b  d0,(a1)+
        dbf     d5,1b
        move.l  8(a6),d0
        move.l  12(a6),d1
        bsr     txt_address
        move.l  16(a6),d3
        ror.w   #4,d3
        andi.w  #0xf000,d3
        subq.w  #1,d4
2:      moveq   #0,d0
        move.b  -(a1),d0
        or.w    d3,d0
        move.w  d0,(a0)
        subq.l  #2,a0
        dbf     d4,2b
        movem.l (sp)+,d2-d5
        unlk    a6
        rts

| void txt_bin8(int cx, int cy, int pal, unsigned value)
| The eight bits of a byte, bit 7 first.
txt_bin8:
        link    a6,#0
        movem.l d2-d3,-(sp)
        move.l  8(a6),d0
        move.l  12(a6),d1
        bsr     txt_address
        move.l  16(a6),d3
        ror.w   #4,d3
        andi.w  #0xf000,d3
        move.l  20(a6),d2
        moveq   #7,d1
1:      moveq   #'0',d0
        btst    d1,d2
        beq.s   2f
        moveq   #'1',d0
2:      or.w    d3,d0
        move.w  d0,(a0)
        subq.l  #2,a0
        dbf     d1,1b
        movem.l (sp)+,d2-d3
        unlk    a6
        rts

| void txt_bcd(int cx, int cy, int pal, const unsigned char* bcd, int bytes)
| Packed decimal, most significant byte first.
txt_bcd:
        link    a6,#0
        movem.l d2-d4/a2,-(sp)
        move.l  8(a6),d0
        move.l  12(a6),d1
        bsr     txt_address
        move.l  16(a6),d3
        ror.w   #4,d3
        andi.w  #0xf000,d3
        movea.l 20(a6),a2
        move.l  24(a6),d4
        subq.w  #1,d4
1:      move.b  (a2)+,d2
        move.b  d2,d0
        lsr.b   #4,d0
        addi.w  #'0',d0
        andi.w  #0xff,d0
        or.w    d3,d0
        move.w  d0,(a0)
        subq.l  #2,a0
        moveq   #15,d0
        and.b   d2,d0
        addi.w  #'0',d0
        or.w    d3,d0
        move.w  d0,(a0)
        subq.l  #2,a0
        dbf     d4,1b
        movem.l (sp)+,d2-d4/a2
        unlk    a6
        rts

| void txt_fill(int cx, int cy, int pal, int tile, int count)
txt_fill:
        link    a6,#0
        move.l  8(a6),d0
        move.l  12(a6),d1
        bsr     txt_address
        move.l  16(a6),d1
        ror.w   #4,d1
        andi.w  #0xf000,d1
        or.w    22(a6),d1               | low word of `tile`
        move.l  24(a6),d0
        bra.s   2f
1:      move.w  d1,(a0)
        subq.l  #2,a0
2:      dbf     d0,1b
        unlk    a6
        rts
