#include "board/zip_archive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

struct ZipArchive {
    zip_t* zip;
    FileId file;
    char reason[256];  // the text of the last failed call, copied out of the library
};

namespace {

char open_reason[256];

const char* keep(char* buf, size_t size, const char* text) {
    std::snprintf(buf, size, "%s", text);
    return buf;
}

// The library's text for one of its error codes; a system error takes errno,
// so this must come straight after the failing call.
const char* text_of_code(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    keep(open_reason, sizeof open_reason, zip_error_strerror(&error));
    zip_error_fini(&error);
    return open_reason;
}

void set_reason(const char** reason, const char* text) {
    if (reason) *reason = text;
}

}  // namespace

ZipArchive* zip_archive_open(const char* path, const char** reason, ZipOpenFailure* failure) {
    if (failure) *failure = kZipNoFile;
    const char* why = nullptr;
    const int fd = open_regular_file(path, &why);
    if (fd < 0) {
        set_reason(reason, keep(open_reason, sizeof open_reason, why));
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        set_reason(reason, keep(open_reason, sizeof open_reason, std::strerror(errno)));
        close(fd);
        return nullptr;
    }
    if (failure) *failure = kZipNotAnArchive;
    // The library takes an empty file for an archive with no entries; it holds
    // not even the end record, so it is called what it is.
    if (st.st_size == 0) {
        set_reason(reason, text_of_code(ZIP_ER_NOZIP));
        close(fd);
        return nullptr;
    }
    int error = 0;
    zip_t* zip = zip_fdopen(fd, ZIP_RDONLY, &error);
    if (!zip) {
        set_reason(reason, text_of_code(error));
        close(fd);  // the library takes the descriptor only when it succeeds
        return nullptr;
    }
    return new ZipArchive{zip, file_id_of_stat(st), {}};
}

void zip_archive_close(ZipArchive* archive) {
    if (!archive) return;
    zip_discard(archive->zip);  // read-only: nothing to write back
    delete archive;
}

FileId zip_archive_file(const ZipArchive* archive) { return archive->file; }

uint64_t zip_archive_entry_count(ZipArchive* archive) {
    const zip_int64_t n = zip_get_num_entries(archive->zip, 0);
    return n > 0 ? uint64_t(n) : 0;
}

const char* zip_archive_entry_name(ZipArchive* archive, uint64_t index) {
    return zip_get_name(archive->zip, index, ZIP_FL_ENC_RAW);
}

int zip_archive_entry_size(ZipArchive* archive, uint64_t index, uint64_t* size, const char** reason) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive->zip, index, 0, &st) != 0) {
        set_reason(reason, keep(archive->reason, sizeof archive->reason, zip_strerror(archive->zip)));
        return 0;
    }
    if (!(st.valid & ZIP_STAT_SIZE)) {
        set_reason(reason, "no size stated");
        return 0;
    }
    *size = st.size;
    return 1;
}

int zip_archive_extract(ZipArchive* archive, uint64_t index, uint8_t* dst, uint64_t size, const char** reason) {
    zip_file_t* file = zip_fopen_index(archive->zip, index, 0);
    if (!file) {
        set_reason(reason, keep(archive->reason, sizeof archive->reason, zip_strerror(archive->zip)));
        return 0;
    }
    const char* why = nullptr;
    uint64_t got = 0;
    while (!why && got < size) {
        const zip_int64_t n = zip_fread(file, dst + got, size - got);
        if (n < 0)
            why = zip_file_strerror(file);
        else if (n == 0)
            why = "data shorter than its stated size";
        else
            got += uint64_t(n);
    }
    if (!why) {
        // One byte more must meet the end of the entry: this also makes the
        // library check the entry's own CRC and length, and stops a lying
        // stated size early instead of inflating whatever follows.
        uint8_t extra;
        const zip_int64_t n = zip_fread(file, &extra, 1);
        if (n < 0)
            why = zip_file_strerror(file);
        else if (n > 0)
            why = "data longer than its stated size";
    }
    // The file's own text goes when it is closed.
    if (why) set_reason(reason, keep(archive->reason, sizeof archive->reason, why));
    zip_fclose(file);
    return why ? 0 : 1;
}

uint32_t crc32_of(const uint8_t* data, size_t size) {
    return uint32_t(crc32_z(0L, data, size));
}
