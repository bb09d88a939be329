/*
 * Checks our chip's output and status bytes against per-case CRC-32 digests. read_digests turns
 * each non-comment line into a CaseDigest, and keeps a line only when each CRC list has one entry
 * per block. first_departure then rebuilds, block by block, the bytes the digests were made from
 * and reports the first output block and the first flags block whose CRC differs.
 */
#include "tests/ym2151/reference/reference_digest.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace ymref {

namespace {

// Accepts only comma-separated 8-digit lowercase hex words, and exactly expected of them; an empty
// field gives none.
bool parse_crcs(const std::string& field, size_t expected, std::vector<uint32_t>& crcs) {
    std::istringstream in(field);
    std::string one;
    while (std::getline(in, one, ',')) {
        if (one.size() != 8 || one.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
        crcs.push_back(uint32_t(std::stoul(one, nullptr, 16)));
    }
    return crcs.size() == expected;
}

// Rounds up: 10 frames in blocks of 4 make 3 blocks, the last holding 2.
size_t blocks_of(size_t count, size_t block) { return (count + block - 1) / block; }

uint32_t crc32_of(const uint8_t* bytes, size_t size) {
    // Seeds with zlib's initial value, so the result is a plain CRC-32 of the bytes.
    return uint32_t(crc32(crc32(0, nullptr, 0), bytes, uInt(size)));
}

template <typename Sample>
long first_output_block(const CaseDigest& d, const Sample* frames) {
    const size_t count = d.samples - size_t(d.lag);
    std::vector<uint8_t> bytes;
    for (size_t b = 0; b < d.output.size(); ++b) {
        const size_t from = b * d.block, to = std::min(count, from + d.block);
        bytes.clear();
        for (size_t i = 2 * from; i < 2 * to; ++i) {
            const int32_t v = frames[i];
            // A value outside int16 fails its block at once, since the digests hash int16 frames.
            if (v < INT16_MIN || v > INT16_MAX) return long(b);
            // Low byte first, then high: little-endian, as the digests expect.
            bytes.push_back(uint8_t(v));
            bytes.push_back(uint8_t(uint32_t(v) >> 8));
        }
        if (crc32_of(bytes.data(), bytes.size()) != d.output[b]) return long(b);
    }
    return -1;
}

long first_flags_block(const CaseDigest& d, const uint8_t* status) {
    std::vector<uint8_t> flags;
    for (size_t b = 0; b < d.flags.size(); ++b) {
        const size_t from = b * d.block, to = std::min<size_t>(d.samples, from + d.block);
        flags.assign(status + from, status + to);
        // Only status bits 0-1 are hashed.
        for (uint8_t& f : flags) f &= 3;
        if (crc32_of(flags.data(), flags.size()) != d.flags[b]) return long(b);
    }
    return -1;
}

}  // namespace

uint32_t crc32_of(const std::string& bytes) {
    return crc32_of(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool read_digests(const std::string& path, std::vector<CaseDigest>& cases, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        CaseDigest d;
        std::string script, output, flags;
        std::vector<uint32_t> script_crc;
        // lag is checked against samples before the subtraction, so the block count cannot wrap;
        // block > 0 keeps blocks_of from dividing by zero.
        const bool ok = bool(fields >> d.name >> d.samples >> d.lag >> d.block >> script >> output >> flags) &&
                        d.block > 0 && d.lag >= 0 && uint32_t(d.lag) <= d.samples &&
                        parse_crcs(script, 1, script_crc) &&
                        parse_crcs(output, blocks_of(d.samples - uint32_t(d.lag), d.block), d.output) &&
                        parse_crcs(flags, blocks_of(d.samples, d.block), d.flags);
        if (!ok) {
            // Cases read before the bad line stay in cases.
            error = path + ": bad line '" + line.substr(0, 60) + "'";
            return false;
        }
        d.script_crc = script_crc[0];
        cases.push_back(std::move(d));
    }
    return true;
}

DigestDeparture first_departure(const CaseDigest& d, const int16_t* frames, const uint8_t* status) {
    return {first_output_block(d, frames), first_flags_block(d, status)};
}

// int32 frames take the chip run's wider output and share the same block walk.
DigestDeparture first_departure(const CaseDigest& d, const int32_t* frames, const uint8_t* status) {
    return {first_output_block(d, frames), first_flags_block(d, status)};
}

}  // namespace ymref
