// Tile and sprite graphics and the palette of the test ROM.
//
// The board's picture is shown turned a quarter turn clockwise, so every
// image here is drawn upright in display orientation and then rotated into
// the board's own orientation: display pixel (x, y) of a cell of size n lands
// on board pixel (column y, row n - 1 - x).
#include <cmath>
#include <cstring>

#include "font.h"
#include "gen.h"

namespace {

constexpr int transparent = 15;

struct Cell8 { uint8_t p[8][8]; };      // [row][column], board orientation
struct Img16 { uint8_t p[16][16]; };    // [y][x], display orientation

Img16 blank16(int pen) { Img16 im; std::memset(im.p, pen, sizeof im.p); return im; }

// Stores an 8 x 8 cell in the 4-bit planar-free format of the tile ROMs:
// four bytes per row, the left pixel of each pair in the high nibble.
void put_cell(Bytes& rom, size_t cell, const Cell8& c)
{
    size_t base = cell * 32;
    for (int r = 0; r < 8; r++)
        for (int k = 0; k < 4; k++)
            rom[base + r * 4 + k] = (uint8_t)((c.p[r][2 * k] << 4) | (c.p[r][2 * k + 1] & 15));
}

// A display-oriented 8 x 8 image as a board cell.
Cell8 rotate8(const uint8_t d[8][8])
{
    Cell8 c;
    for (int r = 0; r < 8; r++)
        for (int col = 0; col < 8; col++) c.p[r][col] = d[col][7 - r];
    return c;
}

// A display-oriented 16 x 16 image as four board cells in the order top-left,
// bottom-left, top-right, bottom-right (the order of both tiles and sprites).
void put_16(Bytes& rom, size_t first_cell, const Img16& d)
{
    uint8_t f[16][16];
    for (int r = 0; r < 16; r++)
        for (int col = 0; col < 16; col++) f[r][col] = d.p[col][15 - r];
    for (int q = 0; q < 4; q++) {
        Cell8 c;
        int r0 = (q & 1) * 8, c0 = (q >> 1) * 8;
        for (int r = 0; r < 8; r++)
            for (int col = 0; col < 8; col++) c.p[r][col] = f[r0 + r][c0 + col];
        put_cell(rom, first_cell + q, c);
    }
}

// Character glyph in an 8 x 8 display cell with a one-pixel shadow; a
// negative bg gives a background of pen 0 on every other pixel.
void glyph8(uint8_t d[8][8], int ch, int fg, int shadow, int bg)
{
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) d[y][x] = (uint8_t)(bg >= 0 ? bg : ((x ^ y) & 1) ? 0 : transparent);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 5; x++)
            if (font_pixel(ch, x, y)) {
                if (x + 1 < 8 && y + 1 < 8 && !font_pixel(ch, x + 1, y + 1)) d[y + 1][x + 1] = (uint8_t)shadow;
            }
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 5; x++)
            if (font_pixel(ch, x, y)) d[y][x] = (uint8_t)fg;
}

// Character glyph doubled into a 16 x 16 display image. fg(y) gives the pen
// of the glyph's pixels on display row y (for vertical gradients).
template <typename Fg>
Img16 glyph16(int ch, Fg fg, int shadow, int bg)
{
    Img16 im = blank16(bg);
    auto set = [&](int x, int y) { return font_pixel(ch, x, y); };
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int gx = (x - 3) >> 1, gy = (y - 1) >> 1;
            int sx = (x - 4) >> 1, sy = (y - 2) >> 1;
            bool on = x >= 3 && y >= 1 && set(gx, gy);
            bool sh = x >= 4 && y >= 2 && set(sx, sy);
            if (on) im.p[y][x] = (uint8_t)fg(y);
            else if (sh) im.p[y][x] = (uint8_t)shadow;
        }
    return im;
}

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The board's colour word: 4 high bits of red, green and blue in bits 15-4,
// and the low bit of each in bits 3, 2 and 1.
int colour_word(double r, double g, double b)
{
    int r5 = (int)std::lround(clamp01(r) * 31), g5 = (int)std::lround(clamp01(g) * 31),
        b5 = (int)std::lround(clamp01(b) * 31);
    return ((r5 >> 1) << 12) | ((g5 >> 1) << 8) | ((b5 >> 1) << 4) | ((r5 & 1) << 3) | ((g5 & 1) << 2) |
           ((b5 & 1) << 1);
}

void hsv(double h, double s, double v, double& r, double& g, double& b)
{
    h = std::fmod(h, 360.0);
    if (h < 0) h += 360;
    double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2.0) - 1)), m = v - c;
    double rr = 0, gg = 0, bb = 0;
    switch ((int)(h / 60) % 6) {
    case 0: rr = c; gg = x; break;
    case 1: rr = x; gg = c; break;
    case 2: gg = c; bb = x; break;
    case 3: gg = x; bb = c; break;
    case 4: rr = x; bb = c; break;
    default: rr = c; bb = x; break;
    }
    r = rr + m; g = gg + m; b = bb + m;
}

int hsv_word(double h, double s, double v)
{
    double r, g, b;
    hsv(h, s, v, r, g, b);
    return colour_word(r, g, b);
}

void make_palette(std::vector<int>& pal)
{
    pal.assign(1024, 0);
    // Layer 0: sixteen hue ramps; pen 15 is the dark ground under everything.
    for (int p = 0; p < 16; p++) {
        double h = p * 22.5;
        for (int k = 0; k < 14; k++) pal[p * 16 + k] = hsv_word(h, 0.65 - k * 0.02, 0.12 + k * 0.065);
        pal[p * 16 + 14] = hsv_word(h, 0.15, 1.0);
        pal[p * 16 + 15] = hsv_word(h, 0.7, 0.08);
    }
    // Layer 1: marquee (palette 0, cycled by the program) and shape colours.
    for (int p = 0; p < 16; p++) {
        double h = p * 37.0 + 15;
        int* q = &pal[0x100 + p * 16];
        q[0] = hsv_word(h, 0.5, 0.2);
        q[1] = colour_word(1, 1, 1);
        q[2] = colour_word(0.02, 0.02, 0.06);
        for (int k = 3; k <= 9; k++) q[k] = hsv_word(p == 0 ? 20 + (k - 3) * 45.0 : h, 0.85, 0.55 + (k - 3) * 0.07);
        for (int k = 10; k <= 14; k++) q[k] = hsv_word(h + 180, 0.6, 0.4 + (k - 10) * 0.12);
        q[15] = colour_word(0.15, 0.15, 0.18);
    }
    // Layer 2: text colours in pen 1, black shadow in pen 2, greys and blues
    // for panels, dark navy in pen 15 (seen only when this layer is bottom).
    static const double text_rgb[16][3] = {
        {1, 1, 1},       {1, 0.9, 0.2},  {0.3, 1, 1},     {0.4, 1, 0.4},  {1, 0.35, 0.3}, {1, 0.4, 1},
        {1, 0.6, 0.15},  {0.7, 0.7, 0.7}, {0.55, 0.7, 1}, {1, 0.65, 0.75}, {0.75, 1, 0.3}, {1, 0.8, 0.5},
        {0.6, 0.5, 1},   {0.5, 1, 0.8},  {1, 1, 0.6},     {1, 0.2, 0.2}};
    for (int p = 0; p < 16; p++) {
        int* q = &pal[0x200 + p * 16];
        q[0] = colour_word(0, 0, 0);
        q[1] = colour_word(text_rgb[p][0], text_rgb[p][1], text_rgb[p][2]);
        q[2] = colour_word(0.0, 0.0, 0.04);
        for (int k = 3; k <= 8; k++) q[k] = colour_word(0.1 * (k - 2), 0.1 * (k - 2), 0.12 * (k - 2));
        for (int k = 9; k <= 14; k++) q[k] = hsv_word(210, 0.7, 0.25 + (k - 9) * 0.13);
        q[15] = colour_word(0.04, 0.05, 0.22);
    }
    // Sprites: colours 0-7 and 8-15 are the same hues, the upper eight
    // brighter, so the three-bit colour mode changes little but the look.
    static const double hue[8] = {210, 0, 120, 50, 280, 30, 180, 320};
    for (int c = 0; c < 16; c++) {
        int* q = &pal[0x300 + c * 16];
        double h = hue[c & 7], lift = c >= 8 ? 0.15 : 0.0;
        q[0] = hsv_word(h, 0.8, 0.1);
        for (int k = 1; k <= 8; k++) q[k] = hsv_word(h, 0.9 - k * 0.07, std::min(1.0, 0.2 + k * 0.1 + lift));
        q[9] = colour_word(0, 0, 0);
        q[10] = colour_word(1, 1, 1);
        q[11] = hsv_word(h + 180, 0.8, 0.9);
        q[12] = colour_word(0.3, 0.3, 0.3);
        q[13] = colour_word(0.55, 0.55, 0.55);
        q[14] = colour_word(0.8, 0.8, 0.8);
        q[15] = colour_word(1, 0, 1);
    }
    // Colour index 0 is what the screen starts from when a sprite slot is at
    // the bottom of the stack.
    pal[0] = colour_word(0.05, 0.02, 0.08);
}

// A generic 8 x 8 pattern for cells the programs do not use on purpose, so
// a wrong tile number shows as a pattern rather than as nothing.
Cell8 filler_cell(uint32_t n, bool with_transparency)
{
    Cell8 c;
    int pen = (int)(n % 13) + 1, kind = (int)((n >> 4) & 3);
    for (int r = 0; r < 8; r++)
        for (int col = 0; col < 8; col++) {
            bool on;
            switch (kind) {
            case 0: on = ((r + col) & 3) == 0; break;
            case 1: on = ((r - col) & 3) == 0; break;
            case 2: on = (r & 2) != (col & 2); break;
            default: on = r == 0 || col == 0; break;
            }
            c.p[r][col] = (uint8_t)(on ? pen : with_transparency ? transparent : 1);
        }
    return c;
}

// Background plates for layer 0, drawn in display orientation with pens 0-14.
Img16 background_design(int k)
{
    Img16 im = blank16(6);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int pen = 6;
            double dx = x - 7.5, dy = y - 7.5, rr = std::sqrt(dx * dx + dy * dy);
            switch (k & 15) {
            case 0:  // bevelled plate
                pen = (x == 0 || y == 0) ? 12 : (x == 15 || y == 15) ? 2 : 7;
                if ((x == 3 || x == 12) && (y == 3 || y == 12)) pen = 11;
                break;
            case 1:  // bricks
                pen = (y % 8 == 7) || (((y / 8) & 1 ? x + 8 : x) % 16 == 15) ? 2 : ((y / 8) & 1 ? 8 : 6);
                break;
            case 2: pen = ((x + y) & 7) < 4 ? 5 : 8; break;  // diagonal stripes
            case 3: pen = rr < 7 ? (int)(12 - rr * 1.4) : 3; break;  // bump
            case 4: pen = (std::abs(x - 8) + std::abs(y - 8)) < 7 ? 10 : 4; break;  // diamond
            case 5: pen = (x % 8 == 0 || y % 8 == 0) ? 9 : 1; break;  // grid
            case 6: pen = ((x + y) % 6 == 0 || (x - y + 16) % 6 == 0) ? 8 : 3; break;  // crosshatch
            case 7: pen = ((x * 7 + y * 13) % 29 == 0) ? 14 : 1; break;  // stars
            case 8: pen = (int)(6 + 3 * std::sin((x + 4 * std::sin(y * 0.8)) * 0.8)); break;  // waves
            case 9: pen = ((x / 4) + (y / 4)) & 1 ? 9 : 3; break;  // checker
            case 10: pen = (x == 0 || y == 0) ? 10 : (x == 15 || y == 15) ? 1 : (y < 8 ? 6 : 5); break;
            case 11: pen = rr > 5.5 && rr < 7.5 ? 11 : 2; break;  // ring
            case 12: pen = 2 + (y * 12) / 16; break;  // vertical gradient
            case 13: pen = 2 + (x * 12) / 16; break;  // horizontal gradient
            case 14: pen = (x & 1) ^ (y & 1) ? 4 : 7; break;  // fine dither
            default: pen = (x < 8) == (y < 8) ? 8 : 5; break;  // quarters
            }
            im.p[y][x] = (uint8_t)pen;
        }
    return im;
}

// Shapes for layer 1 with transparent surroundings.
Img16 shape_design(int k)
{
    Img16 im = blank16(transparent);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            double dx = x - 7.5, dy = y - 7.5, rr = std::sqrt(dx * dx + dy * dy);
            int pen = transparent;
            switch (k & 7) {
            case 0: if (rr > 4.5 && rr < 7.5) pen = 3 + (int)((dy + 8) * 6 / 16); break;  // ring
            case 1: if (std::abs(dx) + std::abs(dy) < 8 && std::abs(dx) + std::abs(dy) > 4) pen = 10 + (y & 3); break;
            case 2: {  // star
                double a = std::atan2(dy, dx), lim = 4 + 3.5 * std::fabs(std::cos(a * 2.5));
                if (rr < lim) pen = rr < 2 ? 9 : 6;
                break;
            }
            case 3: if (x == 0 || y == 0 || x == 15 || y == 15) pen = 2; else if (x == 1 || y == 1) pen = 12; break;
            case 4: if (rr < 7.5) pen = rr < 2.5 ? 1 : 4 + (int)(rr / 1.6); break;  // ball
            case 5: if ((x & 3) == 0 && (y & 3) == 0) pen = 13; break;  // sparse dots
            case 6: if (std::abs(x - y) < 2 || std::abs(x + y - 15) < 2) pen = 7; break;  // cross
            default: if (y > 10) pen = 2 + ((x + y) & 1) * 9; break;  // ledge
            }
            im.p[y][x] = (uint8_t)pen;
        }
    return im;
}

Img16 ship_sprite()
{
    static const char* art[16] = {
        ".......99.......", "......9889......", "......9889......", ".....987789.....",
        ".....9877A9.....", "....98777A89....", "...9B877AA8B9...", "..9B98777A89B9..",
        ".9B9987777899B9.", "9BB99877778999B9", "9B9.98877889.9B9", "99..98888889..99",
        "9...9B9999B9...9", "....9B9..9B9....", ".....9....9.....", "................"};
    Img16 im = blank16(transparent);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            char c = art[y][x];
            if (c == '.') continue;
            im.p[y][x] = (uint8_t)(c >= 'A' ? 10 + (c - 'A') : c - '0');
        }
    return im;
}

Img16 ball_sprite(double radius)
{
    Img16 im = blank16(transparent);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            double dx = x - 7.5, dy = y - 7.5, rr = std::sqrt(dx * dx + dy * dy);
            if (rr > radius) continue;
            if (rr > radius - 1.0) { im.p[y][x] = 9; continue; }
            double hx = x - 5.5, hy = y - 5.0, hl = std::sqrt(hx * hx + hy * hy);
            int pen = 8 - (int)(hl * 7 / (radius * 1.6));
            if (hl < 1.2) pen = 10;
            im.p[y][x] = (uint8_t)(pen < 1 ? 1 : pen);
        }
    return im;
}

// Four numbered quarters, so that cell masks (which repeat or select parts
// of a sprite) show which quarter ended up where.
Img16 quarter_sprite()
{
    Img16 im = blank16(transparent);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int q = (y >= 8) * 2 + (x >= 8);
            int pen = 2 + q * 2;
            if (x == 0 || y == 0 || x == 15 || y == 15) pen = 9;
            im.p[y][x] = (uint8_t)pen;
            int gx = (x & 7) - 2, gy = (y & 7) - 1;
            if (gx >= 0 && gy >= 0 && gy < 7 && font_pixel('1' + q, gx, gy)) im.p[y][x] = 10;
        }
    return im;
}

Img16 explosion_sprite(int frame)
{
    Img16 im = blank16(transparent);
    double r = 1.5 + frame * 0.9;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            double dx = x - 7.5, dy = y - 7.5, rr = std::sqrt(dx * dx + dy * dy);
            double a = std::atan2(dy, dx);
            bool spike = std::fabs(std::sin(a * 4 + frame)) > 0.6;
            if (rr < r - 2 && frame < 4) im.p[y][x] = 10;
            else if (rr < r && (spike || rr < r * 0.6)) im.p[y][x] = (uint8_t)(8 - frame);
            else if (rr < r + 1 && spike && frame > 2) im.p[y][x] = 12;
        }
    return im;
}

Img16 spinner_sprite(int frame)
{
    Img16 im = blank16(transparent);
    double a = frame * 3.14159265 / 8, ca = std::cos(a), sa = std::sin(a);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            double dx = x - 7.5, dy = y - 7.5;
            double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
            if (std::fabs(u) < 7.5 && std::fabs(v) < 1.8) im.p[y][x] = (uint8_t)(u > 0 ? 10 : 5);
            else if (dx * dx + dy * dy < 4) im.p[y][x] = 9;
        }
    return im;
}

Img16 comet_sprite()
{
    Img16 im = blank16(transparent);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            double dx = x - 7.5, dy = y - 7.5, rr = std::sqrt(dx * dx + dy * dy);
            if (rr < 2) im.p[y][x] = 10;
            else if (rr < 4) im.p[y][x] = 8;
            else if ((std::fabs(dx) < 0.6 || std::fabs(dy) < 0.6) && rr < 7.5) im.p[y][x] = 6;
        }
    return im;
}

// Bank 1 holds a meshed copy of every bank-0 sprite, so switching the
// sprite bank is plain to see.
Img16 mesh(const Img16& src)
{
    Img16 im = src;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            if (((x + y) & 1) && im.p[y][x] != transparent) im.p[y][x] = 11;
    return im;
}

} // namespace

void make_graphics(GraphicsOut& out, IdList& ids)
{
    out.layer0.assign(524288, 0);
    out.layer1.assign(524288, 0);
    out.layer2.assign(131072, 0);
    out.sprites_lo.assign(524288, 0);
    out.sprites_hi.assign(524288, 0);
    make_palette(out.palette);

    // Layer 2, 8 x 8 mode: the font at its ASCII codes.
    for (int n = 0; n < 4096; n++) put_cell(out.layer2, n, filler_cell(n, true));
    for (int ch = 0; ch < 128; ch++) {
        uint8_t d[8][8];
        glyph8(d, ch, 1, 2, ch == 0 ? transparent : -1);
        put_cell(out.layer2, ch, rotate8(d));
    }
    {
        uint8_t d[8][8];
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) d[y][x] = (uint8_t)(((x ^ y) & 1) ? 2 : transparent);
        put_cell(out.layer2, 128, rotate8(d));  // dithered shade under text
        for (int pen = 0; pen < 16; pen++) {
            std::memset(d, pen, sizeof d);
            put_cell(out.layer2, 130 + pen, rotate8(d));  // solid pens
        }
        for (int k = 0; k < 8; k++) {  // bar pieces: left edge, middle, right edge shades
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) d[y][x] = (uint8_t)(y == 0 ? 8 : y == 7 ? 3 : 9 + ((y + k) % 6));
            put_cell(out.layer2, 146 + k, rotate8(d));
        }
    }
    ids.add("T8_SHADE", 128);
    ids.add("T8_SOLID", 130);
    ids.add("T8_BAR", 146);

    // Layers 0 and 1, 16 x 16 mode: tile t is made of cells 4t to 4t + 3.
    for (uint32_t n = 0; n < 16384; n++) {
        put_cell(out.layer0, n, filler_cell(n * 7, false));
        put_cell(out.layer1, n, filler_cell(n * 5, true));
    }
    for (int ch = 0; ch < 128; ch++) {
        put_16(out.layer0, ch * 4, glyph16(ch, [](int) { return 14; }, transparent, transparent));
        put_16(out.layer1, ch * 4, glyph16(ch, [](int y) { return 3 + y * 7 / 16; }, 2, transparent));
    }
    for (int k = 0; k < 16; k++) put_16(out.layer0, (128 + k) * 4, background_design(k));
    for (int k = 0; k < 8; k++) put_16(out.layer1, (128 + k) * 4, shape_design(k));
    ids.add("T16_DESIGN", 128);
    ids.add("T16_DESIGN_COUNT", 16);
    ids.add("T16_SHAPE", 128);
    ids.add("T16_SHAPE_COUNT", 8);

    // Sprites: bank 0 is sprites 0-4095 (sk_m03), bank 1 is 4096-8191 (sk_m02).
    std::vector<Img16> bank(4096, blank16(transparent));
    for (int n = 256; n < 4096; n++) {
        Img16 im = blank16(transparent);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                if (((x + y + n) % 5) == 0 || x == 0 || y == 0) im.p[y][x] = (uint8_t)(n % 8 + 1);
        bank[n] = im;
    }
    bank[1] = ship_sprite();
    bank[2] = ball_sprite(7.5);
    bank[3] = ball_sprite(5.5);
    bank[4] = ball_sprite(3.6);
    bank[5] = quarter_sprite();
    for (int f = 0; f < 8; f++) bank[8 + f] = explosion_sprite(f);
    for (int f = 0; f < 8; f++) bank[16 + f] = spinner_sprite(f);
    bank[24] = comet_sprite();
    for (int ch = 33; ch < 128; ch++) bank[ch] = glyph16(ch, [](int y) { return 3 + y * 5 / 16; }, 9, transparent);
    for (int n = 128; n < 144; n++) {  // pen test: stripes of every pen
        Img16 im = blank16(transparent);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) im.p[y][x] = (uint8_t)(y < 15 ? y : transparent);
        bank[n] = im;
    }
    ids.add("SPR_SHIP", 1);
    ids.add("SPR_BALL", 2);
    ids.add("SPR_BALL_M", 3);
    ids.add("SPR_BALL_S", 4);
    ids.add("SPR_QUARTERS", 5);
    ids.add("SPR_EXPLOSION", 8);
    ids.add("SPR_SPINNER", 16);
    ids.add("SPR_COMET", 24);
    ids.add("SPR_PENS", 128);
    for (int n = 0; n < 4096; n++) {
        put_16(out.sprites_lo, (size_t)n * 4, bank[n]);
        put_16(out.sprites_hi, (size_t)n * 4, mesh(bank[n]));
    }
}
