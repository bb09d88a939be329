// Status-register and system instructions: MOVE to and from SR and CCR,
// ANDI/EORI/ORI to CCR and SR, MOVE USP, STOP, RESET, and the exception rows.
#include "cpu/ea.h"
#include "cpu/exceptions.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

// ILLEGAL, line A and line F: the frame holds the instruction's own address.
template <unsigned Vector> void instruction_exception() { cpu_instruction_exception(Vector); }

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_system.inc"
