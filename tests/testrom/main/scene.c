/* The picture of the main program: tile maps, the sprites and the text.
 *
 * Positions here are in screen terms, as the picture is seen turned a
 * quarter turn: dx runs 0-223 left to right, dy 0-255 top to bottom. A
 * sprite whose top-left corner is at (dx, dy) has board X = dy and
 * board Y = 224 - dx (board Y is the sprite bitmap row, 16 above the
 * first visible line).
 *
 * No division, no modulo by anything but powers of two, and only 16-bit
 * products, so that gcc never calls its support library. */
#include "gen_ids.h"
#include "shared.h"

#define VRAM0 ((volatile uint16_t*)0x0e0000)
#define VRAM1 ((volatile uint16_t*)0x0e8000)
#define VRAM2 ((volatile uint16_t*)0x0f0000)
#define SPRITE_LISTS ((volatile uint16_t*)0x0d2000)
#define TEMPLATES ((volatile uint16_t*)0x1c8000)

/* Template numbers. */
enum {
    T_SHIP = 1,
    T_FLIP = 2,       /* 4: no flip, X flip, Y flip, both */
    T_MASK = 6,       /* 8 cell-mask modes */
    T_BALL = 16,      /* 24 balls */
    T_FORMATION = 40,
    T_COMET = 41,
    T_TEXT = 42,
    T_BLAST = 43,
    T_PENS = 44,
    T_BULLET = 45,    /* 4 */
    T_EDGE = 49,
    T_LOOP_BLAST = 50,
};
#define BALLS 24
#define BULLETS 4

/* Attribute word: colour 0-15 (bit 3 is also the priority bit), X flip in
   bit 6, Y flip in bit 7, cell mask in bits 8-11, mask mode (1 = OR) in
   bit 12. The two flip bits also name the list that draws the template. */
#define ATTR(colour, flips, mask) ((colour) | ((flips) << 6) | ((mask) << 8))

static uint16_t attr_of[128];
static uint16_t list_next[4], list_low[4];

static int16_t ship_dx, ship_dy;
static uint16_t idle_frames;
static uint8_t last_p1, last_sys;
static int16_t blast_timer, blast_dx, blast_dy;
static int16_t bullet_dx[BULLETS], bullet_dy[BULLETS];
static uint8_t bullet_live[BULLETS];
static int16_t ball_x[BALLS], ball_y[BALLS], ball_vx[BALLS], ball_vy[BALLS];  /* 1/16 pixel */
static uint16_t rng = 0xace1;

static uint16_t random16(void)
{
    uint16_t lsb = rng & 1;
    rng >>= 1;
    if (lsb) rng ^= 0xb400;
    return rng;
}

static int sine(int i) { return sine_table[i & 255]; }
/* r * sin(i) for r below 128, in pixels */
static int sine_r(int i, int r) { return (int)((int32_t)(int16_t)sine(i) * (int16_t)r) >> 8; }

static void set_template(int n, uint16_t attr, int dx, int dy, int graphic)
{
    volatile uint16_t* t = TEMPLATES + n * 8;
    attr_of[n] = attr;
    t[4] = attr;
    t[5] = (uint16_t)dy;
    t[6] = (uint16_t)(224 - dx);
    t[7] = (uint16_t)graphic;
}

static void move_template(int n, int dx, int dy)
{
    volatile uint16_t* t = TEMPLATES + n * 8;
    t[5] = (uint16_t)dy;
    t[6] = (uint16_t)(224 - dx);
}

/* Adds an entry drawing template n, offset by (odx, ody) on screen and by
   `graphic` sprites, to the list its flip bits select. Entries are given out
   from 255 downwards, so the first one added is in front. */
static void add_sprite(int n, int odx, int ody, int graphic)
{
    int list = (attr_of[n] >> 6) & 3;
    if (list_next[list] == 0xffff) return;
    volatile uint16_t* e = SPRITE_LISTS + list * 1024 + list_next[list] * 4;
    e[0] = (uint16_t)n;
    e[1] = (uint16_t)ody;
    e[2] = (uint16_t)-odx;
    e[3] = (uint16_t)graphic;
    list_next[list]--;
}

static void begin_lists(void)
{
    for (int j = 0; j < 4; j++) list_next[j] = 255;
}

/* Empties the entries used last frame but not this one. */
static void end_lists(void)
{
    for (int j = 0; j < 4; j++) {
        uint16_t low = list_next[j] + 1;
        for (uint16_t e = list_low[j]; e < low; e++) {
            volatile uint16_t* p = SPRITE_LISTS + j * 1024 + e * 4;
            p[0] = p[1] = p[2] = p[3] = 0;
        }
        list_low[j] = low;
    }
}

/* ---------------------------------------------------------------- maps */

static const char hex_digit[] = "0123456789ABCDEF";

/* Layer 0, 16 x 16 tiles, map shape 1: 8 x 4 pages of 16 x 16 tiles, each
   page stored column by column. Every page has its own palette and plate
   design and carries its number, so a page mix-up is easy to see. */
static void fill_layer0(void)
{
    for (uint16_t w = 0; w < 8192; w++) {
        uint16_t ly = w & 15, tc = (w >> 4) & 127, py = w >> 11;
        uint16_t lx = tc & 15, page = (uint16_t)(py * 8 + (tc >> 4));
        uint16_t tile = T16_DESIGN + ((page * 5 + 3) & 15);
        if (lx == 0 || ly == 0 || lx == 15 || ly == 15) tile = T16_DESIGN;
        if (lx == 1 && ly >= 10 && ly <= 13)
            tile = ly == 13 ? 'P' : ly == 12 ? hex_digit[page >> 4] : ly == 11 ? hex_digit[page & 15] : ' ';
        VRAM0[w] = (uint16_t)(((page & 15) << 12) | tile);
    }
}

/* Exactly 128 characters, so that it repeats seamlessly twice round the
   256 rows of the map. */
static const char marquee[] =
    "SKARNVALE TEST ROM * THREE TILE LAYERS AND SPRITES * PRIORITY FROM A PROM * "
    "YM2151 MUSIC, TWO ADPCM CHIPS * BUILT FROM SOURCE * ";
_Static_assert(sizeof marquee == 129, "the marquee must be 128 characters");

/* Layer 1, 16 x 16 tiles, map shape 3: 2 x 16 pages. One map column holds
   the marquee (read right to left as the map rows go down), a few others
   carry shapes; the rest is transparent. */
static void fill_layer1(void)
{
    uint16_t k = 0;
    for (uint16_t tr = 255; tr != 0xffff; tr--) {
        uint16_t base = (uint16_t)(((tr >> 4) * 32) * 16 + (tr & 15));
        for (uint16_t tc = 0; tc < 32; tc++) {
            uint16_t v = ' ';
            if (tc == 7) {
                v = (uint16_t)marquee[k];
            } else if ((tc == 2 || tc == 12 || tc == 22 || tc == 27) && ((tr + tc) & 7) == 0) {
                v = (uint16_t)(((1 + ((tr >> 3) & 7)) << 12) | (T16_SHAPE + ((tr >> 3) + tc) % 8));
            }
            VRAM1[base + tc * 16] = v;
        }
        k = (k + 1) & 127;
    }
}

/* Layer 2, 8 x 8 tiles, map shape 0: tile 0 is transparent; the letters
   have a half-shaded background so that text stays readable over anything. */
static void fill_layer2(void)
{
    for (uint16_t w = 0; w < 8192; w++) VRAM2[w] = 0;
    for (int cy = 0; cy < 6; cy++) txt_fill(0, cy, 0, ' ', 28);
    for (int cy = 26; cy < 32; cy++) txt_fill(0, cy, 0, ' ', 28);
}

/* -------------------------------------------------------------- screen */

static void static_text(void)
{
    txt_print(4, 0, 1, "SKARNVALE TEST ROM SET");
    txt_print(0, 1, 0, "FRAME");
    txt_print(15, 1, 0, "PHASE");
    txt_print(0, 2, 0, "MODE");
    txt_print(0, 3, 0, "EN    R10      BANK   FLIP");
    txt_print(0, 4, 0, "CPU JOBS        BAD");
    txt_print(0, 5, 0, "SELFTEST       FAIL");
    txt_print(1, 20, 2, "0  H  V  HV  FLIPS");
    txt_print(0, 23, 2, "CELL MASKS: AND-NOT / OR");
    txt_print(0, 26, 0, "IRQ 1:     2:     4:");
    txt_print(0, 27, 0, "P1           P2    SYS");
    txt_print(0, 28, 0, "DSW1          DSW2");
    txt_print(0, 29, 0, "IO         SND");
    txt_print(12, 30, 15, "RASTER SPLIT");
    txt_print(0, 31, 0, "WORK           VBL");
}

static void input_text(uint8_t p1)
{
    static const uint8_t bit[6] = {3, 2, 1, 0, 4, 5};
    static const char sym[6] = {1, 2, 3, 4, 'A', 'B'};
    char s[7];
    for (int i = 0; i < 6; i++) s[i] = (p1 >> bit[i]) & 1 ? sym[i] : '.';
    s[6] = 0;
    txt_print(3, 27, 3, s);
}

static void update_text(uint8_t p1)
{
    txt_bcd(6, 1, 1, bcd_frames, 4);
    txt_dec(21, 1, 1, phase, 2);
    uint16_t r9 = reg9_shadow, mode = (r9 >> 8) & 15;
    txt_hex(5, 2, 1, mode, 1);
    char name[16];
    for (int i = 0; i < 15; i++) name[i] = prio_names[mode * 15 + i];
    name[15] = 0;
    txt_print(7, 2, prio_orders[mode] == 0xfffff ? 4 : 2, name);
    txt_hex(3, 3, 1, r9 & 0x1f, 2);
    txt_hex(10, 3, 1, reg10_shadow, 4);
    txt_hex(20, 3, 1, reg11_shadow, 1);
    txt_hex(27, 3, 1, reg12_shadow & 1, 1);
    txt_dec(9, 4, 1, jobs_ok, 6);
    txt_dec(20, 4, jobs_bad ? 4 : 3, jobs_bad, 6);
    txt_dec(9, 5, 1, selftest_rounds, 5);
    txt_dec(20, 5, selftest_failures ? 4 : 3, selftest_failures, 4);
    if (selftest_failures) {
        txt_print(24, 5, 4, "#");
        txt_dec(25, 5, 4, selftest_last_failure, 2);
    }
    txt_hex(6, 26, 1, irq_counts[0], 4);
    txt_hex(13, 26, 1, irq_counts[1], 4);
    txt_hex(20, 26, 1, irq_counts[2], 4);
    input_text(p1);
    txt_hex(10, 27, 1, io_replies[0], 2);
    txt_hex(16, 27, 1, io_replies[1], 2);
    txt_hex(23, 27, 1, io_replies[4], 2);
    txt_bin8(5, 28, 1, io_replies[2]);
    txt_bin8(19, 28, 1, io_replies[3]);
    txt_hex(3, 29, io_replies[5] == 0x000d ? 3 : 4, io_replies[5], 4);
    if (io_timeouts) txt_hex(8, 29, 4, io_timeouts, 2);
    txt_hex(15, 29, 1, sound_reply, 4);
    txt_print(20, 29, 0, ">");
    txt_hex(21, 29, 1, sound_sent, 2);
    txt_hex(5, 31, 8, work_digest, 8);
    txt_hex(19, 31, 1, read_frame(), 8);
}

/* ------------------------------------------------------------- sprites */

static const uint16_t mask_modes[8] = {0x00, 0x08, 0x18, 0x17, 0x0f, 0x04, 0x1c, 0x01};
static const uint8_t ball_graphic[4] = {SPR_BALL, SPR_BALL_M, SPR_BALL_S, SPR_BALL_M};

static void init_sprites(void)
{
    set_template(T_SHIP, ATTR(10, 0, 0), 104, 150, SPR_SHIP);
    for (int k = 0; k < 4; k++) set_template(T_FLIP + k, ATTR(2, k, 0), 8 + k * 24, 168, 'R');
    for (int k = 0; k < 8; k++)
        set_template(T_MASK + k, ATTR(7, 0, mask_modes[k]), 4 + k * 27, 192, SPR_QUARTERS);
    for (int k = 0; k < BALLS; k++) {
        ball_x[k] = (int16_t)((8 + k * 8) * 16);
        ball_y[k] = (int16_t)((48 + (k & 7) * 8) * 16);
        ball_vx[k] = (int16_t)((k & 1 ? 1 : -1) * (8 + (k & 7) * 3));
        ball_vy[k] = 0;
        set_template(T_BALL + k, ATTR(k & 15, (k >> 2) & 3, 0), 0, 0, ball_graphic[k & 3]);
    }
    set_template(T_FORMATION, ATTR(4, 0, 0), 112, 100, SPR_SPINNER);
    set_template(T_COMET, ATTR(15, 0, 0), 0, 0, SPR_COMET);
    set_template(T_TEXT, ATTR(3, 0, 0), 56, 56, 0);
    set_template(T_BLAST, ATTR(6, 0, 0), 0, 0, SPR_EXPLOSION);
    set_template(T_PENS, ATTR(0, 0, 0), 200, 168, SPR_PENS);
    for (int k = 0; k < BULLETS; k++) set_template(T_BULLET + k, ATTR(11, 0, 0), 0, 0, SPR_BALL_S);
    set_template(T_EDGE, ATTR(5, 3, 0), 0, 130, SPR_SHIP);
    set_template(T_LOOP_BLAST, ATTR(14, 0, 0), 150, 168, SPR_EXPLOSION);
    ship_dx = 104;
    ship_dy = 150;
    idle_frames = 1000;
}

static void fire(void)
{
    for (int k = 0; k < BULLETS; k++)
        if (!bullet_live[k]) {
            bullet_live[k] = 1;
            bullet_dx[k] = ship_dx;
            bullet_dy[k] = (int16_t)(ship_dy - 12);
            sound_command(SND_SAMPLE + PH1_LASER);
            return;
        }
}

static void blast(void)
{
    blast_timer = 32;
    blast_dx = ship_dx;
    blast_dy = ship_dy;
    sound_command(SND_FM_BOOM);
}

static void move_ship(uint32_t f, uint8_t p1)
{
    if (p1 & 0x3f) idle_frames = 0;
    else if (idle_frames < 1000) idle_frames++;
    if (idle_frames > 120) {
        /* nobody at the controls: fly a figure of eight and fire now and then */
        int tx = 104 + sine_r(f, 90), ty = 140 + sine_r(f * 2, 40);
        ship_dx += (int16_t)(tx > ship_dx ? 1 : tx < ship_dx ? -1 : 0);
        ship_dy += (int16_t)(ty > ship_dy ? 1 : ty < ship_dy ? -1 : 0);
        if ((f & 127) == 32) fire();
        if ((f & 511) == 450) blast();
        return;
    }
    if (p1 & 0x08) ship_dy -= 2;
    if (p1 & 0x04) ship_dy += 2;
    if (p1 & 0x02) ship_dx -= 2;
    if (p1 & 0x01) ship_dx += 2;
    if (ship_dx < 0) ship_dx = 0;
    if (ship_dx > 208) ship_dx = 208;
    if (ship_dy < 40) ship_dy = 40;
    if (ship_dy > 224) ship_dy = 224;
    uint8_t pressed = p1 & ~last_p1;
    if (pressed & 0x10) fire();
    if (pressed & 0x20) blast();
}

static void move_balls(void)
{
    for (int k = 0; k < BALLS; k++) {
        ball_vy[k] += 3;
        ball_x[k] += ball_vx[k];
        ball_y[k] += ball_vy[k];
        if (ball_x[k] < 0) { ball_x[k] = 0; ball_vx[k] = (int16_t)-ball_vx[k]; }
        if (ball_x[k] > 208 * 16) { ball_x[k] = 208 * 16; ball_vx[k] = (int16_t)-ball_vx[k]; }
        if (ball_y[k] > 150 * 16) {
            ball_y[k] = 150 * 16;
            ball_vy[k] = (int16_t)-(ball_vy[k] - (ball_vy[k] >> 3));
            if (ball_vy[k] > -24) ball_vy[k] = (int16_t)-(56 + (random16() & 63));
        }
        move_template(T_BALL + k, ball_x[k] >> 4, ball_y[k] >> 4);
    }
}

static void build_lists(uint32_t f)
{
    begin_lists();
    add_sprite(T_SHIP, 0, 0, 0);
    if (blast_timer > 0) {
        move_template(T_BLAST, blast_dx, blast_dy);
        add_sprite(T_BLAST, 0, 0, (32 - blast_timer) >> 2);
        blast_timer--;
    }
    for (int k = 0; k < BULLETS; k++)
        if (bullet_live[k]) {
            bullet_dy[k] -= 4;
            if (bullet_dy[k] < 24) bullet_live[k] = 0;
            move_template(T_BULLET + k, bullet_dx[k], bullet_dy[k]);
            add_sprite(T_BULLET + k, 0, 0, 0);
        }
    /* sprite text: one template, one entry per letter */
    static const char word[] = "SPRITES";
    for (int i = 0; word[i]; i++) add_sprite(T_TEXT, i * 16, sine_r(f * 4 + i * 24, 6), word[i]);
    move_template(T_COMET, 104 + sine_r(f * 3, 124), 110 + sine_r(f * 2 + 64, 60));
    add_sprite(T_COMET, 0, 0, 0);
    for (int k = 0; k < BALLS; k++) add_sprite(T_BALL + k, 0, 0, 0);
    /* twelve entries around one template */
    move_template(T_FORMATION, 104 + sine_r(f, 40), 100 + sine_r(f + 64, 20));
    for (int i = 0; i < 12; i++) {
        int a = f + i * 21;
        add_sprite(T_FORMATION, sine_r(a + 64, 40), sine_r(a, 40), ((f >> 2) + i) & 7);
    }
    for (int k = 0; k < 4; k++) add_sprite(T_FLIP + k, 0, 0, 0);
    for (int k = 0; k < 8; k++) add_sprite(T_MASK + k, 0, 0, 0);
    add_sprite(T_LOOP_BLAST, 0, 0, (f >> 3) & 7);
    TEMPLATES[T_PENS * 8 + 4] = (uint16_t)((f >> 5) & 15);
    add_sprite(T_PENS, 0, 0, 0);
    /* a ship that runs off one edge and in at the other through negative
       coordinates */
    move_template(T_EDGE, (int)((f * 2) & 511) - 48, 130);
    add_sprite(T_EDGE, 0, 0, 0);
    end_lists();
}

/* --------------------------------------------------------------- entry */

void scene_init(void)
{
    fill_layer0();
    fill_layer1();
    fill_layer2();
    static_text();
    init_sprites();
    for (int j = 0; j < 4; j++) list_low[j] = 256;
}

void scene_frame(void)
{
    uint32_t f = frame_count;
    uint8_t p1 = (uint8_t)~io_replies[0];
    uint8_t sys = (uint8_t)~io_replies[4];

    move_ship(f, p1);
    move_template(T_SHIP, ship_dx, ship_dy);
    move_balls();
    build_lists(f);

    uint8_t sys_pressed = sys & ~last_sys;
    if (sys_pressed & 0x40) sound_command(SND_SAMPLE + PH1_COIN);
    if (sys_pressed & 0x01) sound_command(SND_SAMPLE + PH1_VOICE);
    if ((f & 255) == 128) sound_command(SND_SAMPLE + PH1_BELL);
    if ((f & 511) == 300) sound_command(SND_FM_ZAP);
    if ((f & 1023) == 700) sound_command(SND_SAMPLE + PH1_EMPTY);
    last_p1 = p1;
    last_sys = sys;

    update_text(p1);
}
