#include "frontend/harness.h"

#include <SDL.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/machine_state.h"
#include "board/regular_file.h"
#include "board/video.h"
#include "cpu/cpu.h"
#include "frontend/environment.h"
#include "frontend/output_file.h"
#include "frontend/output_guard.h"
#include "frontend/picture.h"
#include "frontend/standard_streams.h"
#include "frontend/stop_signal.h"

ScriptEntry* script_entries;
int script_count;
static int script_capacity;
// A long script is looked up per frame: kept sorted by frame, with the place
// the last look-up ended.
static std::vector<ScriptEntry> script_by_frame;
static size_t script_place;
static bool script_index_stale;

void clear_script(void) {
    free(script_entries);
    script_entries = nullptr;
    script_count = 0;
    script_capacity = 0;
    script_by_frame.clear();
    script_place = 0;
    script_index_stale = false;
}

static int append_script_entry(const ScriptEntry& entry) {
    if (script_count == script_capacity) {
        int capacity = script_capacity ? script_capacity * 2 : 64;
        void* grown = realloc(script_entries, size_t(capacity) * sizeof(ScriptEntry));
        if (!grown) return 0;
        script_entries = static_cast<ScriptEntry*>(grown);
        script_capacity = capacity;
    }
    script_entries[script_count++] = entry;
    return 1;
}

void read_script_lines(FILE* in) {
    // A line is everything up to its newline, however long: a piece of a
    // long comment must not act as an input.
    char* line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, in) != -1) {
        unsigned frame, sys, p1;
        if (sscanf(line, "%u %x %x", &frame, &sys, &p1) != 3) continue;
        if (!append_script_entry(ScriptEntry{frame, uint8_t(sys), uint8_t(p1)})) break;
    }
    free(line);
    script_index_stale = true;
}

int read_script(const char* path, const char** reason) {
    // Only a regular file: a FIFO would hold the start-up until a writer
    // came, and a device such as /dev/zero never ends.
    FILE* in = fopen_regular_file(path, reason);
    if (!in) return 0;
    read_script_lines(in);
    fclose(in);
    return 1;
}

// The entry that wins for each frame (the file's last for it), by frame.
static void build_script_index() {
    script_by_frame.assign(script_entries, script_entries + script_count);
    std::stable_sort(script_by_frame.begin(), script_by_frame.end(),
                     [](const ScriptEntry& a, const ScriptEntry& b) { return a.frame < b.frame; });
    size_t kept = 0;
    for (size_t i = 0; i < script_by_frame.size(); ++i) {
        if (kept > 0 && script_by_frame[kept - 1].frame == script_by_frame[i].frame) --kept;
        script_by_frame[kept++] = script_by_frame[i];
    }
    script_by_frame.resize(kept);
    script_place = 0;
    script_index_stale = false;
}

int apply_script(uint32_t frame_count) {
    if (script_index_stale) build_script_index();
    // Frames only go forward in a run, so the search goes on from the last
    // frame's place; a frame before it starts from the beginning.
    const auto by_frame = [](const ScriptEntry& entry, uint32_t frame) { return entry.frame < frame; };
    size_t from = script_place;
    if (from > 0 && script_by_frame[from - 1].frame >= frame_count) from = 0;
    script_place = size_t(std::lower_bound(script_by_frame.begin() + long(from), script_by_frame.end(), frame_count,
                                           by_frame) -
                          script_by_frame.begin());
    if (script_place == script_by_frame.size() || script_by_frame[script_place].frame != frame_count) return 0;
    machine_state.sys = script_by_frame[script_place].sys;
    machine_state.p1 = script_by_frame[script_place].p1;
    return 1;
}

uint32_t fnv1a(uint32_t h, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 0x01000193u;
    return h;
}

uint32_t fnv1a_words(uint32_t h, const uint16_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        h = (h ^ (words[i] & 0xffu)) * 0x01000193u;
        h = (h ^ (words[i] >> 8)) * 0x01000193u;
    }
    return h;
}

uint32_t fnv1a_pixels(uint32_t h, const uint32_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i)
        for (int shift = 0; shift < 32; shift += 8) h = (h ^ ((pixels[i] >> shift) & 0xffu)) * 0x01000193u;
    return h;
}

static constexpr size_t kRamWords = sizeof(machine_state.work_ram) / 2;
static constexpr size_t kPixels = size_t(kScreenWidth) * kScreenHeight;

uint32_t state_hash(const uint16_t* work_ram, const uint16_t* sound_ram, const uint32_t* fb) {
    uint32_t h = fnv1a_words(kFnvStart, work_ram, kRamWords);
    h = fnv1a_words(h, sound_ram, kRamWords);
    return fnv1a_pixels(h, fb, kPixels);
}

static void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

static void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

void build_frame_dump(const uint32_t* fb, uint8_t* out) {
    constexpr uint32_t kHeaderSize = 54;
    constexpr uint32_t kRowBytes = kRotatedWidth * 3;
    memset(out, 0, kHeaderSize);
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, uint32_t(kFrameDumpSize));
    put32(out + 10, kHeaderSize);
    put32(out + 14, 40);
    put32(out + 18, kRotatedWidth);
    put32(out + 22, kRotatedHeight);  // positive: rows stored bottom-up
    put16(out + 26, 1);
    put16(out + 28, 24);
    put32(out + 34, kRowBytes * kRotatedHeight);
    // Stored row j is the rotated picture's row 255 - j, which is framebuffer
    // column 255 - j read from the bottom row up.
    for (int j = 0; j < kRotatedHeight; ++j) {
        uint8_t* p = out + kHeaderSize + size_t(j) * kRowBytes;
        int column = kRotatedHeight - 1 - j;
        for (int x = 0; x < kRotatedWidth; ++x, p += 3) {
            uint32_t pixel = fb[(kScreenHeight - 1 - x) * kScreenWidth + column];
            p[0] = uint8_t(pixel);
            p[1] = uint8_t(pixel >> 8);
            p[2] = uint8_t(pixel >> 16);
        }
    }
}

int write_frame_dump(const char* path, const uint32_t* fb) {
    static uint8_t image[kFrameDumpSize];
    build_frame_dump(fb, image);
    FILE* out = fopen(path, "wb");
    if (!out) return 0;
    errno = 0;
    const bool written = fwrite(image, 1, sizeof image, out) == sizeof image;
    const int write_error = errno;
    if (fclose(out) != 0 || !written) {
        if (!written) errno = write_error ? write_error : EIO;
        return 0;
    }
    return 1;
}

void build_wave_header(uint32_t data_bytes, uint8_t* out) {
    memcpy(out, "RIFF", 4);
    put32(out + 4, data_bytes == kWaveSizeUnknown ? kWaveSizeUnknown : data_bytes + 36);
    memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 16);
    put16(out + 20, 1);
    put16(out + 22, 2);
    put32(out + 24, 48000);
    put32(out + 28, 48000 * 4);
    put16(out + 32, 4);
    put16(out + 34, 16);
    memcpy(out + 36, "data", 4);
    put32(out + 40, data_bytes);
}

int wave_open(WaveWriter* wave, const char* path) {
    wave->data_bytes = 0;
    wave->data_limit = kWaveDataLimit;
    wave->frames_left_out = 0;
    if (!output_open(&wave->out, path, "wb")) return 0;
    // The header goes out first, with the sizes a stream of unknown length
    // states, and at once: a pipe's reader needs it before the samples, and a
    // run killed before its end still leaves a file players read to its end.
    // The true sizes replace them at the end where the file can seek.
    wave->seekable = lseek(fileno(wave->out.file), 0, SEEK_CUR) != -1;
    uint8_t header[44];
    build_wave_header(kWaveSizeUnknown, header);
    return output_write(&wave->out, header, sizeof header) && output_flush(&wave->out);
}

void wave_append(WaveWriter* wave, const AudioFrame* frames, int count) {
    if (!wave->out.file || wave->out.failed || count <= 0) return;
    // Past the limit the header could no longer state the size: the file
    // keeps what fits and the rest of the run's sound is left out.
    uint64_t room = (wave->data_limit - wave->data_bytes) / 4;
    if (uint64_t(count) > room) {
        count = int(room);
        ++wave->frames_left_out;
    }
    uint8_t bytes[4 * 4096];
    while (count > 0) {
        int chunk = count < 4096 ? count : 4096;
        for (int i = 0; i < chunk; ++i) {
            put16(bytes + 4 * i, uint16_t(frames[i].left));
            put16(bytes + 4 * i + 2, uint16_t(frames[i].right));
        }
        if (!output_write(&wave->out, bytes, 4 * size_t(chunk))) return;
        wave->data_bytes += 4 * uint64_t(chunk);
        frames += chunk;
        count -= chunk;
    }
}

int wave_finish(WaveWriter* wave) {
    if (!wave->out.file) return 0;
    if (!wave->out.failed && wave->seekable) {
        // The sizes follow what the file holds, bounded by the limit the
        // appends kept to.
        long end = ftell(wave->out.file);
        uint64_t data = end >= 44 ? uint64_t(end) - 44 : wave->data_bytes;
        if (data > wave->data_limit) data = wave->data_limit;
        uint8_t header[44];
        build_wave_header(uint32_t(data), header);
        if (output_seek(&wave->out, 0)) output_write(&wave->out, header, sizeof header);
    }
    const char* path = wave->out.path;
    const int closed = output_close(&wave->out);
    if (wave->frames_left_out == 0) return closed;
    fprintf(stderr, "%s holds at most 4 GiB of sound; the last %d frames are not in it\n", path,
            wave->frames_left_out);
    return 0;
}

uint32_t audio_peak(const AudioFrame* frames, int count, uint32_t peak) {
    for (int i = 0; i < count; ++i) {
        int l = frames[i].left, r = frames[i].right;
        uint32_t ml = uint32_t(l < 0 ? -l : l), mr = uint32_t(r < 0 ? -r : r);
        if (ml > peak) peak = ml;
        if (mr > peak) peak = mr;
    }
    return peak;
}

namespace {

// Bitmaps that cannot be written: the first is named with its reason, the
// rest only counted, so that a missing folder does not flood the terminal.
struct DumpRecord {
    int written;
    int failed;
};

void dump_frame(const char* dir, int number, const uint32_t* fb, DumpRecord* record) {
    char name[32], path[4096];
    frame_dump_name(name, sizeof name, number);
    const int len = snprintf(path, sizeof path, "%s/%s", dir, name);
    int error = ENAMETOOLONG;
    if (len >= 0 && size_t(len) < sizeof path) {
        if (write_frame_dump(path, fb)) {
            ++record->written;
            return;
        }
        error = errno;
    }
    if (record->failed++ == 0) report_output_failure(path, strerror(error ? error : EIO));
}

int write_address_list(int (*write)(int, const char*), int cpu_index, const char* path) {
    if (write(cpu_index, path)) return 1;
    report_output_failure(path, strerror(errno ? errno : EIO));
    return 0;
}

}  // namespace

int run_headless(const RunOptions& opts) {
    static AudioFrame headless_audio_out[4096];
    const int frames = opts.headless_frames > 0 ? opts.headless_frames : 0;

    OutputFile hash_file{};
    if (opts.hash_path) output_open(&hash_file, opts.hash_path, "w");
    WaveWriter wave{};
    const char* wav_path = env_value("SKV_WAV");
    if (wav_path) wave_open(&wave, wav_path);
    DumpRecord dumps{0, 0};

    uint64_t start = SDL_GetPerformanceCounter();
    uint32_t peak = 0;
    int n = 0;
    for (; n < frames && !stop_requested(); ++n) {
        apply_script(machine_state.frame_count);
        board_run_frame();
        int k = board_render_audio(headless_audio_out, 4096, 48000);
        if (k < 0) k = 0;
        if (k > 4096) k = 4096;
        peak = audio_peak(headless_audio_out, k, peak);
        wave_append(&wave, headless_audio_out, k);
        const uint32_t* fb = board_framebuffer();
        if (hash_file.file && !hash_file.failed) {
            char line[32];
            const int len = snprintf(line, sizeof line, "%d %08x\n", n,
                                     state_hash(machine_state.work_ram, machine_state.sound_ram, fb));
            output_write(&hash_file, line, size_t(len));
        }
        if (opts.dump_dir && frame_dump_due(n, frames)) dump_frame(opts.dump_dir, n + 1, fb, &dumps);
    }
    const int frames_run = n;

    const double seconds = double(SDL_GetPerformanceCounter() - start) / double(SDL_GetPerformanceFrequency());

    // A run stopped early ends as a run of the frames it ran would: with the
    // last frame's bitmap, checked first like every bitmap, since a run of
    // the full count would not have written that name.
    bool ok = true;
    if (opts.dump_dir && frames_run > 0 && frames_run < frames && !frame_dump_due(frames_run - 1, frames)) {
        RunOptions ran = opts;
        ran.headless_frames = frames_run;
        if (run_outputs_are_safe(ran))
            dump_frame(opts.dump_dir, frames_run, board_framebuffer(), &dumps);
        else
            ok = false;
    }

    // Every file is finished before the summary goes out: a reader of the
    // summary that has gone away (`| head -1`) must not cost the run its files.
    if (opts.hash_path) ok = output_close(&hash_file) && ok;
    if (wav_path) ok = wave_finish(&wave) && ok;
    if (dumps.failed > 1)
        fprintf(stderr, "%d of %d bitmaps could not be written\n", dumps.failed, dumps.failed + dumps.written);
    ok = dumps.failed == 0 && ok;
    if (opts.trace_pcs) {
        ok = write_address_list(write_trace_pcs, 0, "trace_main.txt") && ok;
        ok = write_address_list(write_trace_pcs, 1, "trace_snd.txt") && ok;
    } else {
        ok = write_address_list(write_missing_pcs, 0, "missing_main.txt") && ok;
        ok = write_address_list(write_missing_pcs, 1, "missing_snd.txt") && ok;
    }

    if (frames_run > 0) {
        double fps = seconds > 0 ? frames_run / seconds : 0.0;
        printf("%d frames in %.2fs (%.1f fps, %.1fx realtime); audio peak %.0f\n", frames_run, seconds, fps,
               fps / kFrameRate, double(peak));
    } else {
        // No frames make no rate: a count of frames per no time says nothing.
        printf("0 frames in %.2fs; audio peak 0\n", seconds);
    }
    printf("interpreted fallback PCs: main %u, sound %u\n", missing_pc_count(0), missing_pc_count(1));
    flush_standard_output();
    return ok ? 0 : 1;
}

// 600 frames after a save or a load, folded into one value: per frame the
// picture's hash (from 0) XORed in, then the work RAM hashed on top. False
// when the run was asked to stop before the last.
static bool run_checked_frames(uint32_t* value) {
    uint32_t a = 0;
    for (int i = 0; i < 600; ++i) {
        if (stop_requested()) return false;
        board_run_frame();
        a ^= fnv1a_pixels(0, board_framebuffer(), kPixels);
        a = fnv1a_words(a, machine_state.work_ram, kRamWords);
    }
    *value = a;
    return true;
}

// Stopped by a signal, the self-test has no verdict to give: it ends without
// its OK or MISMATCH line.
int run_savestate_self_test(void) {
    static const char kPath[] = "st_test.sav";
    for (int i = 0; i < 2000; ++i) {
        if (stop_requested()) return 1;
        board_run_frame();
    }
    if (!board_save_state(kPath)) {
        fprintf(stderr, "could not save the state to %s: %s\n", kPath, board_state_error());
        printf("save failed\n");
        return 1;
    }
    // The sprite layer lives outside the save state; without putting it back
    // after the load, sprites the game leaves trailing would differ between
    // the two runs although the state itself came back exactly.
    size_t layer_size = video_sprite_layer_size();
    void* layer = layer_size ? malloc(layer_size) : nullptr;
    if (layer) video_snapshot_sprite_layer(layer);
    uint32_t a = 0, b = 0;
    if (!run_checked_frames(&a)) {
        free(layer);
        return 1;
    }
    if (!board_load_state(kPath)) {
        fprintf(stderr, "could not load a state from %s: %s\n", kPath, board_state_error());
        free(layer);
        printf("load failed\n");
        return 1;
    }
    if (layer) video_restore_sprite_layer(layer);
    free(layer);
    if (!run_checked_frames(&b)) return 1;
    printf("savestate %s (%08x / %08x)\n", a == b ? "OK" : "MISMATCH", a, b);
    return a == b ? 0 : 1;
}
