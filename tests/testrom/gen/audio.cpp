// Sound data of the test ROM: the two ADPCM sample ROMs (synthesised drums,
// effects and a short vowel glide that sounds like "yeah") and the YM2151
// tune that the sound program plays.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "gen.h"

namespace {

// Every synthesiser below uses this rate both for its length and for its phase steps, so
// make(0.35) yields 10606 samples and the pitch stays right if the rate changes.
constexpr double adpcm_rate = 1000000.0 / 33.0;  // 64/33 samples per board line
constexpr double pi = 3.14159265358979323846;

// ---------------------------------------------------------------- ADPCM

struct Decoder {
    // Step table of the board's decoder: 49 step sizes by 16 codes, where codes 0-7 add a
    // difference and codes 8-15 subtract the same amount, so bit 3 is the sign.
    int diff[49][16];
    Decoder()
    {
        for (int s = 0; s < 49; s++) {
            // The base grows by 10 % a step, from 16 at step 0 to about 1552 at step 48.
            int base = (int)(16.0 * std::pow(1.1, s));
            for (int n = 0; n < 8; n++) {
                // Each magnitude bit adds a fraction of the base on top of base/8; with base 16
                // and n = 5 this gives 2 + 16 + 4 = 22, and n = 0 still gives 2.
                int d = base / 8 + ((n & 4) ? base : 0) + ((n & 2) ? base / 2 : 0) + ((n & 1) ? base / 4 : 0);
                diff[s][n] = d;
                diff[s][n + 8] = -d;
            }
        }
    }
};

// Indexed by the three magnitude bits: codes 0-3 shrink the step by one, and codes 4-7 grow it by
// 2, 4, 6 or 8.
const int step_adjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Encodes full-scale floats into 4-bit codes, choosing at every sample the
// code that the board's decoder turns into the nearest value.
Bytes encode_adpcm(const std::vector<float>& in)
{
    // The table is built once and shared by every call.
    static const Decoder dec;
    int signal = -2, step = 0;
    std::vector<uint8_t> codes;
    for (float f : in) {
        // Full scale maps to ±2000, just inside the 12-bit range -2048..2047 that the decoder
        // clamps to.
        int target = (int)std::lround(std::clamp(f, -1.0f, 1.0f) * 2000.0f);
        // The search tries all 16 codes against the current decoder state. Because the test is a
        // strict "<", a tie keeps the lowest code.
        int best = 0, best_err = 1 << 30;
        for (int c = 0; c < 16; c++) {
            int v = std::clamp(signal + dec.diff[step][c], -2048, 2047);
            int err = std::abs(v - target);
            if (err < best_err) { best_err = err; best = c; }
        }
        // This applies the same clamping as the trial above, so the encoder's signal and step
        // track exactly what the board will decode.
        signal = std::clamp(signal + dec.diff[step][best], -2048, 2047);
        // The step is kept to 0..48, the rows of the table.
        step = std::clamp(step + step_adjust[best & 7], 0, 48);
        codes.push_back((uint8_t)best);
    }
    if (codes.size() & 1) codes.push_back(8);  // a "minus nothing" code to pad
    Bytes out;
    // Two codes go in each byte, the earlier one in the high nibble.
    for (size_t i = 0; i < codes.size(); i += 2) out.push_back((uint8_t)((codes[i] << 4) | codes[i + 1]));
    return out;
}

// The image is 256 KiB filled with code 0x08. Its first 1024 bytes hold the phrase table at 8
// bytes an entry, so phrase data starts at 1024.
struct SampleRom {
    Bytes rom = Bytes(262144, 0x08);
    size_t next = 1024;
    int count = 0;
    // Appends a phrase; returns its number. The board plays the bytes from
    // start to end inclusive.
    int add(const Bytes& data)
    {
        int p = count++;
        // There is no bounds check here; make_sound checks next against the ROM limits only after
        // all phrases are added.
        std::copy(data.begin(), data.end(), rom.begin() + (long)next);
        // The end address is the last byte of the phrase, not one past it.
        set_entry(p, (uint32_t)next, (uint32_t)(next + data.size() - 1));
        // A 16-byte gap of filler is left between phrases.
        next += data.size() + 16;
        return p;
    }
    void set_entry(int p, uint32_t start, uint32_t end)
    {
        // Entry p sits at byte 8p and holds a 24-bit big-endian start, a 24-bit big-endian end and
        // two zero bytes.
        uint8_t* e = &rom[(size_t)p * 8];
        e[0] = (uint8_t)(start >> 16); e[1] = (uint8_t)(start >> 8); e[2] = (uint8_t)start;
        e[3] = (uint8_t)(end >> 16); e[4] = (uint8_t)(end >> 8); e[5] = (uint8_t)end;
        e[6] = e[7] = 0;
    }
};

// Returns a silent buffer of the given duration at adpcm_rate, which each sound then fills.
std::vector<float> make(double seconds) { return std::vector<float>((size_t)(seconds * adpcm_rate), 0.0f); }

struct Noise {
    // Each instance starts from the same seed, so every noise sound is the same on every run.
    uint32_t s = 0x1234567;
    float next()
    {
        s ^= s << 13; s ^= s >> 17; s ^= s << 5;
        // Maps the low 16 bits of the xorshift state onto -1 to just under 1.
        return (float)((s & 0xffff) / 32768.0 - 1.0);
    }
};

std::vector<float> kick()
{
    auto v = make(0.35);
    double ph = 0;
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / adpcm_rate;
        // The pitch sweeps from 155 Hz down towards 45 Hz, and the first 4 ms (about 121 samples)
        // add a falling click.
        double f = 45 + 110 * std::exp(-t * 25);
        ph += 2 * pi * f / adpcm_rate;
        v[i] = (float)(std::sin(ph) * std::exp(-t * 9) * 0.95 + (t < 0.004 ? 0.4 * (1 - t / 0.004) : 0));
    }
    return v;
}

std::vector<float> snare()
{
    auto v = make(0.22);
    Noise n;
    double ph = 0, lp = 0;
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / adpcm_rate;
        ph += 2 * pi * 185 / adpcm_rate;
        double x = n.next();
        // A one-pole low-pass with coefficient 0.5 takes the harshest top off the noise.
        lp += (x - lp) * 0.5;
        v[i] = (float)(lp * 0.8 * std::exp(-t * 16) + std::sin(ph) * 0.5 * std::exp(-t * 30));
    }
    return v;
}

std::vector<float> hat()
{
    auto v = make(0.06);
    Noise n;
    double prev = 0;
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / adpcm_rate;
        // The difference between successive noise samples acts as a high-pass, which leaves only
        // the hiss.
        double x = n.next(), hp = x - prev;
        prev = x;
        v[i] = (float)(hp * 0.45 * std::exp(-t * 60));
    }
    return v;
}

std::vector<float> clap()
{
    auto v = make(0.25);
    Noise n;
    double bp1 = 0, bp2 = 0;
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / adpcm_rate;
        double env = 0;
        // This makes three 11 ms bursts, each decaying fast, followed from 33 ms by a slower tail.
        for (int k = 0; k < 3; k++) {
            double tk = t - k * 0.011;
            if (tk >= 0 && tk < 0.011) env = std::max(env, std::exp(-tk * 150));
        }
        if (t >= 0.033) env = std::max(env, std::exp(-(t - 0.033) * 18));
        // a crude band-pass around 1.2 kHz
        double x = n.next();
        // Two cascaded one-pole low-passes; subtracting the second from the first leaves the band
        // between them.
        bp1 += (x - bp1) * 0.35;
        bp2 += (bp1 - bp2) * 0.35;
        v[i] = (float)((bp1 - bp2) * 2.2 * env);
    }
    return v;
}

std::vector<float> bell()
{
    auto v = make(1.3);
    // Each row gives a frequency in Hz, an amplitude and a decay rate per second.
    const double parts[4][3] = {{880, 0.5, 2.2}, {880 * 2.76, 0.25, 4}, {880 * 5.4, 0.12, 7}, {880 * 0.5, 0.2, 1.5}};
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / adpcm_rate, x = 0;
        for (auto& p : parts) x += std::sin(2 * pi * p[0] * t) * p[1] * std::exp(-t * p[2]);
        v[i] = (float)(x * 0.95);
    }
    return v;
}

std::vector<float> laser()
{
    auto v = make(0.3);
    double ph = 0;
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / adpcm_rate;
        double f = 2200 * std::exp(-t * 8) + 150;
        // The phase counts cycles rather than radians, and its fractional part is compared with
        // 0.5 to make a square wave.
        ph += f / adpcm_rate;
        double sq = (ph - std::floor(ph)) < 0.5 ? 1 : -1;
        // The volume falls linearly to zero at the end of the 0.3 s buffer.
        v[i] = (float)(sq * 0.6 * (1 - t / 0.3));
    }
    return v;
}

std::vector<float> coin()
{
    auto v = make(0.45);
    double ph = 0;
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / adpcm_rate;
        // The sound jumps from B5 to E6 after 80 ms, and only the second note decays.
        double f = t < 0.08 ? 987.77 : 1318.5;
        ph += f / adpcm_rate;
        double sq = (ph - std::floor(ph)) < 0.5 ? 1 : -1;
        v[i] = (float)(sq * 0.5 * (t < 0.08 ? 1 : std::exp(-(t - 0.08) * 6)));
    }
    return v;
}

std::vector<float> stab()
{
    auto v = make(0.6);
    const double notes[3] = {220.0, 261.63, 329.63};
    double lp = 0, ph[3] = {0, 0, 0};
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / adpcm_rate, x = 0;
        for (int k = 0; k < 3; k++) {
            // Voice k is detuned by 0.3 % times k, and each voice adds a sawtooth in -1..1.
            ph[k] += notes[k] * (1 + 0.003 * k) / adpcm_rate;
            x += 2 * (ph[k] - std::floor(ph[k])) - 1;
        }
        // The filter coefficient closes from 0.45 to 0.05, so the stab darkens as it fades.
        double cut = 0.05 + 0.4 * std::exp(-t * 8);
        lp += (x / 3 - lp) * cut;
        v[i] = (float)(lp * 1.6 * std::exp(-t * 4));
    }
    return v;
}

// Glottal pulses through three formant resonators gliding from "ee" over
// "eh" to "ah": a synthetic "yeah".
std::vector<float> voice()
{
    auto v = make(0.6);
    struct Reson {
        double y1 = 0, y2 = 0;
        double run(double x, double f, double bw)
        {
            // This is a two-pole resonator: r comes from the bandwidth and c from the centre
            // frequency. The (1 - r) input gain keeps the levels of the three formants comparable.
            double r = std::exp(-pi * bw / adpcm_rate), c = 2 * r * std::cos(2 * pi * f / adpcm_rate);
            double y = x * (1 - r) + c * y1 - r * r * y2;
            y2 = y1; y1 = y;
            return y;
        }
    } f1, f2, f3;
    const double targets[3][3] = {{280, 2250, 2900}, {530, 1850, 2500}, {750, 1150, 2450}};
    double ph = 0, peak = 1e-9;
    std::vector<double> raw(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / adpcm_rate;
        // The pitch falls from 135 Hz to 100 Hz over the sample.
        double f0 = 135 - 35 * t / 0.6;
        ph += f0 / adpcm_rate;
        // The source is a pulse lasting the first 10 % of each period.
        double src = (ph - std::floor(ph)) < 0.1 ? 1.0 : 0.0;
        // u runs from 0 to 2 over 0.3 s and then holds at 2. At t = 0.15, u = 1, a = 1 and w = 0,
        // which gives "eh". At u = 2, clamping the floor to 1 gives w = 1 with a = 1, landing
        // exactly on "ah" without indexing past targets[2].
        double u = std::min(t / 0.3, 1.0) * 2, w = u - std::floor(std::min(u, 1.999));
        int a = std::min((int)u, 1);
        double fr[3];
        for (int k = 0; k < 3; k++) fr[k] = targets[a][k] + (targets[a + 1][k] - targets[a][k]) * w;
        double y = f1.run(src, fr[0], 90) * 1.0 + f2.run(src, fr[1], 120) * 0.6 + f3.run(src, fr[2], 160) * 0.3;
        // The envelope fades in over 40 ms and fades out linearly from 0.45 s to 0.6 s.
        double env = std::min(t / 0.04, 1.0) * (t > 0.45 ? std::max(0.0, 1 - (t - 0.45) / 0.15) : 1.0);
        raw[i] = y * env;
        peak = std::max(peak, std::fabs(raw[i]));
    }
    // The sample is normalised so its loudest point is 0.9.
    for (size_t i = 0; i < v.size(); i++) v[i] = (float)(raw[i] / peak * 0.9);
    return v;
}

std::vector<float> explosion()
{
    auto v = make(1.0);
    Noise n;
    double lp = 0, lp2 = 0;
    for (size_t i = 0; i < v.size(); i++) {
        double t = (double)i / adpcm_rate;
        // The cutoff coefficient falls from 0.27 towards 0.02, so the rumble darkens as it decays.
        lp += (n.next() - lp) * (0.25 * std::exp(-t * 2) + 0.02);
        lp2 += (lp - lp2) * 0.3;
        v[i] = (float)(std::clamp(lp2 * 3.0, -1.0, 1.0) * std::exp(-t * 3.5));
    }
    return v;
}

// ---------------------------------------------------------------- YM2151 tune

// Key code of a MIDI note: octaves run from C# to C, with gaps in the codes.
int key_code(int midi)
{
    static const int codes[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    // A4 (69) gives k = 8, octave 4 and codes[8] = 10, which is 0x4a. C4 (60) gives k = -1, which
    // rounds down to octave 3 with index 11, which is 0x3e.
    int k = midi - 61;  // C#4 starts octave 4 (A4 = 0x4a)
    // Negative k is floored, not truncated, so notes below C#4 fall into the lower octave.
    int oct = 4 + (k >= 0 ? k / 12 : -((11 - k) / 12));
    int idx = ((k % 12) + 12) % 12;
    return (std::clamp(oct, 0, 7) << 4) | codes[idx];
}
// The chip runs at 3.5 MHz rather than the 3.58 MHz its key codes assume;
// a key fraction of 25/64 semitone puts the tune back in tune.
constexpr int key_fraction = 25 << 2;

// The fields are stored in the same order as the register bytes written out for each patch below.
struct Op { int dt1_mul, tl, ks_ar, am_d1r, dt2_d2r, d1l_rr; };
struct Patch { const char* name; int fb_con, pms_ams; Op op[4]; };  // M1, M2, C1, C2 (register order)

const Patch patches[] = {
    {"BASS", (5 << 3) | 0, 0,
     {{0x01, 34, 0x1f, 10, 4, 0x3a}, {0x02, 42, 0x1f, 8, 2, 0x2a}, {0x01, 30, 0x1f, 6, 2, 0x2a},
      {0x01, 2, 0x1f, 4, 3, 0x1a}}},
    {"LEAD", (6 << 3) | 4, 0x30,
     {{0x01, 30, 0x1f, 5, 0, 0x17}, {0x32, 36, 0x1f, 5, 0, 0x17}, {0x01, 12, 0x1c, 3, 1, 0x27},
      {0x71, 14, 0x1c, 3, 1, 0x27}}},
    {"PAD", (0 << 3) | 7, 0x02,
     {{0x01, 26, 0x0e, 0x82, 0, 0x15}, {0x02, 32, 0x0e, 0x82, 0, 0x15}, {0x04, 40, 0x0e, 0x82, 0, 0x15},
      {0x31, 28, 0x0e, 0x82, 0, 0x15}}},
    {"BELL", (3 << 3) | 5, 0,
     {{0x07, 36, 0x1f, 8, 5, 0x56}, {0x01, 28, 0x1f, 9, 6, 0x56}, {0x02, 24, 0x1f, 8, 6, 0x56},
      {0x04, 34, 0x1f, 10, 7, 0x56}}},
    {"HAT", (0 << 3) | 7, 0,
     {{0x01, 127, 0x1f, 0, 0, 0x0f}, {0x01, 127, 0x1f, 0, 0, 0x0f}, {0x01, 127, 0x1f, 0, 0, 0x0f},
      {0x01, 14, 0x1f, 22, 0, 0xff}}},
    {"BOOM", (0 << 3) | 7, 0,
     {{0x01, 127, 0x1f, 0, 0, 0x0f}, {0x01, 127, 0x1f, 0, 0, 0x0f}, {0x01, 127, 0x1f, 0, 0, 0x0f},
      {0x01, 4, 0x1f, 3, 2, 0xf4}}},
    {"PLUCK", (4 << 3) | 1, 0,
     {{0x02, 32, 0x1f, 12, 4, 0x46}, {0x01, 40, 0x1f, 12, 4, 0x46}, {0x03, 36, 0x1f, 10, 5, 0x46},
      {0x01, 8, 0x1f, 9, 5, 0x46}}},
    {"ZAP", (7 << 3) | 2, 0,
     {{0x05, 20, 0x1f, 6, 4, 0x27}, {0x03, 28, 0x1f, 6, 4, 0x27}, {0x01, 30, 0x1f, 6, 4, 0x27},
      {0x01, 10, 0x1f, 5, 4, 0x27}}},
};

// For the key-on, key-off and patch commands, the low nibble of the command carries the channel.
enum { EV_KEYON = 0x00, EV_KEYOFF = 0x10, EV_PATCH = 0x20, EV_ADPCM = 0x30, EV_NOISE = 0x40, EV_LFO = 0x50,
       EV_NOP = 0x60, EV_LOOP = 0xfe, EV_END = 0xff };

// order breaks ties within a tick. Key-offs (0) come first, then patch, noise and loop (1), then
// key-ons (2), then samples (3).
struct Event { int tick, order, cmd, a, b; };

} // namespace

// Builds both sample ROMs, then an event list that is sorted and written as assembly byte rows,
// and publishes the phrase, command and patch numbers in ids.
void make_sound(SoundOut& out, IdList& ids)
{
    // Sample ROMs: drums on chip 0, effects and voices on chip 1.
    SampleRom rom0, rom1;
    // Phrase numbers follow the order of the add calls. The drum calls below use the literals 0
    // (kick), 1 (snare) and 3 (clap) on chip 0, and 3 (stab) and 4 (voice) on chip 1, so
    // reordering these calls breaks the tune.
    ids.add("PH0_KICK", rom0.add(encode_adpcm(kick())));
    ids.add("PH0_SNARE", rom0.add(encode_adpcm(snare())));
    ids.add("PH0_HAT", rom0.add(encode_adpcm(hat())));
    ids.add("PH0_CLAP", rom0.add(encode_adpcm(clap())));
    ids.add("PH1_BELL", rom1.add(encode_adpcm(bell())));
    ids.add("PH1_LASER", rom1.add(encode_adpcm(laser())));
    ids.add("PH1_COIN", rom1.add(encode_adpcm(coin())));
    ids.add("PH1_STAB", rom1.add(encode_adpcm(stab())));
    ids.add("PH1_VOICE", rom1.add(encode_adpcm(voice())));
    ids.add("PH1_BOOM", rom1.add(encode_adpcm(explosion())));
    // Two edge phrases: start equal to end plays nothing; end one past start
    // plays four codes.
    rom1.set_entry(rom1.count, 0x30000, 0x30000);
    ids.add("PH1_EMPTY", rom1.count++);
    rom1.set_entry(rom1.count, 0x30010, 0x30011);
    ids.add("PH1_TINY", rom1.count++);
    // Keeping chip 1's data below 0x30000 stops it from reaching the addresses used by the two
    // edge phrases.
    if (rom0.next > rom0.rom.size() || rom1.next > 0x30000) {
        std::fprintf(stderr, "sample ROM overflow\n");
        std::exit(1);
    }
    out.adpcm0 = rom0.rom;
    out.adpcm1 = rom1.rom;

    // The tune: eight bars of sixteen steps, twelve timer ticks (of 10 ms) a step.
    const int step = 12, bar = 16 * step;
    std::vector<Event> ev;
    auto at = [&](int tick, int order, int cmd, int a, int b) { ev.push_back({tick, order, cmd, a, b}); };
    auto note = [&](int ch, int tick, int midi, int len_steps) {
        at(tick, 2, EV_KEYON | ch, key_code(midi), key_fraction);
        // The key-off comes two ticks before the note's end. A two-step note at tick 0 releases at
        // tick 22, before a key-on at tick 24.
        at(tick + len_steps * step - 2, 0, EV_KEYOFF | ch, 0, 0);
    };
    enum { P_BASS, P_LEAD, P_PAD, P_BELL, P_HAT, P_BOOM, P_PLUCK, P_ZAP };
    at(0, 0, EV_PATCH | 0, P_BASS, 0);
    at(0, 0, EV_PATCH | 1, P_LEAD, 0);
    for (int ch = 2; ch <= 4; ch++) at(0, 0, EV_PATCH | ch, P_PAD, 0);
    at(0, 0, EV_PATCH | 5, P_BELL, 0);
    at(0, 0, EV_PATCH | 6, P_PLUCK, 0);
    // Both LFO events use the same first argument; bit 7 of the second argument selects vibrato,
    // and without it the value is tremolo.
    at(0, 0, EV_LFO, 0xc0, 0x80 | 12);  // vibrato depth
    at(0, 0, EV_LFO, 0xc0, 40);         // tremolo depth
    // With order 1, the loop marker sorts after the tick-0 patch and LFO setup and before the
    // first key-ons, so repeats skip the setup.
    at(0, 1, EV_LOOP, 0, 0);

    const int roots[8] = {45, 41, 48, 43, 45, 41, 43, 40};
    const int chords[8][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62},
                              {57, 60, 64}, {53, 57, 60}, {55, 59, 62}, {56, 59, 64}};
    // Each entry is {start step, MIDI note, length in steps}, and a length of 0 marks an unused
    // slot.
    const int melody[8][5][3] = {
        {{0, 69, 3}, {3, 72, 3}, {6, 76, 2}, {8, 74, 4}, {12, 72, 4}},
        {{0, 77, 6}, {6, 76, 2}, {8, 74, 4}, {12, 72, 4}, {0, 0, 0}},
        {{0, 76, 3}, {3, 72, 3}, {6, 67, 2}, {8, 72, 4}, {12, 76, 4}},
        {{0, 74, 8}, {8, 71, 4}, {12, 67, 4}, {0, 0, 0}, {0, 0, 0}},
        {{0, 81, 3}, {3, 79, 3}, {6, 76, 2}, {8, 72, 4}, {12, 76, 4}},
        {{0, 77, 3}, {3, 76, 3}, {6, 74, 2}, {8, 72, 4}, {12, 69, 4}},
        {{0, 71, 4}, {4, 74, 4}, {8, 79, 4}, {12, 77, 4}, {0, 0, 0}},
        {{0, 76, 8}, {8, 80, 4}, {12, 83, 4}, {0, 0, 0}, {0, 0, 0}},
    };
    for (int b = 0; b < 8; b++) {
        int t0 = b * bar;
        // The bass plays every second step, switching to the octave above on steps 2, 6, 10 and
        // 14.
        for (int s = 0; s < 16; s += 2) note(0, t0 + s * step, roots[b] + ((s & 2) ? 12 : 0), 2);
        // Channels 2-4 each hold one chord tone for the whole bar.
        for (int k = 0; k < 3; k++) note(2 + k, t0, chords[b][k], 16);
        for (auto& m : melody[b])
            if (m[2]) note(1, t0 + m[0] * step, m[1], m[2]);
        for (int s = 0; s < 16; s++) {
            // The bell arpeggio cycles through the chord tones one octave up, and another octave
            // higher in the second half of the bar.
            int c = chords[b][s % 3] + 12 + (s >= 8 ? 12 : 0);
            note(5, t0 + s * step, c, 1);
        }
        // The pluck joins only in bars 4-7, on steps 2, 6, 10 and 14.
        if (b >= 4)
            for (int s = 2; s < 16; s += 4) note(6, t0 + s * step, chords[b][(s / 4) % 3] + 12, 2);
        // Drums: kick and snare from chip 0, hats from the YM2151's noise.
        auto sample = [&](int tick, int chip, int phrase, int voice_bit, int vol) {
            // The first argument carries the chip in bit 7 and the phrase number below it; the
            // second argument carries the voice bit and the volume.
            at(tick, 3, EV_ADPCM, (chip << 7) | phrase, voice_bit | vol);
        };
        sample(t0, 0, 0, 0x80, 0);
        sample(t0 + 8 * step, 0, 0, 0x80, 0);
        // Odd bars get an extra kick on step 10 with volume 1.
        if (b & 1) sample(t0 + 10 * step, 0, 0, 0x80, 1);
        sample(t0 + 4 * step, 0, 1, 0x40, 0);
        sample(t0 + 12 * step, 0, 1, 0x40, 0);
        // The clap plays on step 14 of bars 3 and 7 only.
        if ((b & 3) == 3) sample(t0 + 14 * step, 0, 3, 0x20, 0);
        for (int s = 0; s < 16; s += 2) {
            int t = t0 + s * step;
            // The patch and noise setting (order 1) sort ahead of this tick's key-on (order 2),
            // and the noise value alternates between two settings on alternating eighths.
            at(t, 1, EV_PATCH | 7, P_HAT, 0);
            at(t, 1, EV_NOISE, 0x80 | ((s & 2) ? 0x1a : 0x1d), 0);
            at(t, 2, EV_KEYON | 7, 0x4a, 0);
            at(t + step - 2, 0, EV_KEYOFF | 7, 0, 0);
        }
        if (b == 0 || b == 4) sample(t0, 1, 3, 0x10, 1);  // chord stab from chip 1
        if (b == 7) sample(t0 + 8 * step, 1, 4, 0x10, 0);  // "yeah"
    }
    int end = 8 * bar;
    // The stable sort keeps insertion order among events that share both tick and order.
    std::stable_sort(ev.begin(), ev.end(), [](const Event& x, const Event& y) {
        return x.tick != y.tick ? x.tick < y.tick : x.order < y.order;
    });

    AsmText& s = out.song;
    s.line("| Generated tune for the sound program.");
    s.line("| Patch: FB/CON, PMS/AMS, then per operator (M1, M2, C1, C2) DT1/MUL, TL,");
    s.line("| KS/AR, AMS-EN/D1R, DT2/D2R, D1L/RR; 32 bytes each.");
    s.line("        .even");
    s.line("song_patches:");
    for (const Patch& p : patches) {
        // Each patch is 2 + 4 × 6 = 26 bytes, padded with zeros to 32.
        std::vector<int> b = {p.fb_con, p.pms_ams};
        for (const Op& o : p.op) {
            int v[6] = {o.dt1_mul, o.tl, o.ks_ar, o.am_d1r, o.dt2_d2r, o.d1l_rr};
            b.insert(b.end(), v, v + 6);
        }
        while (b.size() < 32) b.push_back(0);
        s.bytes("", b);
        s.line(std::string("        | ") + p.name);
    }
    s.line("| Events: ticks to wait before the event, command, two arguments.");
    s.line("song_events:");
    int now = 0;
    auto emit = [&](int delta, int cmd, int a, int b) {
        // A wait must fit in a byte, so longer gaps are split into NOP events. A delta of 600
        // becomes two 255-tick NOPs followed by the event with delta 90.
        while (delta > 255) { s.bytes("", {255, EV_NOP, 0, 0}); delta -= 255; }
        s.bytes("", {delta, cmd, a, b});
    };
    for (const Event& e : ev) {
        emit(e.tick - now, e.cmd, e.a, e.b);
        now = e.tick;
    }
    // The end marker waits out the rest of bar 8, so a repeat starts exactly on the bar.
    emit(end - now, EV_END, 0, 0);
    // These names give the sound program the same command numbers that were used to build the
    // event bytes.
    ids.add("SEQ_KEYON", EV_KEYON);
    ids.add("SEQ_KEYOFF", EV_KEYOFF);
    ids.add("SEQ_PATCH", EV_PATCH);
    ids.add("SEQ_ADPCM", EV_ADPCM);
    ids.add("SEQ_NOISE", EV_NOISE);
    ids.add("SEQ_LFO", EV_LFO);
    ids.add("SEQ_NOP", EV_NOP);
    ids.add("SEQ_LOOP", EV_LOOP);
    ids.add("SEQ_END", EV_END);
    ids.add("PATCH_BOOM", P_BOOM);
    ids.add("PATCH_ZAP", P_ZAP);
    ids.add("PATCH_HAT", P_HAT);
    ids.add("TIMER_A_VALUE", 477);  // 64 x (1024 - 477) clocks at 3.5 MHz: 10.0 ms
    // Commands the main program sends through the sound latch.
    ids.add("SND_MUSIC_START", 0x01);
    ids.add("SND_MUSIC_STOP", 0x02);
    ids.add("SND_SAMPLE", 0x10);  // plus a chip-1 phrase number
    ids.add("SND_FM_BOOM", 0x20);
    ids.add("SND_FM_ZAP", 0x21);
}
