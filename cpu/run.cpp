// The run loop and the address bitmaps.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cpu/dispatch.h"
#include "cpu/ea.h"
#include "cpu/pc_bitmap.h"

namespace {

constexpr size_t kBitmapBytes = 2097152;  // one bit per byte address of 24 bits

// A bitmap that could not be allocated switches its kind of recording off
// (with one warning) rather than taking the process down.
bool recording_failed[2][2];

}  // namespace

i32 pc_trace_enabled;
u8* trace_pc_bitmaps[2];
u8* missing_pc_bitmaps[2];
u32 missing_pc_counts[2];

u8* pc_bitmap_mark(u8** bitmaps, int cpu_index, u32 address) {
    u8*& bitmap = bitmaps[cpu_index];
    if (!bitmap) {
        const int kind = bitmaps == trace_pc_bitmaps ? 0 : 1;
        if (recording_failed[kind][cpu_index]) return nullptr;
        bitmap = static_cast<u8*>(std::calloc(kBitmapBytes, 1));
        if (!bitmap) {
            recording_failed[kind][cpu_index] = true;
            std::fprintf(stderr, "warning: no memory for the %s address list of processor %d; not recorded\n",
                         kind == 0 ? "trace" : "missing", cpu_index);
            return nullptr;
        }
    }
    bitmap[(address >> 3) & 0x1fffff] |= u8(1u << (address & 7));
    return bitmap;
}

static bool bitmap_has(const u8* bitmap, u32 address) {
    return bitmap && (bitmap[(address >> 3) & 0x1fffff] >> (address & 7)) & 1;
}

int write_pc_line(FILE* f, u32 address) { return std::fprintf(f, "%06x\n", address) > 0; }

int pc_bitmap_write(const u8* bitmap, const char* path) {
    FILE* f = std::fopen(path, "a");
    if (!f) return 0;
    // The first failure's reason is the one the caller reports; the calls
    // after it may leave errno as they like.
    int first_error = 0;
    for (u32 byte = 0; byte < kBitmapBytes && !first_error; ++byte) {
        const u8 bits = bitmap[byte];
        if (!bits) continue;
        for (u32 bit = 0; bit < 8; bit += 2)  // odd addresses are never written
            if ((bits >> bit) & 1 && !write_pc_line(f, byte << 3 | bit)) {
                first_error = errno ? errno : EIO;
                break;
            }
    }
    if (!first_error && std::ferror(f)) first_error = errno ? errno : EIO;
    errno = 0;
    // A list that lost lines is reported as a failure, not as written.
    if (std::fclose(f) != 0 && !first_error) first_error = errno ? errno : EIO;
    errno = first_error;
    return first_error ? 0 : 1;
}

void set_pc_trace(int on) { pc_trace_enabled = on; }
u32 missing_pc_count(int cpu_index) { return missing_pc_counts[cpu_index]; }

// A list with nothing marked has nothing to append and counts as written.
int write_missing_pcs(int cpu_index, const char* path) {
    return missing_pc_bitmaps[cpu_index] ? pc_bitmap_write(missing_pc_bitmaps[cpu_index], path) : 1;
}
int write_trace_pcs(int cpu_index, const char* path) {
    return trace_pc_bitmaps[cpu_index] ? pc_bitmap_write(trace_pc_bitmaps[cpu_index], path) : 1;
}

void cpu_forget_pc_bitmaps(void) {
    for (int i = 0; i < 2; ++i) {
        std::free(trace_pc_bitmaps[i]);
        std::free(missing_pc_bitmaps[i]);
        trace_pc_bitmaps[i] = missing_pc_bitmaps[i] = nullptr;
        missing_pc_counts[i] = 0;
        recording_failed[0][i] = recording_failed[1][i] = false;
    }
}

static inline void interpret_one() {
    cpu.instr_addr = cpu.pc;
    cpu.pc += 2;
    cpu.opcode = bus_read16(cpu.instr_addr & cpu.bus_mask);
    opcode_dispatch[cpu.opcode]();
    cycles_left -= cpu.base_cycles_ptr[cpu.opcode];
}

int cpu_run(const PageTable* pages, int cycles, int cpu_index) {
    if (cpu.pending_reset_cycles) {
        const int reset_cycles = int(cpu.pending_reset_cycles);
        cpu.pending_reset_cycles = 0;
        cycles -= reset_cycles;
        if (cycles <= 0) return reset_cycles;
    }
    cycles_left = cycles_granted = cycles;

    // Interrupts are sampled once per call (and inside SR writes, RTE and STOP).
    if (cpu.nmi_latch) {
        cpu.nmi_latch = 0;
        cpu.stop_state &= ~1u;
        if (cpu.stop_state) {
            cycles_left = 0;
            return cycles;
        }
        cpu_take_interrupt(7);
    } else if (cpu.irq_line > cpu.irq_mask) {
        cpu.stop_state &= ~1u;
        if (cpu.stop_state) {
            cycles_left = 0;
            return cycles;
        }
        cpu_take_interrupt(cpu.irq_line >> 8);
    }
    if (cpu.stop_state) {
        cycles_left = 0;
        return cycles_granted;
    }

    if (pages) {
        do {
            const u32 a = cpu.pc;
            if ((a & 0xff000001) == 0) {
                const u32 page = a >> pages->page_shift;
                if (page < pages->page_count && pages->entries[page] && pages->entries[page]())
                    continue;
            }
            if (!bitmap_has(missing_pc_bitmaps[cpu_index], a)) {
                ++missing_pc_counts[cpu_index];
                pc_bitmap_mark(missing_pc_bitmaps, cpu_index, a);
            }
            if (pc_trace_enabled) pc_bitmap_mark(trace_pc_bitmaps, cpu_index, a);
            interpret_one();
        } while (cycles_left > 0);
    } else {
        do {
            if (pc_trace_enabled) pc_bitmap_mark(trace_pc_bitmaps, cpu_index, cpu.pc);
            interpret_one();
        } while (cycles_left > 0);
    }
    cpu.instr_addr = cpu.pc;
    return cycles_granted - cycles_left;
}

u32 cpu_fetch_imm16(void) { return m68k::fetch16(); }
u32 cpu_fetch_imm32(void) { return m68k::fetch32(); }
