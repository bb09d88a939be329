#include "departures.h"

// Families add their rules here as they land; each rule is commented with the
// reason the interpreter departs from the chip.
namespace {

// ---- shifts and rotates ------------------------------------------------------

// Register forms only (size field not 3).
void shift_departures(const std::string& family, uint16_t opcode, const CaseState& initial, Expectation& e) {
    if ((opcode & 0xc0) == 0xc0) return;
    const int width = family.ends_with(".b") ? 8 : family.ends_with(".w") ? 16 : 32;
    const uint32_t ones = width == 32 ? 0xffffffffu : (1u << width) - 1;
    const int y = opcode & 7;
    const uint32_t count = (opcode & 0x20) ? initial.d[(opcode >> 9) & 7] & 63 : (((opcode >> 9) - 1) & 7) + 1;
    const uint32_t v = initial.d[y] & ones;

    // ASR by a register count above the width: the chip's record clears X and
    // C for a negative operand; the interpreter keeps shifting the sign bit
    // out, so X = C = the sign, as for a count equal to the width.
    if (family.starts_with("ASR.") && count > uint32_t(width) && (v >> (width - 1)))
        e.expected.sr |= 0x11;

    // One ASL.B record changes all of the destination register, which no
    // byte operation can do: the damaged value is replaced by the shift's result.
    if (family == "ASL.b" && (e.expected.d[y] & ~ones) != (initial.d[y] & ~ones))
        e.expected.d[y] = (initial.d[y] & ~ones) | ((count < 8 ? v << count : 0) & ones);
}

// ---- multiply/divide, CHK and decimal families -----------------------------

// The case's initial machine, read the way the instruction reads it.
struct Initial {
    const CaseState& s;
    uint8_t (*read)(uint32_t);

    uint32_t a(int n) const { return n < 7 ? s.a[n] : (s.sr & 0x2000) ? s.ssp : s.usp; }
    uint32_t reg(int n) const { return n < 8 ? s.d[n] : a(n - 8); }
    uint32_t word(uint32_t addr) const { return uint32_t(read(addr & 0xffffff)) << 8 | read((addr + 1) & 0xffffff); }
    bool x() const { return (s.sr >> 4) & 1; }
};

uint32_t sext16(uint32_t v) { return uint32_t(int32_t(int16_t(v))); }
uint32_t sext8(uint32_t v) { return uint32_t(int32_t(int8_t(v))); }

// Address of the memory operand named by opcode bits 5-0, with its extension
// words at `ext` (just after the opcode word); bytes through A7 step by 2.
uint32_t operand_address(const Initial& in, uint16_t opcode, int size, uint32_t ext) {
    const int mode = (opcode >> 3) & 7, r = opcode & 7;
    const uint32_t step = (size == 1 && r == 7) ? 2 : uint32_t(size);
    auto indexed = [&](uint32_t base) {
        const uint32_t w = in.word(ext);
        const uint32_t x = in.reg(int(w >> 12));
        return base + sext8(w) + ((w & 0x800) ? x : sext16(x));
    };
    switch (mode) {
    case 2: case 3: return in.a(r);
    case 4: return in.a(r) - step;
    case 5: return in.a(r) + sext16(in.word(ext));
    case 6: return indexed(in.a(r));
    default:
        switch (r) {
        case 0: return sext16(in.word(ext));
        case 1: return in.word(ext) << 16 | in.word(ext + 2);
        case 2: return ext + sext16(in.word(ext));
        default: return indexed(ext);
        }
    }
}

// The source word of MULx/DIVx/CHK (opcode bits 5-0).
uint32_t source_word(const Initial& in, uint16_t opcode) {
    const int mode = (opcode >> 3) & 7, r = opcode & 7;
    const uint32_t ext = in.s.pc + 2;
    if (mode == 0) return in.s.d[r] & 0xffff;
    if (mode == 7 && r == 4) return in.word(ext);
    return in.word(operand_address(in, opcode, 2, ext));
}

// The low byte of the exception frame's stacked status register.
uint32_t stacked_ccr_address(const CaseState& chip) { return (chip.ssp + 1) & 0xffffff; }

void set_ccr(Expectation& e, uint32_t ccr) { e.expected.sr = (e.expected.sr & ~0x1fu) | ccr; }

// DIVU/DIVS: by zero the interpreter leaves every flag as it was (the chip
// changes some), also in the status register it stacks; an overflowing
// quotient sets V and keeps X, N, Z and C (the chip changes N and Z); DIVS of
// 0x80000000 by -1 is a quotient of 0, not an overflow.
void divide_departures(bool is_signed, uint16_t opcode, const Initial& in, Expectation& e) {
    const uint32_t d = source_word(in, opcode);
    const int n = (opcode >> 9) & 7;
    const uint32_t dn = in.s.d[n];
    const uint32_t kept = in.s.sr & 0x1d;
    if (d == 0) {
        set_ccr(e, in.s.sr & 0x1f);
        e.fix_byte(stacked_ccr_address(e.expected), uint8_t(in.s.sr & 0xff));
        return;
    }
    bool overflow;
    if (!is_signed) {
        overflow = dn / d > 0xffff;
    } else if (dn == 0x80000000u) {
        if (d == 0xffff) {
            e.expected.d[n] = 0;
            set_ccr(e, (in.s.sr & 0x10) | 0x04);
            return;
        }
        overflow = true;
    } else {
        const int32_t q = int32_t(dn) / int32_t(sext16(d));
        overflow = q != int32_t(int16_t(q));
    }
    if (overflow) {
        e.expected.d[n] = dn;
        set_ccr(e, kept | 0x02);
    }
}

// CHK: the interpreter clears V and C and sets Z from the low word of Dn (the
// chip leaves them undefined); N changes only when it traps. The trap's
// stacked status register carries the same flags.
void chk_departures(uint16_t opcode, const Initial& in, Expectation& e) {
    const int32_t bound = int16_t(source_word(in, opcode));
    const int32_t x = int16_t(in.s.d[(opcode >> 9) & 7]);
    const bool traps = x < 0 || x > bound;
    const uint32_t n = traps ? (x < 0 ? 0x08 : 0) : (in.s.sr & 0x08);
    const uint32_t ccr = (in.s.sr & 0x10) | n | (x == 0 ? 0x04 : 0);
    set_ccr(e, ccr);
    if (traps) e.fix_byte(stacked_ccr_address(e.expected), uint8_t(ccr));
}

bool valid_bcd(uint32_t b) { return (b & 15) <= 9 && (b >> 4) <= 9; }

// Where a decimal instruction's destination byte lives.
struct DecimalDestination {
    bool in_register;
    int reg;
    uint32_t addr;
};

// Expects the interpreter's decimal result: its N and V (which the
// architecture leaves undefined) always, and for operands with a digit above
// 9 also its own digit correction (result byte, X, C and Z), which differs
// from the chip's there. For valid decimal operands the chip's result and
// X, C, Z stand.
void expect_decimal(const Initial& in, Expectation& e, const DecimalDestination& dst, bool valid, uint32_t result,
                    bool carry, bool n, bool v) {
    uint32_t ccr = (e.expected.sr & 0x15) | (n ? 0x08 : 0) | (v ? 0x02 : 0);
    if (!valid) {
        const bool z = (in.s.sr & 0x04) && (result & 0xff) == 0;
        ccr = (carry ? 0x11 : 0) | (n ? 0x08 : 0) | (z ? 0x04 : 0) | (v ? 0x02 : 0);
        if (dst.in_register) e.expected.d[dst.reg] = (in.s.d[dst.reg] & ~0xffu) | (result & 0xff);
        else e.fix_byte(dst.addr, uint8_t(result));
    }
    set_ccr(e, ccr);
}

void abcd_sbcd_departures(bool subtract, uint16_t opcode, const Initial& in, Expectation& e) {
    const int y = opcode & 7, x = (opcode >> 9) & 7;
    uint32_t s, d;
    DecimalDestination dst{true, x, 0};
    if (opcode & 8) {
        const uint32_t sa = in.a(y) - (y == 7 ? 2 : 1);
        dst = {false, 0, ((x == y ? sa : in.a(x)) - (x == 7 ? 2 : 1)) & 0xffffff};
        s = in.read(sa & 0xffffff);
        d = in.read(dst.addr);
    } else {
        s = in.s.d[y] & 0xff;
        d = in.s.d[x] & 0xff;
    }
    uint32_t lo0, r;
    bool carry;
    if (!subtract) {
        lo0 = (s & 15) + (d & 15) + in.x();
        r = (lo0 > 9 ? lo0 + 6 : lo0) + (s & 0xf0) + (d & 0xf0);
        carry = r > 0x99;
        if (carry) r -= 0xa0;
    } else {
        lo0 = (d & 15) - (s & 15) - in.x();
        r = (d & 0xf0) - (s & 0xf0) + (lo0 > 9 ? lo0 - 6 : lo0);
        carry = r > 0x99;
        if (carry) r += 0xa0;
        r &= 0xff;
    }
    expect_decimal(in, e, dst, valid_bcd(s) && valid_bcd(d), r, carry, r & 0x80, ~lo0 & r & 0x80);
}

// NBCD also has a zero case of its own: when d + X is 0 modulo 256 nothing is
// written (the chip writes its own byte), X, C and V are clear, N is set and
// Z is kept.
void nbcd_departures(uint16_t opcode, const Initial& in, Expectation& e) {
    const int mode = (opcode >> 3) & 7, reg = opcode & 7;
    const DecimalDestination dst{mode == 0, reg,
                                 mode == 0 ? 0 : operand_address(in, opcode, 1, in.s.pc + 2) & 0xffffff};
    const uint32_t d = dst.in_register ? in.s.d[reg] & 0xff : in.read(dst.addr);
    const uint32_t r = (0x9a - d - in.x()) & 0xff;
    if (r == 0x9a) {
        set_ccr(e, (in.s.sr & 0x04) | 0x08);
        if (dst.in_register) e.expected.d[reg] = in.s.d[reg];
        else e.fix_byte(dst.addr, uint8_t(d));
        return;
    }
    const bool fix = (r & 15) == 10;
    const uint32_t r2 = fix ? ((r & 0xf0) + 0x10) & 0xff : r;
    expect_decimal(in, e, dst, valid_bcd(d), r2, true, r2 & 0x80, fix && (~r & r2 & 0x80));
}

}  // namespace

void apply_departures(const std::string& family, uint16_t opcode, const CaseState& initial,
                      uint8_t (*read_initial)(uint32_t), Expectation& e) {
    const Initial in{initial, read_initial};
    if (family == "DIVU" || family == "DIVS") divide_departures(family == "DIVS", opcode, in, e);
    if (family == "CHK") chk_departures(opcode, in, e);
    if (family == "ABCD" || family == "SBCD") abcd_sbcd_departures(family == "SBCD", opcode, in, e);
    if (family == "NBCD") nbcd_departures(opcode, in, e);
    if (family.starts_with("AS") || family.starts_with("LS") || family.starts_with("RO"))
        shift_departures(family, opcode, initial, e);
}
