// Every opcode handler by name: translated pages call them directly.
#pragma once

#define OP(name, mask, match, cycles, body) void name();
#define ROW(...)
#include "cpu/rows_all.inc"
#undef OP
#undef ROW
