// Decoding 68000 instructions as the translator needs them: length, charge,
// whether the handler can leave pc anywhere but the next instruction, and the
// static successors a flow case compares first.
#pragma once

#include <cstdint>
#include <string>

#include "cpu/dispatch.h"

struct Instruction {
    uint32_t addr = 0;
    uint16_t opcode = 0;
    std::string handler;  // the opcode handler's name, called directly by the page
    uint32_t length = 2;
    uint8_t charge = 0;   // the 68000 base cycles of the opcode
    bool flow = false;
    uint32_t successors[2] = {0, 0};  // comparison order: static target, then fall-through
    int successor_count = 0;
};

// The name of a handler of the pattern table, or null for a foreign pointer.
const char* handler_name(OpHandler handler);

// Decodes the instruction at `addr` of a program image (bytes in 68000
// order). False when the instruction does not lie wholly inside the image.
bool decode_instruction(const uint8_t* program, uint32_t size, uint32_t addr, Instruction& out);
