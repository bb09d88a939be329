// Exception entry shared by the handlers that trap.
#pragma once

#include "cpu/cpu.h"

// Exception whose frame holds the instruction's own address (illegal, line A,
// line F, privilege violation); charges exactly the exception's cycles.
void cpu_instruction_exception(unsigned vector);
