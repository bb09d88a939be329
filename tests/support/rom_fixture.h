// ROM sets made on the fly for board tests: a temporary folder, twelve images
// of the right sizes filled with a reproducible pattern, the directory form,
// and a small zip writer that can also write deliberately broken archives.
#pragma once

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board/rom_set.h"

namespace rom_fixture {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "skv_rom_XXXXXX").string();
        if (mkdtemp(templ.data())) path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Image of row `row`, `size` bytes; `seed` varies the content between sets.
inline Bytes make_image(int row, uint32_t size, uint32_t seed = 1) {
    Bytes b(size);
    uint32_t x = 0x9e3779b9u * uint32_t(row + 1) ^ seed * 0x85ebca6bu;
    for (uint32_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = uint8_t(x >> 24);
    }
    return b;
}

inline std::vector<Bytes> make_images(uint32_t seed = 1) {
    std::vector<Bytes> images;
    for (int row = 0; row < kRomCount; ++row) images.push_back(make_image(row, rom_table[row].size, seed));
    return images;
}

inline bool write_file(const std::string& path, const Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

inline Bytes read_file(const std::string& path) {
    Bytes data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

// Writes the images as files named after the table into dir.
inline void write_dir_set(const std::string& dir, const std::vector<Bytes>& images) {
    for (int row = 0; row < kRomCount; ++row) write_file(dir + "/" + rom_table[row].name, images[row]);
}

inline uint32_t crc_of(const Bytes& b) { return uint32_t(crc32_z(0L, b.data(), b.size())); }

// One entry of a hand-written archive. The stated values normally follow the
// data; the overrides let a test make an archive lie about them.
struct ZipEntry {
    std::string name;
    Bytes data;
    bool deflate = false;
    int64_t stated_size = -1;  // uncompressed size written in the headers
    int64_t stated_crc = -1;
};

inline Bytes deflate_raw(const Bytes& in) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&zs, uLong(in.size())));
    zs.next_in = const_cast<Bytes::value_type*>(in.data());
    zs.avail_in = uInt(in.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// A plain (non-zip64) archive, entries in the given order, duplicates allowed.
inline Bytes build_zip(const std::vector<ZipEntry>& entries) {
    Bytes out, central;
    for (const ZipEntry& e : entries) {
        const Bytes stored = e.deflate ? deflate_raw(e.data) : e.data;
        const uint32_t crc = e.stated_crc >= 0 ? uint32_t(e.stated_crc) : crc_of(e.data);
        const uint32_t usize = e.stated_size >= 0 ? uint32_t(e.stated_size) : uint32_t(e.data.size());
        const uint32_t offset = uint32_t(out.size());
        const uint16_t method = e.deflate ? 8 : 0;
        auto header_tail = [&](Bytes& b) {
            put16(b, 20);       // version needed
            put16(b, 0);        // flags
            put16(b, method);
            put16(b, 0);        // time
            put16(b, 0x21);     // date: 1980-01-01
            put32(b, crc);
            put32(b, uint32_t(stored.size()));
            put32(b, usize);
            put16(b, uint16_t(e.name.size()));
            put16(b, 0);        // extra length
        };
        put32(out, 0x04034b50);
        header_tail(out);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), stored.begin(), stored.end());

        put32(central, 0x02014b50);
        put16(central, 20);     // version made by
        header_tail(central);
        put16(central, 0);      // comment length
        put16(central, 0);      // disk
        put16(central, 0);      // internal attributes
        put32(central, 0);      // external attributes
        put32(central, offset);
        central.insert(central.end(), e.name.begin(), e.name.end());
    }
    const uint32_t central_offset = uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, uint16_t(entries.size()));
    put16(out, uint16_t(entries.size()));
    put32(out, uint32_t(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

// The entries of a complete set, named by the table, with an optional folder prefix.
inline std::vector<ZipEntry> set_entries(const std::vector<Bytes>& images, const std::string& prefix = "") {
    std::vector<ZipEntry> entries;
    for (int row = 0; row < kRomCount; ++row) entries.push_back({prefix + rom_table[row].name, images[row]});
    return entries;
}

}  // namespace rom_fixture
