/*
 * Reads environment variables, counting empty or non-absolute values as unset, and asks SDL for
 * its preference folder only when XDG_DATA_HOME or HOME is an absolute path, then keeps the answer
 * only if it names an existing folder.
 */
#include "frontend/environment.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

const char* env_value(const char* name) {
    const char* value = getenv(name);
    return value && *value ? value : nullptr;
}

const char* env_absolute_path(const char* name) {
    const char* value = getenv(name);
    // An empty value also yields null here, since its first character is the terminator and not
    // '/'.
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
    char* pref = SDL_GetPrefPath("recomp", "skarnvale");
    if (!pref) return nullptr;
    // The platform layer takes a name that already exists as the folder made,
    // whatever it is: a file or a link to nowhere there would fail every save.
    std::string folder(pref);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        // errno is saved at once because the lstat below may overwrite it.
        const int err = errno;
        // A dangling link makes stat fail with ENOENT while lstat still finds the link itself.
        if (err == ENOENT && lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            SDL_SetError("%s is a link that leads nowhere", folder.c_str());
        else
            SDL_SetError("%s: %s", folder.c_str(), strerror(err));
    } else if (!S_ISDIR(st.st_mode)) {
        SDL_SetError("%s is not a folder", folder.c_str());
    } else {
        return pref;
    }
    SDL_free(pref);
    return nullptr;
}
