// The save-state file: "SKVS", machine_state, the two processor contexts,
// their cycle balances and the YM2151's state.
//
// A state file is outside input: a load checks everything in staging buffers
// and changes the running machine only when the whole file is acceptable. A
// save goes to a temporary file that replaces the target only once every
// byte is written, so a failed save never costs the player an older state.
//
// The state file is the user's: a link they made (say into a synced folder)
// stays a link and its target gets the new state, a file they marked
// read-only is left alone, and a replaced file keeps its permissions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/board.h"
#include "board/machine_state.h"
#include "board/regular_file.h"
#include "board/sound_chips.h"
#include "cpu/cpu.h"

namespace {

constexpr char kMagic[4] = {'S', 'K', 'V', 'S'};
constexpr int kYmStateMax = 4096;
// Balances stay within one line's credit and one instruction's overshoot of
// zero; anything far outside is not a state this program saved.
constexpr int32_t kBalanceLimit = 4096;

constexpr char kNotAState[] = "not a state saved by this program, or damaged";

uint8_t ym_state_buf[kYmStateMax];
MachineState load_staging;

// Copied, since strerror's text may live in a buffer that the next call reuses.
char state_error[128] = "";
void set_state_error(const char* why) { std::snprintf(state_error, sizeof state_error, "%s", why); }
void set_state_errno(int err) { set_state_error(std::strerror(err ? err : EIO)); }

bool write_all(FILE* f, const void* p, size_t n) { return std::fwrite(p, 1, n, f) == n; }
bool read_all(FILE* f, void* p, size_t n) { return std::fread(p, 1, n, f) == n; }

bool write_int32(FILE* f, int32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return write_all(f, b, 4);
}
bool read_int32(FILE* f, int32_t& v) {
    uint8_t b[4];
    if (!read_all(f, b, 4)) return false;
    v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

bool machine_is_plausible(const MachineState& m) {
    if (m.version != 1 || m.current_line >= uint32_t(kLinesPerFrame) || m.sound_reset > 2) return false;
    if (m.ym_clock_remainder < 0 || m.ym_clock_remainder >= kYmClocksPerSample) return false;
    for (const AdpcmChip& chip : m.adpcm) {
        if (chip.pending_phrase < -1 || chip.pending_phrase > 127) return false;
        for (const AdpcmVoice& v : chip.voice) {
            if (v.playing > 1 || v.step < 0 || v.step > 48 || v.signal < -2048 || v.signal > 2047) return false;
            if (v.volume < 0 || v.volume > 32) return false;
        }
    }
    return true;
}

// The fields a context of this program's 68000 always holds; anything else
// could make the core index outside its tables.
bool context_is_plausible(const uint8_t* image) {
    CpuState c;
    std::memcpy(&c, image, kCpuContextSize);
    return c.model_bit == 1 && (c.s_word == 0 || c.s_word == 4) && c.m_word == 0 && c.t0_word == 0 &&
           c.bus_mask == 0x00ffffff && c.sr_writable == 0xa71f && c.pending_reset_cycles <= 40 &&
           c.movem_w_shift == 2 && c.movem_l_shift == 3 && c.shift_count_shift == 1 &&
           c.reset_instr_cycles == 132 && c.adj_bcc_b_not_taken == -2 && c.adj_bcc_w_not_taken == 2 &&
           c.adj_dbcc_loop == -2 && c.adj_dbcc_expired == 2 && c.adj_scc_dn_true == 2 &&
           (c.irq_mask & ~0x700u) == 0 && (c.irq_line & ~0x700u) == 0 && c.stop_state <= 3;
}

// Whether an existing target may be replaced, and the permission bits it
// keeps; *replaces stays false for a target still to be made. Root passes
// access() on any file, so a file without a single write bit counts as
// marked read-only by its owner for everyone.
int check_save_target(const std::string& target, bool* replaces, mode_t* mode) {
    struct stat st;
    if (stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            set_state_errno(errno);
            return 0;
        }
        *replaces = false;
        return 1;
    }
    if (S_ISDIR(st.st_mode)) {
        set_state_errno(EISDIR);
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        set_state_error("not a regular file");
        return 0;
    }
    if (access(target.c_str(), W_OK) != 0) {
        set_state_errno(errno);
        return 0;
    }
    if ((st.st_mode & 0222) == 0) {
        set_state_errno(EACCES);
        return 0;
    }
    *replaces = true;
    *mode = st.st_mode & 0777;
    return 1;
}

// A new file beside the target under a name nobody else holds, made as
// open(2) makes any file: 0666 less the umask (or as the folder's default
// ACL says), like every other file the program writes. mkstemp's 0600 would
// leave a new slot's permissions to be guessed. O_EXCL makes a name that is
// taken (by a file or a link) a miss, never a file written through. -1 with
// errno set.
int create_temp_beside(const std::string& target, std::string& temp) {
    static unsigned serial;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = target + "." + std::to_string(getpid()) + "." + std::to_string(serial++);
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

const char* board_state_error(void) { return state_error; }

int board_save_state(const char* path) {
    const int context_size = cpu_context_size();
    const int n = ym_save_state(ym_state_buf, kYmStateMax);
    if (n < 1) {  // the chip's state does not fit: write nothing
        set_state_error("the sound chip's state is too large to save");
        return 0;
    }

    std::string target;
    int err = 0;
    // A link the user made stays a link: its target gets the state.
    if (!follow_links(path, target, &err)) {
        set_state_errno(err);
        return 0;
    }
    bool replaces = false;
    mode_t mode = 0;
    if (!check_save_target(target, &replaces, &mode)) return 0;

    // Beside the target, so that the rename stays within one file system.
    std::string temp;
    const int fd = create_temp_beside(target, temp);
    if (fd < 0) {
        set_state_errno(errno);
        return 0;
    }
    // Not checked: a file system without permissions (FAT) refuses this, and
    // the file it then holds is as the folder makes every file.
    if (replaces) fchmod(fd, mode);
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        set_state_errno(errno);
        close(fd);
        unlink(temp.c_str());
        return 0;
    }
    // The first failure's errno is the one worth reporting; later steps
    // fail in its wake.
    bool ok = write_all(f, kMagic, 4) && write_all(f, &machine_state, sizeof machine_state) &&
              write_int32(f, context_size) && write_all(f, cpu_contexts[0], size_t(context_size)) &&
              write_all(f, cpu_contexts[1], size_t(context_size)) && write_int32(f, cycle_balance[0]) &&
              write_int32(f, cycle_balance[1]) && write_int32(f, n) && write_all(f, ym_state_buf, size_t(n));
    if (!ok) err = errno;
    if (std::fflush(f) != 0) {
        if (ok) err = errno;
        ok = false;
    }
    if (fsync(fileno(f)) != 0) {
        if (ok) err = errno;
        ok = false;
    }
    if (std::fclose(f) != 0) {
        if (ok) err = errno;
        ok = false;
    }
    if (ok && std::rename(temp.c_str(), target.c_str()) == 0) return 1;
    if (ok) err = errno;
    unlink(temp.c_str());
    set_state_errno(err);
    return 0;
}

int board_load_state(const char* path) {
    const char* why = nullptr;
    FILE* f = fopen_regular_file(path, &why);
    if (!f) {
        set_state_error(why ? why : std::strerror(EIO));
        return 0;
    }
    static uint8_t contexts[2][kCpuContextSize];
    char magic[4];
    int32_t context_size = 0, balances[2] = {0, 0}, ym_size = 0;
    bool ok = read_all(f, magic, 4) && std::memcmp(magic, kMagic, 4) == 0 &&
              read_all(f, &load_staging, sizeof load_staging) && machine_is_plausible(load_staging) &&
              read_int32(f, context_size) && context_size == cpu_context_size() &&
              read_all(f, contexts[0], kCpuContextSize) && read_all(f, contexts[1], kCpuContextSize) &&
              context_is_plausible(contexts[0]) && context_is_plausible(contexts[1]) &&
              read_int32(f, balances[0]) && read_int32(f, balances[1]) && read_int32(f, ym_size) &&
              ym_size >= 1 && ym_size <= kYmStateMax && read_all(f, ym_state_buf, size_t(ym_size));
    // A read the system failed (a disk error) is not the content's fault.
    const int read_err = std::ferror(f) ? (errno ? errno : EIO) : 0;
    std::fclose(f);
    for (int32_t b : balances) ok = ok && b > -kBalanceLimit && b < kBalanceLimit;
    ok = ok && ym_validate_state(ym_state_buf, ym_size);
    if (!ok) {
        if (read_err)
            set_state_errno(read_err);
        else
            set_state_error(kNotAState);
        return 0;
    }

    std::memcpy(&machine_state, &load_staging, sizeof machine_state);
    std::memcpy(cpu_contexts, contexts, sizeof contexts);
    cycle_balance[0] = balances[0];
    cycle_balance[1] = balances[1];
    ym_restore_state(ym_state_buf, ym_size);
    cpu_load_context(cpu_contexts[0]);
    active_cpu = -1;
    bus_cpu = 0;
    return 1;
}
