// Reads a gzip file (the shared reference data) whole into memory.
#pragma once

#include <string>

// Appends the file's uncompressed bytes to out; false when it cannot be
// opened or is damaged.
bool read_gzip(const std::string& path, std::string& out);
