// Where the test ROM's two programs leave what they found out, for tests
// that run the ROM set and then look into the board's RAM. All values are
// big-endian 68000 words and longs at these byte addresses.
#pragma once
#include <cstdint>

namespace testrom {

// Main program, in main work RAM.
constexpr uint32_t main_results = 0x1c7f00;
constexpr uint32_t main_magic = 0x534b5654;  // "SKVT": the main loop is running
enum MainResult : uint32_t {
    main_magic_at = 0x00,
    frame_count_at = 0x04,          // level-4 interrupts taken
    jobs_done_at = 0x08,            // busy jobs run
    jobs_ok_at = 0x0c,              // ... whose digest matched the host's
    jobs_bad_at = 0x10,             // ... whose digest did not
    selftest_rounds_at = 0x14,      // instruction self-test rounds
    selftest_failures_at = 0x18,    // failed checks over all rounds
    irq1_count_at = 0x1c,           // line-96 interrupts
    irq2_count_at = 0x20,           // line-16 interrupts (I/O replies not counted)
    irq4_count_at = 0x24,           // vertical-blank interrupts
    io_replies_at = 0x28,           // six words: p1, p2, dsw1, dsw2, sys, reply to 0xf2
    io_timeouts_at = 0x34,          // word: I/O commands that got no reply interrupt
    sound_reply_at = 0x36,          // word: the sound reply latch as last read
    selftest_last_failure_at = 0x38,  // word: number of the last failed check
    sound_sent_at = 0x3a,           // word: last command sent to the sound CPU
    exception_counts_at = 0x3c,     // four words: divide by zero, CHK, TRAPV, privilege
    work_digest_at = 0x44,          // running digest of all busy-job results
};

// Sound program, in sound RAM.
constexpr uint32_t sound_results = 0x0e7f00;
constexpr uint32_t sound_magic = 0x534b5641;  // "SKVA": the busy loop is running
enum SoundResult : uint32_t {
    sound_magic_at = 0x00,
    ticks_at = 0x04,                // YM2151 timer-A interrupts taken
    sound_jobs_done_at = 0x08,
    sound_jobs_ok_at = 0x0c,        // word
    last_command_at = 0x0e,         // byte: last command from the main CPU
    any_bad_at = 0x0f,              // byte: non-zero once a busy job went wrong
    music_on_at = 0x10,             // byte
};

}  // namespace testrom
