/*
 * Decodes one 68000 instruction for the translator by looking up the opcode's handler in
 * opcode_dispatch and splitting that handler's name into mnemonic, optional size letter and
 * operand words. The length is the opcode word plus extension bytes counted per operand and per
 * branch displacement. Control-flow mnemonics get flow set and successors listed as static target,
 * then fall-through. All reads are big-endian, and a word past the image end reads as zero.
 */
#include "decode.h"

#include <set>
#include <string_view>
#include <vector>

namespace {

// Splits on every underscore and keeps empty pieces, so "a__b" gives "a", "", "b"; an empty string
// gives one empty piece, so parts[0] always exists.
std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= s.size()) {
        const size_t end = std::min(s.find('_', start), s.size());
        parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// For these, the displacement is an extension word in the 'w' form, otherwise the opcode's low
// byte.
const std::set<std::string_view> kConditionalBranches = {"bhi", "bls", "bcc", "bcs", "bne", "beq", "bvc",
                                                         "bvs", "bpl", "bmi", "bge", "blt", "bgt", "ble"};
// Whose immediate is quick data inside the opcode word.
const std::set<std::string_view> kQuick = {"addq", "subq", "moveq", "trap", "asl", "asr", "lsl",
                                           "lsr",  "rol",  "ror",   "roxl", "roxr"};
// Their immediate bit number takes one extension word whatever the size letter.
const std::set<std::string_view> kBitOps = {"btst", "bchg", "bclr", "bset"};


// Extension bytes of one operand word of a handler name.
uint32_t operand_bytes(std::string_view mnemonic, char size, std::string_view operand) {
    // Address-mode extensions take one word, absl takes two; a name like "op_move_l_imm_absl"
    // counts 4 for imm and 4 for absl, so the length is 10.
    if (operand == "disp" || operand == "index" || operand == "absw" || operand == "pcdisp" || operand == "pcindex" ||
        operand == "list")
        return 2;
    if (operand == "absl") return 4;
    if (operand != "imm") return 0;
    // A quick immediate is held in the opcode word, so it adds no bytes.
    if (kQuick.count(mnemonic)) return 0;
    if (kBitOps.count(mnemonic) || mnemonic == "stop" || mnemonic == "link") return 2;
    return size == 'l' ? 4 : 2;
}

// Reads high byte first, and returns 0 instead of reading when the word would end past size.
uint32_t word_at(const uint8_t* p, uint32_t size, uint32_t a) {
    return a + 1 < size ? uint32_t(p[a]) << 8 | p[a + 1] : 0;
}
// Both halves go through word_at, so a half lying past the end reads as zero.
uint32_t long_at(const uint8_t* p, uint32_t size, uint32_t a) {
    return word_at(p, size, a) << 16 | word_at(p, size, a + 2);
}

}  // namespace

bool decode_instruction(const uint8_t* program, uint32_t size, uint32_t addr, Instruction& out) {
    // Odd addresses and opcode words not wholly inside the image are rejected before any read.
    if (addr & 1 || addr + 2 > size) return false;
    const uint16_t opcode = uint16_t(word_at(program, size, addr));
    // A dispatch entry missing from the name table gives null, and nothing is decoded.
    const char* name = handler_name(opcode_dispatch[opcode]);
    if (!name) return false;
    // Resets out so flow and successors from an earlier decode cannot carry over.
    out = Instruction{};
    out.addr = addr;
    out.opcode = opcode;
    out.handler = name;
    out.charge = opcode_cycles[0][opcode];

    // "op_<mnemonic>[_<size>][_<source>][_<destination>]"
    auto parts = split(std::string_view(name).substr(3));
    // substr(3) drops "op_", leaving the mnemonic first.
    const std::string_view m = parts[0];
    size_t i = 1;
    char size_letter = 0;
    // A one-letter b, w or l right after the mnemonic is the size; every later word is an operand,
    // source first.
    if (i < parts.size() && parts[i].size() == 1 && std::string_view("bwl").find(parts[i][0]) != std::string_view::npos)
        size_letter = parts[i++][0];
    std::vector<std::string_view> operands(parts.begin() + std::ptrdiff_t(i), parts.end());

    // These take no extension bytes and get flow with no successors.
    const bool exception_word = m == "illegal" || m == "linea" || m == "linef";
    uint32_t ext = 0;
    if (!exception_word) {
        // Only the 'w' branch form carries a displacement word; db-prefixed mnemonics always carry
        // one.
        if (kConditionalBranches.count(m) || m == "bra" || m == "bsr") ext = size_letter == 'w' ? 2 : 0;
        else if (m.substr(0, 2) == "db") ext = 2;
        for (std::string_view op : operands) ext += operand_bytes(m, size_letter, op);
    }
    out.length = 2 + ext;
    // Extensions running past the image reject the instruction, leaving out partly filled.
    if (addr + out.length > size) return false;

    const uint32_t next = addr + out.length;
    // Sign-extends the low byte relative to addr + 2: at 0x100, a low byte of 0xFE gives 0x100.
    auto target_b = [&] { return addr + 2 + uint32_t(int32_t(int8_t(opcode & 0xff))); };
    // Same base, using the sign-extended word after the opcode.
    auto target_w = [&] { return addr + 2 + uint32_t(int32_t(int16_t(word_at(program, size, addr + 2)))); };
    // Marks flow and stores successors in argument order; an empty list means flow with no static
    // successor.
    auto set = [&](std::initializer_list<uint32_t> s) {
        out.flow = true;
        out.successor_count = 0;
        for (uint32_t a : s) out.successors[out.successor_count++] = a;
    };
    const std::string_view dst = operands.empty() ? "" : operands.back();
    const std::string_view src = operands.empty() ? "" : operands.front();

    if (kConditionalBranches.count(m) || m == "bsr") set({size_letter == 'w' ? target_w() : target_b(), next});
    else if (m == "bra") set({size_letter == 'w' ? target_w() : target_b()});
    else if (m.substr(0, 2) == "db") set({target_w(), next});
    else if (m == "jsr" || m == "jmp") {
        uint32_t target = 0;
        bool known = true;
        // Only absolute and pc-relative targets can be known statically; absw is sign-extended to
        // 32 bits.
        if (src == "absl") target = long_at(program, size, addr + 2);
        else if (src == "absw") target = uint32_t(int32_t(int16_t(word_at(program, size, addr + 2))));
        else if (src == "pcdisp") target = target_w();
        else known = false;
        // An unknown target leaves jsr only its fall-through and jmp no successor.
        if (m == "jsr") known ? set({target, next}) : set({next});
        else known ? set({target}) : set({});
    } else if (m == "rts" || m == "rte" || m == "rtr" || exception_word) set({});
    else if (m == "trap") set({long_at(program, size, 4 * (32 + (opcode & 15u))), next});
    else if (m == "move" && size_letter == 'l' && (dst == "usp" || src == "usp")) set({next});
    else if ((m == "move" || m == "andi" || m == "ori" || m == "eori") && dst == "sr") set({next});
    else if (m == "divu" || m == "divs" || m == "chk" || m == "trapv" || m == "stop" || m == "reset") set({next});
    // Mnemonics matched by none of the cases keep flow false.
    return true;
}
