/* Busy work for the test ROM: four kinds of job (sorting, CRC-32, fixed-point
   rotation, division and decimal conversion). Each returns a digest that the
   host computes ahead of time, so a wrong answer on the 68000 shows up on
   screen as a failed job. */
#include "busy.h"

/* 32 / 16 -> 16:16 division. The callers keep the quotient below 65536. */
static uint32_t divu16(uint32_t dividend, uint16_t divisor)
{
#ifdef __m68k__
    uint32_t r = dividend;
    __asm__("divu.w %1,%0" : "+d"(r) : "d"(divisor) : "cc");
    return r; /* remainder in the high word, quotient in the low word */
#else
    return ((dividend % divisor) << 16) | (dividend / divisor);
#endif
}

static uint32_t lfsr32(uint32_t s)
{
    /* Galois form, taps 32, 22, 2, 1. */
    return (s >> 1) ^ ((uint32_t)(-(int32_t)(s & 1)) & 0x80200003u);
}

static uint32_t mix(uint32_t h, uint32_t v)
{
    h ^= v;
    h = (h << 5) + (h >> 27) + 0x9e3779b9u;
    return h;
}

static uint32_t job_sort(uint32_t seed, uint16_t* a)
{
    const int n = 64;
    uint32_t s = seed | 1;
    for (int i = 0; i < n; i++) {
        s = lfsr32(s);
        a[i] = (uint16_t)(s ^ (s >> 16));
    }
    static const int gaps[] = {23, 10, 4, 1};
    for (int g = 0; g < 4; g++) {
        int gap = gaps[g];
        for (int i = gap; i < n; i++) {
            uint16_t v = a[i];
            int j = i;
            while (j >= gap && a[j - gap] > v) {
                a[j] = a[j - gap];
                j -= gap;
            }
            a[j] = v;
        }
    }
    uint32_t h = 0x12345678u;
    int ordered = 1;
    for (int i = 0; i < n; i++) {
        if (i > 0 && a[i - 1] > a[i]) ordered = 0;
        h = mix(h, a[i]);
    }
    return ordered ? h : ~h;
}

static uint32_t job_crc(uint32_t seed, uint8_t* buf)
{
    const int n = 128;
    uint32_t s = seed ^ 0xa5a5a5a5u;
    for (int i = 0; i < n; i++) {
        s = lfsr32(s);
        buf[i] = (uint8_t)(s >> 3);
    }
    uint32_t crc = 0xffffffffu;
    for (int i = 0; i < n; i++) {
        crc ^= buf[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xedb88320u & (uint32_t)(-(int32_t)(crc & 1)));
    }
    return ~crc;
}

static uint32_t job_rotate(uint32_t seed, int16_t* pts)
{
    const int n = 24;
    /* cos and sin of about 7 degrees in 2.14 fixed point */
    const int16_t c = 16262, sn = 1997;
    uint32_t s = seed + 77;
    for (int i = 0; i < n; i++) {
        s = lfsr32(s);
        pts[2 * i] = (int16_t)((int16_t)s >> 3);
        pts[2 * i + 1] = (int16_t)((int16_t)(s >> 16) >> 3);
    }
    uint32_t h = seed;
    for (int step = 0; step < 12; step++) {
        for (int i = 0; i < n; i++) {
            int16_t x = pts[2 * i], y = pts[2 * i + 1];
            int32_t nx = (int32_t)x * c - (int32_t)y * sn;
            int32_t ny = (int32_t)x * sn + (int32_t)y * c;
            pts[2 * i] = (int16_t)(nx >> 14);
            pts[2 * i + 1] = (int16_t)(ny >> 14);
        }
        h = mix(h, (uint16_t)pts[step * 2] | ((uint32_t)(uint16_t)pts[step * 2 + 1] << 16));
    }
    return h;
}

static uint32_t job_divide(uint32_t seed, uint8_t* digits)
{
    uint32_t s = seed * 3 + 11;
    uint32_t h = 0;
    for (int k = 0; k < 16; k++) {
        s = lfsr32(s);
        uint16_t divisor = (uint16_t)((s >> 7) | 0x100);
        uint32_t dividend = (s >> 1) & ((uint32_t)divisor << 15);
        dividend |= s & 0x7fff;
        uint32_t qr = divu16(dividend, divisor);
        h = mix(h, qr);
        /* decimal digits of a 32-bit value by repeated short division */
        uint32_t v = s;
        int nd = 0;
        while (v != 0 && nd < 10) {
            uint32_t hi = divu16(v >> 16, 10);
            uint32_t lo = divu16(((hi >> 16) << 16) | (v & 0xffff), 10);
            v = ((hi & 0xffff) << 16) | (lo & 0xffff);
            digits[nd++] = (uint8_t)(lo >> 16);
        }
        for (int i = 0; i < nd; i++) h = mix(h, digits[i] + (uint32_t)i * 16);
    }
    return h;
}

uint32_t busy_job(uint32_t job, void* scratch)
{
    uint32_t j = job & (BUSY_JOB_COUNT - 1);
    uint32_t seed = 0x2545f491u ^ (j << 9) ^ j;
    switch (j & 3) {
    case 0: return job_sort(seed, (uint16_t*)scratch);
    case 1: return job_crc(seed, (uint8_t*)scratch);
    case 2: return job_rotate(seed, (int16_t*)scratch);
    default: return job_divide(seed, (uint8_t*)scratch);
    }
}
