// Program flow instructions and Scc: branches, calls, returns, DBcc, traps, NOP.
#include "cpu/ea.h"
#include "cpu/exceptions.h"
#include "cpu/handlers.h"

using namespace m68k;

namespace {

void nothing() {}

}  // namespace

#define OP(name, mask, match, cycles, body) \
    void name() { body(); }
#define ROW(...)
#include "cpu/rows_flow.inc"
