// From the command line to a running board: options, trace file, platform
// layer, ROM set, reset, mode line, script, and the hand-over to one of the
// three runs.
#pragma once

#include <cstddef>

// The whole program: returns the process exit code.
int skarnvale_main(int argc, char** argv);

// The ROM-set failure text (cut to the buffer when the path is very long).
void format_rom_failure(char* buf, size_t size, const char* path);
// The message box's text: the same, with the loader's report under it, so a
// desktop user learns which images are wrong; cut to the buffer with "...".
void format_rom_failure_box(char* buf, size_t size, const char* path, const char* report);
