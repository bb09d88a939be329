// The ROM set's zip archives and its CRC-32, behind one small interface so that
// nothing else on the board depends on the zip library.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZipArchive;

// Opens the regular file at path as a zip archive; null when it is not one (or
// is no regular file: a folder, FIFO or device is never opened for reading).
ZipArchive* zip_archive_open(const char* path);
void zip_archive_close(ZipArchive* archive);

uint64_t zip_archive_entry_count(ZipArchive* archive);
// The entry's stored name, owned by the archive until it is closed; null on error.
const char* zip_archive_entry_name(ZipArchive* archive, uint64_t index);
// The uncompressed size the archive states for the entry; 0 when it states none.
int zip_archive_entry_size(ZipArchive* archive, uint64_t index, uint64_t* size);
// Extracts the entry into dst, which holds exactly size bytes. 1 only when the
// entry inflates to exactly size bytes without error; never writes past dst,
// however much the entry would really inflate to.
int zip_archive_extract(ZipArchive* archive, uint64_t index, uint8_t* dst, uint64_t size);

// The standard CRC-32 (starting value 0).
uint32_t crc32_of(const uint8_t* data, size_t size);
