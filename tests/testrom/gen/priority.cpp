// The priority PROM: sixteen modes, each giving for every set of present
// inputs (tile layers 0-2, sprites) which one shows, once for sprites without
// the priority bit and once for sprites with it. Most modes come from a chosen
// stacking order; three are deliberately unusual: one where only layer 0 ever
// shows, and two that give no consistent order (a cycle, and two tables that
// disagree about the layers), which the board replaces by its fixed order.
#include <cstdio>
#include <cstdlib>

#include "gen.h"

namespace {

enum Kind { ordered, only_layer0, cyclic, disagree };

struct Mode {
    Kind kind;
    int layers[3];   // tile layers bottom to top
    int below0;      // tile layers below sprites without the priority bit
    int below1;      // tile layers below sprites with it
};

const Mode modes[16] = {
    {ordered, {0, 1, 2}, 2, 3}, {ordered, {0, 1, 2}, 1, 2}, {ordered, {0, 1, 2}, 1, 1},
    {ordered, {0, 1, 2}, 3, 3}, {ordered, {1, 0, 2}, 2, 3}, {ordered, {2, 0, 1}, 2, 3},
    {ordered, {0, 1, 2}, 0, 0}, {ordered, {0, 2, 1}, 2, 3}, {only_layer0, {0, 1, 2}, 0, 0},
    {ordered, {2, 1, 0}, 3, 3}, {ordered, {1, 2, 0}, 1, 3}, {cyclic, {0, 1, 2}, 0, 0},
    {ordered, {1, 0, 2}, 1, 2}, {disagree, {0, 1, 2}, 3, 3}, {ordered, {0, 1, 2}, 2, 2},
    {ordered, {0, 2, 1}, 3, 0},
};

// Inputs 0-2 are the tile layers, input 3 the sprites; the top-most present
// input of `set` in a bottom-to-top list of the four.
int topmost(const int order[4], int set)
{
    for (int i = 3; i >= 0; i--)
        if (set & (1 << order[i])) return order[i];
    return 0;
}

void table_order(const int layers[3], int below, int out[4])
{
    int n = 0;
    for (int i = 0; i <= 3; i++) {
        if (i == below) out[n++] = 3;
        if (i < 3) out[n++] = layers[i];
    }
}

// The stacking order the board should end up with, built directly from the
// two tables' orders (bottom slot in bits 16-19).
uint32_t intended_order(const Mode& m)
{
    if (m.kind == only_layer0) return 0x0ffff;
    if (m.kind != ordered) return 0xfffff;
    uint32_t r = 0;
    for (int i = 0; i <= 3; i++) {
        if (m.below0 == i && m.below1 == i) r = (r << 8) | 0x43;
        else if (m.below0 == i) r = (r << 4) | 3;
        else if (m.below1 == i) r = (r << 4) | 4;
        if (i < 3) r = (r << 4) | (uint32_t)m.layers[i];
    }
    return r;
}

const char* slot_name(int s)
{
    static const char* names[5] = {"L0", "L1", "L2", "SP", "PR"};
    return s < 5 ? names[s] : "--";
}

} // namespace

uint32_t derive_priority_order(const Bytes& prom, int mode)
{
    auto at = [&](int s, int k) { return (int)prom[mode * 32 + s * 2 + k]; };
    uint32_t chain[2];
    for (int k = 0; k < 2; k++) {
        uint32_t c = 0xfffff;
        int s = 15;
        for (;;) {
            int w = at(s, k) & 3, e = 0;
            for (int l = 0; l < 16; l++) {
                int t = s & l;
                if (t == 0) continue;
                int p = at(t, k);
                if (t & (1 << w)) {
                    if (p != w) e |= 1;
                } else {
                    e |= p == w ? 2 : 4;
                }
            }
            c = ((c << 4) | (uint32_t)w) & 0xfffff;
            s &= ~(1 << w);
            if ((e & 1) || ((e & 2) && (e & 4))) { c = 0xfffff; break; }
            if (e == 2 || s == 0) break;
        }
        chain[k] = c;
    }
    uint32_t r = 0xfffff;
    int n = 5;
    while (n > 0) {
        uint32_t x0 = chain[0] & 15, x1 = chain[1] & 15;
        if (x0 == 3 && x1 == 3) { r = (r << 8) | 0x43; n -= 2; chain[0] >>= 4; chain[1] >>= 4; }
        else if (x0 == 3) { r = (r << 4) | 3; n -= 1; chain[0] >>= 4; }
        else if (x1 == 3) { r = (r << 4) | 4; n -= 1; chain[1] >>= 4; }
        else if (x0 == x1) { r = (r << 4) | x0; n -= 1; chain[0] >>= 4; chain[1] >>= 4; }
        else { r = 0xfffff; break; }
    }
    return r & 0xfffff;
}

Bytes make_priority_prom(AsmText& text)
{
    Bytes prom(512, 0);
    for (int m = 0; m < 16; m++) {
        const Mode& md = modes[m];
        for (int k = 0; k < 2; k++) {
            int order[4];
            table_order(md.layers, k ? md.below1 : md.below0, order);
            for (int s = 1; s < 16; s++) {
                int v = topmost(order, s);
                if (md.kind == only_layer0) v = 0;
                if (md.kind == cyclic && (s & 8) == 0) {
                    // layer 0 beats 1, 1 beats 2, 2 beats 0
                    int three = s & 7;
                    v = three == 7 ? 0 : (three & 1) && (three & 2) ? 0 : (three & 2) && (three & 4) ? 1
                      : (three & 4) && (three & 1) ? 2 : topmost(order, s);
                }
                if (md.kind == disagree && k == 1) {
                    static const int swapped[4] = {1, 0, 2, 3};
                    v = topmost(swapped, s);
                }
                prom[m * 32 + s * 2 + k] = (uint8_t)v;
            }
        }
    }

    // What each mode should look like, and a check that the board's
    // derivation agrees with the intent.
    std::vector<uint32_t> orders;
    text.line("| Stacking order of each priority mode, bottom slot in bits 16-19.");
    for (int m = 0; m < 16; m++) {
        uint32_t want = intended_order(modes[m]);
        uint32_t got = derive_priority_order(prom, m);
        if (got != want) {
            std::fprintf(stderr, "priority mode %d derives %05x, wanted %05x\n", m, got, want);
            std::exit(1);
        }
        orders.push_back(got);
    }
    text.longs("prio_orders", orders);
    text.line("| Names of the slots of each mode as shown on screen (15 characters each).");
    text.line("prio_names:");
    for (int m = 0; m < 16; m++) {
        uint32_t o = orders[m] == 0xfffff ? 0x04132 : orders[m];
        std::string s;
        for (int i = 4; i >= 0; i--) {
            s += slot_name((int)((o >> (i * 4)) & 15));
            if (i) s += ' ';
        }
        s += orders[m] == 0xfffff ? "*" : " ";
        char buf[64];
        std::snprintf(buf, sizeof buf, "        .ascii  \"%s\"", s.c_str());
        text.line(buf);
    }
    return prom;
}
