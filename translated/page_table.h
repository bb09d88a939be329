// Translated pages: one function per 4 KB page of 68000 code that replays the
// page's instructions through the core's own opcode handlers.
#pragma once

#include <cstdint>

// Returns 0 when pc is not one of its cases (nothing touched), 1 after running
// at least one case.
using PageFn = int (*)();

struct PageTable {
    const PageFn* entries;  // page_count entries, null where a page has no translation
    uint32_t page_count;
    uint32_t page_shift;  // 12
    uint32_t instruction_count;
};
