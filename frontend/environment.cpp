#include "frontend/environment.h"

#include <SDL.h>

#include <cstdlib>

const char* env_value(const char* name) {
    const char* value = getenv(name);
    return value && *value ? value : nullptr;
}

const char* env_absolute_path(const char* name) {
    const char* value = getenv(name);
    return value && value[0] == '/' ? value : nullptr;
}

void ignore_unusable_data_home(void) {
    if (getenv("XDG_DATA_HOME") && !env_absolute_path("XDG_DATA_HOME")) unsetenv("XDG_DATA_HOME");
}

char* ask_pref_path(void) {
    if (!env_absolute_path("XDG_DATA_HOME") && !env_absolute_path("HOME")) {
        SDL_SetError("neither XDG_DATA_HOME nor HOME is an absolute path");
        return nullptr;
    }
    return SDL_GetPrefPath("recomp", "skarnvale");
}
