/* The interpreter benchmark's workload: ordinary integer C of the kind a game
 * program runs (sorting, checksums, number formatting, small matrix maths, a
 * bytecode loop, list walking, bit twiddling), compiled for the 68000.
 *
 * The same file is compiled for the host, where the benchmark calls
 * workload_pass() directly to know the checksum every pass must produce.
 * Only 16 x 16 multiplies and 32 / 16 divides appear (the 68000's own MULU,
 * MULS, DIVU, DIVS), so the 68000 build needs no helper library. */
#include <stdint.h>

/* Declared with external linkage so the host benchmark can call it directly; the definition comes
   near the end, after the seven parts it folds together. */
uint32_t workload_pass(uint32_t seed);

/* ---- arithmetic the 68000 does in one instruction ------------------------ */

static inline uint32_t mulu16(uint16_t a, uint16_t b) { return (uint32_t)a * b; }
/* Both operands are widened before the multiply, so for example -2048 * 2047 gives -4192256 with
   its sign, the full product MULS yields. */
static inline int32_t muls16(int16_t a, int16_t b) { return (int32_t)a * b; }

/* n / d and n % d where the quotient fits 16 bits. */
static inline uint16_t divu16(uint32_t n, uint16_t d, uint16_t* rem) {
#ifdef __m68k__
    uint32_t r = n;
    /* The "+d" constraint keeps n in a data register that the instruction overwrites, and "cc" is
       listed because DIVU sets the condition codes. */
    __asm__("divu.w %1,%0" : "+d"(r) : "dmi"(d) : "cc");
    *rem = (uint16_t)(r >> 16);
    return (uint16_t)r;
#else
    *rem = (uint16_t)(n % d);
    /* Gives the same pair as DIVU whenever the quotient fits 16 bits, which every caller arranges. */
    return (uint16_t)(n / d);
#endif
}

static inline int16_t divs16(int32_t n, int16_t d) {
#ifdef __m68k__
    int32_t r = n;
    /* DIVS.W puts the signed quotient in the low word; the remainder in the high word is discarded
       by the cast below. */
    __asm__("divs.w %1,%0" : "+d"(r) : "dmi"(d) : "cc");
    return (int16_t)r;
#else
    /* C division truncates toward zero, as DIVS does, so -7 / 2 gives -3 on both builds. */
    return (int16_t)(n / d);
#endif
}

/* Callers pass n from 1 to 11; n = 0 would shift by 32, which C leaves undefined. */
static inline uint32_t rotl(uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }

/* ---- pseudo-random numbers ----------------------------------------------- */

static uint16_t rng;

static uint16_t rnd(void) {
    /* The cast keeps the low 16 bits of product plus 13849, a linear congruential step modulo
       65536, so host and 68000 builds draw the same sequence from the same seed. */
    rng = (uint16_t)(mulu16(rng, 25173) + 13849);
    return rng;
}

/* ---- 1: shell sort of signed words ---------------------------------------- */

#define SORT_N 160
static int16_t sort_data[SORT_N];

static uint32_t sort_part(void) {
    for (int i = 0; i < SORT_N; ++i) sort_data[i] = (int16_t)rnd();
    /* The gaps shrink to 1, and the last pass is a plain insertion sort, so the array ends fully
       sorted whatever the earlier gaps did. */
    static const uint8_t gaps[] = {57, 23, 10, 4, 1};
    for (unsigned g = 0; g < sizeof gaps; ++g) {
        const int gap = gaps[g];
        for (int i = gap; i < SORT_N; ++i) {
            const int16_t v = sort_data[i];
            int j = i;
            /* j >= gap is tested first, so sort_data[j - gap] is never read below index 0. */
            while (j >= gap && sort_data[j - gap] > v) {
                sort_data[j] = sort_data[j - gap];
                j -= gap;
            }
            sort_data[j] = v;
        }
    }
    uint32_t sum = 0;
    /* Values are folded in index order, so the checksum depends on the order being right and not
       only on which values are present. */
    for (int i = 0; i < SORT_N; ++i) sum = rotl(sum, 3) ^ (uint16_t)sort_data[i];
    return sum;
}

/* ---- 2: bitwise CRC-32 ------------------------------------------------------ */

#define CRC_N 384
static uint8_t crc_data[CRC_N];

static uint32_t crc_part(void) {
    /* rnd() >> 5 leaves 11 bits and the cast keeps the low 8, so each byte is bits 5 to 12 of the
       generator state. */
    for (int i = 0; i < CRC_N; ++i) crc_data[i] = (uint8_t)(rnd() >> 5);
    uint32_t crc = 0xffffffffu;
    for (int i = 0; i < CRC_N; ++i) {
        crc ^= crc_data[i];
        /* 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, which applies the
           polynomial without a branch. */
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

/* ---- 3: number formatting and string handling ------------------------------ */

static char text[16][12];

/* Digits are produced least significant first into digits and copied out reversed; out needs room
   for up to ten digits plus the terminator, and the return value excludes the terminator. */
static int format_decimal(char* out, uint32_t v) {
    char digits[12];
    int n = 0;
    do {
        uint16_t rem;
        /* Two steps keep each quotient within 16 bits. */
        const uint16_t high = divu16(v >> 16, 10, &rem);
        /* Since rem is below 10, this dividend is below 10 x 65536 and its quotient fits 16 bits;
           for v = 100000 the high step gives 0 remainder 1, this step divides 100000 to 10000
           remainder 0, and v becomes 10000. */
        const uint16_t low = divu16(((uint32_t)rem << 16) | (v & 0xffff), 10, &rem);
        digits[n++] = (char)('0' + rem);
        v = ((uint32_t)high << 16) | low;
    } while (v != 0);
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = 0;
    return n;
}

static int compare_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    /* Bytes are compared unsigned, like strcmp; callers use only the sign. */
    return (uint8_t)*a - (uint8_t)*b;
}

static uint32_t text_part(void) {
    uint32_t sum = 0;
    for (int i = 0; i < 16; ++i) {
        const uint32_t v = ((uint32_t)rnd() << 16) | rnd();
        /* Shifting by i & 7 shortens some numbers, so strings of different lengths get compared. */
        sum += (uint32_t)format_decimal(text[i], v >> (i & 7));
    }
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            const int c = compare_text(text[i], text[j]);
            /* Mapping the result to 1, 2 or 3 makes the checksum depend only on the ordering, not
               on the byte difference. */
            sum = rotl(sum, 1) + (uint32_t)(c < 0 ? 1 : c > 0 ? 2 : 3);
        }
    for (int i = 0; i < 16; ++i)
        for (const char* p = text[i]; *p; ++p) sum = rotl(sum, 5) ^ (uint8_t)*p;
    return sum;
}

/* ---- 4: fixed-point matrix maths ------------------------------------------ */

#define MAT_N 6
static int16_t mat_a[MAT_N][MAT_N], mat_b[MAT_N][MAT_N], mat_c[MAT_N][MAT_N];

static uint32_t matrix_part(void) {
    for (int i = 0; i < MAT_N; ++i)
        for (int j = 0; j < MAT_N; ++j) {
            /* rnd() >> 4 is 0 to 4095, so entries run from -2048 to 2047. */
            mat_a[i][j] = (int16_t)(rnd() >> 4) - 2048;
            mat_b[i][j] = (int16_t)(rnd() >> 4) - 2048;
        }
    for (int i = 0; i < MAT_N; ++i)
        for (int j = 0; j < MAT_N; ++j) {
            int32_t acc = 0;
            /* Each product is at most 2048 x 2048 = 4194304 in size, and six of them stay well
               inside 32 bits. */
            for (int k = 0; k < MAT_N; ++k) acc += muls16(mat_a[i][k], mat_b[k][j]);
            /* acc >> 8 is at most 98304 in size, and dividing by 97 gives about 1013, within the
               16-bit quotient DIVS needs. */
            mat_c[i][j] = divs16(acc >> 8, 97);
        }
    uint32_t sum = 0;
    for (int i = 0; i < MAT_N; ++i)
        for (int j = 0; j < MAT_N; ++j) sum = rotl(sum, 7) ^ (uint16_t)mat_c[i][j];
    return sum;
}

/* ---- 5: a small bytecode machine --------------------------------------------- */

enum { OP_PUSH, OP_ADD, OP_DUP, OP_SWAP, OP_OVER, OP_ROT, OP_XOR, OP_SHL, OP_SETC, OP_LOOP, OP_HALT };

/* Fibonacci-like mixing of two accumulators: (a, b) -> (b, (a + b) ^ (b << 3)). */
static const uint8_t program[] = {
    OP_PUSH, 1, OP_PUSH, 1, OP_SETC, 90,
    /* 6: */ OP_DUP, OP_ROT, OP_OVER, OP_ADD, OP_SWAP, OP_PUSH, 3, OP_SHL, OP_XOR, OP_LOOP, 6,
    OP_ADD, OP_HALT};

static uint32_t bytecode_part(void) {
    uint32_t stack[16];
    int sp = 0;
    unsigned pc = 0;
    uint32_t counter = 0, steps = 0;
    for (;;) {
        /* Every executed opcode, the final one included, is counted and added into the result. */
        ++steps;
        switch (program[pc++]) {
        case OP_PUSH: stack[sp++] = program[pc++]; break;
        case OP_ADD: --sp; stack[sp - 1] += stack[sp]; break;
        case OP_DUP: stack[sp] = stack[sp - 1]; ++sp; break;
        case OP_SWAP: {
            const uint32_t t = stack[sp - 1];
            stack[sp - 1] = stack[sp - 2];
            stack[sp - 2] = t;
            break;
        }
        case OP_OVER: stack[sp] = stack[sp - 2]; ++sp; break;
        case OP_ROT: {
            const uint32_t t = stack[sp - 3];
            stack[sp - 3] = stack[sp - 2];
            stack[sp - 2] = stack[sp - 1];
            stack[sp - 1] = t;
            break;
        }
        case OP_XOR: --sp; stack[sp - 1] ^= stack[sp]; break;
        case OP_SHL: --sp; stack[sp - 1] <<= (stack[sp] & 31); break;
        case OP_SETC: counter = program[pc++]; break;
        case OP_LOOP: {
            const uint8_t target = program[pc++];
            /* The counter is decremented before the test, so SETC 90 runs the loop body 90 times. */
            if (--counter != 0) pc = target;
            break;
        }
        /* Any opcode not listed, OP_HALT included, ends the run. */
        default: return rotl(stack[sp - 1], 9) + steps;
        }
        /* With sp kept at 14 or below, DUP and OVER write at most stack[14]; leaving the range
           returns a value built from pc, so the checksum differs. */
        if (sp < 1 || sp > 14) return 0xdead0000u + (uint32_t)pc;
    }
}

/* ---- 6: walking a shuffled linked list ------------------------------------------ */

struct node {
    struct node* next;
    uint16_t key;
    int16_t weight;
    uint8_t flags;
};

#define LIST_N 96
static struct node nodes[LIST_N];
static uint8_t order[LIST_N];

static uint32_t list_part(void) {
    for (int i = 0; i < LIST_N; ++i) order[i] = (uint8_t)i;
    /* Shuffles order, taking j as the remainder of rnd() by i + 1; with a divisor of at least 2
       the quotient stays within 16 bits. */
    for (int i = LIST_N - 1; i > 0; --i) {
        uint16_t j;
        divu16(rnd(), (uint16_t)(i + 1), &j);
        const uint8_t t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    for (int i = 0; i < LIST_N; ++i) {
        struct node* n = &nodes[order[i]];
        /* Nodes are linked in shuffled order, so the walk jumps around the array; the last one
           gets a null next, which ends each round. */
        n->next = i + 1 < LIST_N ? &nodes[order[i + 1]] : 0;
        n->key = rnd();
        n->weight = (int16_t)(rnd() & 0x3ff) - 512;
        /* Only bits 0 to 2 can be set, so the round 3 test of bit 3 always fails and that round
           always XORs keys. */
        n->flags = (uint8_t)(n->key & 7);
    }
    uint32_t sum = 0;
    for (int round = 0; round < 4; ++round)
        for (const struct node* n = &nodes[order[0]]; n; n = n->next) {
            /* The weight is sign-extended before adding, so negative weights subtract. */
            if (n->flags & (1u << (round & 3))) sum += (uint32_t)(int32_t)n->weight;
            else sum ^= n->key;
            sum = rotl(sum, 2);
        }
    return sum;
}

/* ---- 7: bit twiddling --------------------------------------------------------- */

static uint32_t bits_part(void) {
    uint32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        const uint32_t v = ((uint32_t)rnd() << 16) | rnd();
        int count = 0;
        for (int b = 0; b < 32; ++b)
            if (v & (1u << b)) ++count;
        uint32_t reversed = 0;
        /* Bit b of v ends at bit 31 - b of reversed. */
        for (int b = 0; b < 32; ++b) reversed = (reversed << 1) | ((v >> b) & 1);
        const uint8_t byte = (uint8_t)v;
        /* Swaps the nibbles of the low byte, so 0x3c becomes 0xc3. */
        const uint8_t swapped = (uint8_t)((byte << 4) | (byte >> 4));
        sum = rotl(sum, 11) ^ reversed ^ (uint32_t)count ^ ((uint32_t)swapped << 8);
    }
    return sum;
}

/* ---- one pass ------------------------------------------------------------------- */

uint32_t workload_pass(uint32_t seed) {
    /* Only the low 16 bits of seed matter: seed 1 starts rng at 8, and seeds 65536 apart give the
       same pass; the parts then draw from rng in this fixed order, so reordering them changes
       every checksum. */
    rng = (uint16_t)(mulu16((uint16_t)seed, 7) + 1);
    uint32_t sum = 0;
    sum = rotl(sum, 5) ^ sort_part();
    sum = rotl(sum, 5) ^ crc_part();
    sum = rotl(sum, 5) ^ text_part();
    sum = rotl(sum, 5) ^ matrix_part();
    sum = rotl(sum, 5) ^ bytecode_part();
    sum = rotl(sum, 5) ^ list_part();
    sum = rotl(sum, 5) ^ bits_part();
    return sum;
}

#ifdef __m68k__
/* Every pass reports its checksum to the benchmark's mailbox. */
#define MAILBOX ((volatile uint32_t*)0xf00000)

void workload_main(void) {
    /* Seeds run 1, 2, 3 and so on, matching the host side, which recomputes the i-th posted
       checksum with seed i + 1; the volatile store makes every pass reach the bus. */
    for (uint32_t seed = 1;; ++seed) *MAILBOX = workload_pass(seed);
}
#endif
