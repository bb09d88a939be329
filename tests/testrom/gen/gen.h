// Shared pieces of the test-ROM generator.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Named numbers shared by the generator, the C parts and the assembly parts
// of the two programs (sprite numbers, tile numbers, sound commands...).
struct IdList {
    std::vector<std::pair<std::string, int>> ids;
    void add(const std::string& name, int value) { ids.emplace_back(name, value); }
};

// Assembly text written into an include file.
struct AsmText {
    std::string text;
    void line(const std::string& s) { text += s; text += '\n'; }
    void words(const std::string& label, const std::vector<int>& v);
    void bytes(const std::string& label, const std::vector<int>& v);
    void longs(const std::string& label, const std::vector<uint32_t>& v);
    void string(const std::string& label, const std::string& s); // zero-terminated
};

struct GraphicsOut {
    Bytes layer0, layer1, layer2;   // sk_m01, sk_m04, sk_09
    Bytes sprites_lo, sprites_hi;   // sk_m03, sk_m02
    std::vector<int> palette;       // 1024 colour words
};

struct SoundOut {
    Bytes adpcm0, adpcm1;  // sk_11, sk_10
    AsmText song;          // patches and the event list for the sound program
};

void make_graphics(GraphicsOut& out, IdList& ids);
void make_sound(SoundOut& out, IdList& ids);
// Priority PROM plus, in `text`, the tables the main program shows for each mode.
Bytes make_priority_prom(AsmText& text);
// The stacking order that the board derives from a PROM, one per mode.
uint32_t derive_priority_order(const Bytes& prom, int mode);

bool write_file(const std::string& path, const Bytes& data);
bool write_text(const std::string& path, const std::string& text);
