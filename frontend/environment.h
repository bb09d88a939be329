// What the program takes from the environment. A variable set to nothing
// (`SKV_WAV= cmd`, or a script's blank variable) counts as unset: naming no
// file, it cannot mean one.
#pragma once

// The variable's value, or null when it is unset or empty.
const char* env_value(const char* name);
// The value when it is an absolute path, else null: a home folder given as
// "" or "rh" would put the program's folders at the root of the file system
// or under the working folder.
const char* env_absolute_path(const char* name);

// The XDG rules ignore an XDG_DATA_HOME that is empty or relative; the
// platform layer would take it as it stands and make its preference folder at
// the root ("/recomp/skarnvale/") or under the working folder. Removed from
// the environment at start, so the platform layer never sees it.
void ignore_unusable_data_home(void);

// The platform layer's preference folder (made when asked for), or null with
// the platform layer's error set. The platform layer builds it from
// XDG_DATA_HOME, else from HOME; a HOME it would build a relative or rootless
// folder from counts as unset, so there is none. Nor is there one when the
// name is taken by something other than a folder (a file, a dangling link).
char* ask_pref_path(void);
