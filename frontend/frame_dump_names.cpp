/*
 * Formats headless-run bitmap names and maps a name back to its frame number, accepting only names
 * the run would write.
 */
#include "frontend/frame_dump_names.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int frame_dump_name(char* buf, size_t size, int number) {
    return snprintf(buf, size, "frame_%05d.bmp", number);
}

int due_bitmap_number(const char* name, int frames) {
    if (strncmp(name, "frame_", 6) != 0) return 0;
    char* end = nullptr;
    errno = 0;
    const long number = strtol(name + 6, &end, 10);
    if (errno || number < 1 || number > frames || strcmp(end, ".bmp") != 0 || !frame_dump_due(int(number) - 1, frames))
        return 0;
    char formatted[32];
    frame_dump_name(formatted, sizeof formatted, int(number));
    // Reformatting and comparing rejects spellings strtol accepts, such as "frame_60.bmp" or
    // "frame_+0060.bmp"; "frame_00060.bmp" with frames at least 60 gives 60.
    return strcmp(formatted, name) == 0 ? int(number) : 0;
}
