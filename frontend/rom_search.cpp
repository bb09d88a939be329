#include "frontend/rom_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/environment.h"

namespace {

const char kZipName[] = "skarnvle.zip";

// Formats a candidate into buf and takes it when that file opens for reading.
// A path cut to fit would name some other file, so it counts as not found.
__attribute__((format(printf, 3, 4))) int try_candidate(char* buf, size_t size, const char* format,
                                                        ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, size, format, args);
    va_end(args);
    if (n < 0 || size_t(n) >= size) return 0;
    // Opened for reading without blocking: a FIFO of that name must not
    // hang the start-up (opening it for reading would wait for a writer).
    const int fd = open(buf, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return 0;
    close(fd);
    return 1;
}

}  // namespace

RomSearchPlaces rom_search_places_from_env(const char* base_dir, PrefDirQuery pref_dir) {
    // A home that is no absolute path counts as unset: "" would mean the
    // root of the file system, "rh" a folder under the working folder.
    RomSearchPlaces places{base_dir, pref_dir, env_value("APPIMAGE"), env_absolute_path("HOME")};
    if (!places.home) places.home = env_absolute_path("USERPROFILE");
    return places;
}

int find_rom_set(const RomSearchPlaces& places, char* buf, size_t size) {
    static const char* const kNames[] = {kZipName, "roms/skarnvle.zip", "skarnvle"};
    for (const char* name : kNames) {
        if (places.base_dir && try_candidate(buf, size, "%s%s", places.base_dir, name)) return 1;
        if (try_candidate(buf, size, "%s", name)) return 1;
    }

    // An AppImage keeps its ROM set beside the image file, not inside it. The
    // directory is cut from the whole value, so a long file name cannot move
    // the cut; a directory too long for the buffer is skipped, not shortened.
    if (places.appimage) {
        char dir[1024];
        const char* slash = strrchr(places.appimage, '/');
        size_t len = slash ? size_t(slash - places.appimage) : strlen(places.appimage);
        if (len < sizeof dir) {
            memcpy(dir, places.appimage, len);
            dir[len] = '\0';
            if (try_candidate(buf, size, "%s/skarnvle.zip", dir)) return 1;
            if (try_candidate(buf, size, "%s/roms/skarnvle.zip", dir)) return 1;
        }
    }

    const char* pref_dir = places.pref_dir ? places.pref_dir() : nullptr;
    if (pref_dir && try_candidate(buf, size, "%sskarnvle.zip", pref_dir)) return 1;
    if (places.home && try_candidate(buf, size, "%s/Downloads/skarnvle.zip", places.home)) return 1;

    snprintf(buf, size, "%s", kZipName);
    return 0;
}
