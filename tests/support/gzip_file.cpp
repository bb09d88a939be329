/*
 * Decompresses a gzip file in 64 KB reads and appends the bytes to out.
 */
#include "tests/support/gzip_file.h"

#include <zlib.h>

bool read_gzip(const std::string& path, std::string& out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[1 << 16];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    // gzread returns -1 on error, so bytes read before a damaged part stay in out even though
    // false is returned.
    const bool ok = n == 0;
    gzclose(f);
    return ok;
}
