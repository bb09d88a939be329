// Two four-voice ADPCM sample chips. Voices decode 4-bit codes from the
// chip's 256 KB sample ROM with the Dialogic step table; phrases are looked
// up in the ROM's first 1 KB. All voice state lives in machine_state.
#include "board/adpcm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "board/machine_state.h"
#include "board/rom_set.h"
#include "board/sound_chips.h"

int32_t adpcm_diff_table[kAdpcmSteps][16];
int32_t adpcm_table_built;

namespace {

constexpr uint32_t kRomMask = 0x3ffff;  // 256 KB: addresses wrap
constexpr int32_t kVolumeTable[16] = {32, 22, 16, 11, 8, 6, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0};
constexpr int8_t kStepAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int32_t kSignalMin = -2048, kSignalMax = 2047;

void build_diff_table() {
    for (int s = 0; s < kAdpcmSteps; ++s) {
        const int32_t base = int32_t(16.0 * std::pow(1.1, s));
        for (int n = 0; n < 8; ++n) {
            int32_t d = base / 8 + ((n & 4) ? base : 0) + ((n & 2) ? base / 2 : 0) + ((n & 1) ? base / 4 : 0);
            adpcm_diff_table[s][n] = d;
            adpcm_diff_table[s][n + 8] = -d;
        }
    }
    adpcm_table_built = 1;
}

uint32_t rom_address(const uint8_t* p) { return ((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]) & kRomMask; }

void play_phrase(int chip, int phrase, unsigned data) {
    AdpcmChip& c = machine_state.adpcm[chip];
    const uint8_t* entry = rom_data.adpcm_rom[chip] + 8 * (phrase & 0x7f);
    const int32_t start = int32_t(rom_address(entry));
    const int32_t end = int32_t(rom_address(entry + 3));
    for (int v = 0; v < 4; ++v) {
        if (!(data & (0x80u >> v))) continue;
        AdpcmVoice& voice = c.voice[v];
        // A voice already playing keeps its phrase; an empty phrase starts nothing.
        if (voice.playing || start >= end) continue;
        voice.start = start;
        voice.position = 0;
        voice.length = (end - start) * 2 + 2;
        voice.signal = -2;
        voice.step = 0;
        voice.volume = kVolumeTable[data & 15];
        voice.playing = 1;
    }
}

}  // namespace

void adpcm_reset(int chip) {
    if (!adpcm_table_built) build_diff_table();
    if (chip < 0 || chip > 1) return;
    std::memset(&machine_state.adpcm[chip], 0, sizeof(AdpcmChip));
    machine_state.adpcm[chip].pending_phrase = -1;
}

void adpcm_write(int chip, unsigned data) {
    if (chip < 0 || chip > 1) return;
    AdpcmChip& c = machine_state.adpcm[chip];
    data &= 0xff;
    if (c.pending_phrase == -1) {
        if (data & 0x80) {
            c.pending_phrase = int32_t(data & 0x7f);
        } else {
            for (int v = 0; v < 4; ++v)
                if (data & (0x40u >> v)) c.voice[v].playing = 0;
        }
        return;
    }
    // Whatever its bit 7, the byte after a phrase number is the play command.
    play_phrase(chip, c.pending_phrase, data);
    c.pending_phrase = -1;
}

void adpcm_render(int chip, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = 0.0f;
    if (chip < 0 || chip > 1) return;
    if (!adpcm_table_built) build_diff_table();
    const uint8_t* rom = rom_data.adpcm_rom[chip];
    for (AdpcmVoice& voice : machine_state.adpcm[chip].voice) {
        if (!voice.playing) continue;
        // Clamping is a no-op for the decoder's own values; it keeps a voice
        // loaded from a damaged save state inside the table.
        int32_t signal = std::clamp(voice.signal, kSignalMin, kSignalMax);
        int32_t step = std::clamp(voice.step, 0, kAdpcmSteps - 1);
        for (int i = 0; i < n; ++i) {
            const uint32_t p = uint32_t(voice.position);
            const uint8_t byte = rom[(uint32_t(voice.start) + (p >> 1)) & kRomMask];
            const int code = (p & 1) ? (byte & 15) : (byte >> 4);
            signal = std::clamp(signal + adpcm_diff_table[step][code], kSignalMin, kSignalMax);
            step = std::clamp(step + kStepAdjust[code & 7], 0, kAdpcmSteps - 1);
            // Integer halving first, then 2^-11 x 1/16 in single precision: 2^-15 in all.
            float sample = float((int64_t(voice.volume) * signal) / 2);
            sample *= 0.00048828125f;
            sample *= 0.0625f;
            out[i] += sample;
            voice.position = int32_t(p + 1);
            if (uint32_t(voice.position) >= uint32_t(voice.length)) {
                voice.playing = 0;
                break;
            }
        }
        voice.signal = signal;
        voice.step = step;
    }
}
