// The run loop and the address bitmaps.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <bit>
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

namespace {

constexpr size_t kLineBytes = 7;  // "%06x\n"
constexpr u8 kEvenBits = 0x55;    // odd addresses are never written

void format_line(char* out, u32 address) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 5; i >= 0; --i, address >>= 4) out[i] = kDigits[address & 15];
    out[6] = '\n';
}

// 0, or the reason the bytes did not all reach the file.
int write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 && errno ? errno : EIO;
        data += n;
        size -= size_t(n);
    }
    return 0;
}

// Other runs appending to the same list wait for this one's whole list. A
// file system that cannot lock at all still gets the list, unguarded.
int lock_for_append(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOTSUP || errno == EINVAL) return 0;
        return errno;
    }
    return 0;
}

// The whole list goes out in one write where the memory allows, so that even
// an appender that takes no lock rarely cuts into it; without that memory it
// streams in chunks, still whole under the lock.
int append_lines(int fd, const u8* bitmap) {
    size_t lines = 0;
    for (size_t byte = 0; byte < kBitmapBytes; ++byte) lines += size_t(std::popcount(u8(bitmap[byte] & kEvenBits)));
    char chunk[1024 * kLineBytes];
    char* whole = lines > 0 ? static_cast<char*>(std::malloc(lines * kLineBytes)) : nullptr;
    char* const buffer = whole ? whole : chunk;
    const size_t capacity = whole ? lines * kLineBytes : sizeof chunk;
    size_t used = 0;
    int error = 0;
    for (u32 byte = 0; byte < kBitmapBytes && !error; ++byte) {
        const u8 bits = bitmap[byte] & kEvenBits;
        if (!bits) continue;
        for (u32 bit = 0; bit < 8 && !error; bit += 2) {
            if (!((bits >> bit) & 1)) continue;
            if (used == capacity) {
                error = write_all(fd, buffer, used);
                used = 0;
            }
            format_line(buffer + used, byte << 3 | bit);
            used += kLineBytes;
        }
    }
    if (!error) error = write_all(fd, buffer, used);
    std::free(whole);
    return error;
}

}  // namespace

int pc_bitmap_write(const u8* bitmap, const char* path) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    // The first failure's reason is the one the caller reports; the calls
    // after it may leave errno as they like.
    int first_error = lock_for_append(fd);
    if (!first_error) first_error = append_lines(fd, bitmap);
    errno = 0;
    // A list that lost lines is reported as a failure, not as written; the
    // close also gives up the lock.
    if (::close(fd) != 0 && !first_error) first_error = errno ? errno : EIO;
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
