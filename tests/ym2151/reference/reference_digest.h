// The reference as the repository keeps it (data/digests.tsv): for each case
// CRC-32s, block by block, of the chip's output lined up with ours and of its
// timer flags, so that a clone can tell "exact" without the raw outputs.
// make_reference.py writes them; both sides must compute them alike (zlib's
// CRC-32 over little-endian int16 L, R frames, and over status & 3 bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ymref {

struct CaseDigest {
    std::string name;
    uint32_t samples = 0;
    int lag = 0;         // samples by which the reference's output trails ours
    uint32_t block = 0;  // frames (and status bytes) per CRC
    uint32_t script_crc = 0;
    std::vector<uint32_t> output;  // reference frames from `lag` on, against ours from 0
    std::vector<uint32_t> flags;   // status bits 0-1 from sample 0, no lag
};

// The cases of a digests file, in its order; false with a one-line reason
// in error when it cannot be read or a line is malformed.
bool read_digests(const std::string& path, std::vector<CaseDigest>& cases, std::string& error);

uint32_t crc32_of(const std::string& bytes);

// The first block of a case whose digest differs, in output and in timer
// flags; -1 where every block agrees.
struct DigestDeparture {
    long output_block = -1, flags_block = -1;
    bool none() const { return output_block < 0 && flags_block < 0; }
};

// frames: L, R interleaved, samples - lag of them, lined up with the
// digest's; status: samples bytes. A sample that int16 cannot hold departs.
DigestDeparture first_departure(const CaseDigest& d, const int16_t* frames, const uint8_t* status);
DigestDeparture first_departure(const CaseDigest& d, const int32_t* frames, const uint8_t* status);

}  // namespace ymref
