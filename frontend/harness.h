// The headless test harness: fixed-length runs that leave files behind (state
// hashes, bitmaps, a wave file, address lists), scripted inputs, and the
// save-state self-test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "board/board.h"
#include "frontend/frame_dump_names.h"
#include "frontend/options.h"
#include "frontend/output_file.h"

// Scripted inputs: at the frame whose frame_count matches, sys and p1 take
// these (active-low) values.
struct ScriptEntry {
    uint32_t frame;
    uint8_t sys;
    uint8_t p1;
};

extern ScriptEntry* script_entries;
extern int script_count;

// Appends the entries of a script file; 0 when it cannot be opened or is no
// regular file, with *reason (when given) saying why.
int read_script(const char* path, const char** reason = nullptr);
void read_script_lines(FILE* in);
void clear_script(void);
// Stores the last entry for this frame into machine_state; 1 if one matched.
int apply_script(uint32_t frame_count);

// FNV-1a over bytes, 16-bit words (low byte first) and pixels (B, G, R, A).
constexpr uint32_t kFnvStart = 0x811c9dc5u;
uint32_t fnv1a(uint32_t h, const uint8_t* bytes, size_t count);
uint32_t fnv1a_words(uint32_t h, const uint16_t* words, size_t count);
uint32_t fnv1a_pixels(uint32_t h, const uint32_t* pixels, size_t count);
// The per-frame state hash: work RAM, sound RAM, then the picture.
uint32_t state_hash(const uint16_t* work_ram, const uint16_t* sound_ram, const uint32_t* fb);

// A 24-bit bitmap of the rotated picture.
constexpr size_t kFrameDumpSize = 172086;
void build_frame_dump(const uint32_t* fb, uint8_t* out);  // out: kFrameDumpSize bytes
// 1 when the whole bitmap was written and closed; else 0 with errno saying why.
int write_frame_dump(const char* path, const uint32_t* fb);

// The wave file of a headless run: 16-bit stereo at 48000 Hz. The header is
// written first with both sizes unknown (0xffffffff, as streaming writers
// do), and the true sizes over it at the end when the file can seek, so a
// pipe works and a run killed half-way leaves a file players read. It stops
// growing before its 32-bit size fields would wrap: the file keeps the first
// 4 GiB of sound, valid, and the board frames whose sound (or part of it) did
// not fit are counted.
constexpr uint64_t kWaveDataLimit = 0xffffffd8u;  // largest whole-frame data size with file size - 8 < 2^32
constexpr uint32_t kWaveSizeUnknown = 0xffffffffu;
struct WaveWriter {
    OutputFile out;
    bool seekable;  // a pipe or a terminal keeps the header it was sent first
    uint64_t data_bytes;
    uint64_t data_limit;
    int frames_left_out;  // appends (one a board frame) cut short by the limit
};
// Each reports its failure as an output's; wave_finish gives 1 only when the
// whole file, header included, was written and closed and holds all the
// sound it was given (else it names the file and how much was left out).
int wave_open(WaveWriter* wave, const char* path);
void wave_append(WaveWriter* wave, const AudioFrame* frames, int count);
int wave_finish(WaveWriter* wave);
// data_bytes kWaveSizeUnknown states both sizes as unknown.
void build_wave_header(uint32_t data_bytes, uint8_t* out);  // out: 44 bytes

// Largest sample magnitude in frames, or peak if that is larger (-32768 counts 32768).
uint32_t audio_peak(const AudioFrame* frames, int count, uint32_t peak);

// Exit code: 1 when an output could not be created or written.
int run_headless(const RunOptions& opts);
int run_savestate_self_test(void);
