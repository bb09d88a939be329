#include "board/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

struct ZipArchive {
    zip_t* zip;
};

ZipArchive* zip_archive_open(const char* path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    int error = 0;
    zip_t* zip = zip_fdopen(fd, ZIP_RDONLY, &error);
    if (!zip) {
        close(fd);  // the library takes the descriptor only when it succeeds
        return nullptr;
    }
    return new ZipArchive{zip};
}

void zip_archive_close(ZipArchive* archive) {
    if (!archive) return;
    zip_discard(archive->zip);  // read-only: nothing to write back
    delete archive;
}

uint64_t zip_archive_entry_count(ZipArchive* archive) {
    const zip_int64_t n = zip_get_num_entries(archive->zip, 0);
    return n > 0 ? uint64_t(n) : 0;
}

const char* zip_archive_entry_name(ZipArchive* archive, uint64_t index) {
    return zip_get_name(archive->zip, index, ZIP_FL_ENC_RAW);
}

int zip_archive_entry_size(ZipArchive* archive, uint64_t index, uint64_t* size) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive->zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return 0;
    *size = st.size;
    return 1;
}

int zip_archive_extract(ZipArchive* archive, uint64_t index, uint8_t* dst, uint64_t size) {
    zip_file_t* file = zip_fopen_index(archive->zip, index, 0);
    if (!file) return 0;
    uint64_t got = 0;
    int ok = 1;
    while (got < size) {
        const zip_int64_t n = zip_fread(file, dst + got, size - got);
        if (n <= 0) {
            ok = 0;  // error, or fewer bytes than stated
            break;
        }
        got += uint64_t(n);
    }
    if (ok) {
        // One byte more must meet the end of the entry: this also makes the
        // library check the entry's own CRC, and stops a lying stated size early.
        uint8_t extra;
        if (zip_fread(file, &extra, 1) != 0) ok = 0;
    }
    zip_fclose(file);
    return ok;
}

uint32_t crc32_of(const uint8_t* data, size_t size) {
    return uint32_t(crc32_z(0L, data, size));
}
