// Where to look for the ROM set when the command line names none.
#pragma once

#include <cstddef>

constexpr size_t kRomPathBufSize = 1024;

// Asks for the preference directory (ending with a separator), or gives null.
using PrefDirQuery = const char* (*)(void);

// The places the search looks in. The platform layer's base directory and a
// way to ask for its preference directory are passed in, so the search itself
// needs no platform layer. Any of them may be null.
struct RomSearchPlaces {
    const char* base_dir;
    // Asked only when the search gets that far: the platform layer creates
    // the preference directory when asked for its name.
    PrefDirQuery pref_dir;
    const char* appimage;     // APPIMAGE
    const char* home;         // HOME, or USERPROFILE when HOME is unset (absolute paths only)
};

// The environment's part of the places (APPIMAGE, HOME / USERPROFILE); an
// empty variable counts as unset, and so does a home that is no absolute path.
RomSearchPlaces rom_search_places_from_env(const char* base_dir, PrefDirQuery pref_dir);

// Fills buf with the first candidate that opens for reading and returns 1;
// when none does, buf holds "skarnvle.zip" and the result is 0. A candidate
// whose path would not fit in buf is skipped, never shortened.
int find_rom_set(const RomSearchPlaces& places, char* buf, size_t size);
