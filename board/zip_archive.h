// The ROM set's zip archives and its CRC-32, behind one small interface so that
// nothing else on the board depends on the zip library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/regular_file.h"

struct ZipArchive;

// Why an archive did not open: the path gave no regular file to read (it does
// not exist, cannot be opened, or is a folder, FIFO or device), or it did but
// the zip library refused what the file holds.
enum ZipOpenFailure { kZipNoFile, kZipNotAnArchive };

// Opens the regular file at path as a zip archive; null when it is not one (a
// folder, FIFO or device is never opened for reading). On failure *reason
// (when given) is the system's or the library's text, valid until the next
// failed open, and *failure says which of the two refused.
ZipArchive* zip_archive_open(const char* path, const char** reason = nullptr, ZipOpenFailure* failure = nullptr);
void zip_archive_close(ZipArchive* archive);
// The file the archive is read from, taken from the descriptor it was opened through.
FileId zip_archive_file(const ZipArchive* archive);

uint64_t zip_archive_entry_count(ZipArchive* archive);
// The entry's stored name, owned by the archive until it is closed; null on error.
const char* zip_archive_entry_name(ZipArchive* archive, uint64_t index);
// The uncompressed size the archive states for the entry; 0 when it states none.
// The *reason texts of these two stay valid until the archive's next call.
int zip_archive_entry_size(ZipArchive* archive, uint64_t index, uint64_t* size, const char** reason = nullptr);
// Extracts the entry into dst, which holds exactly size bytes. 1 only when the
// entry inflates to exactly size bytes without error; never writes past dst,
// however much the entry would really inflate to.
int zip_archive_extract(ZipArchive* archive, uint64_t index, uint8_t* dst, uint64_t size,
                        const char** reason = nullptr);

// The standard CRC-32 (starting value 0).
uint32_t crc32_of(const uint8_t* data, size_t size);
