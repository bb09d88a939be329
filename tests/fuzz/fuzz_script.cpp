// The input-script reader: the input is the whole script file.
//
// Properties: the reader never takes more entries than the file has lines
// (however long a line is), and the entries it took are the ones the harness
// then applies, the last one for a frame winning, in whatever order the
// frames are asked for.
#include <cstddef>
#include <cstdint>

#include "board/machine_state.h"
#include "frontend/harness.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

size_t line_count(const uint8_t* data, size_t size) {
    size_t lines = 0;
    for (size_t i = 0; i < size; ++i)
        if (data[i] == '\n') ++lines;
    return lines + (size > 0 && data[size - 1] != '\n' ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratch_file("script.txt");
    fuzz::write_bytes(path, data, size);
    clear_script();
    if (!read_script(path.c_str())) fuzz::fail("an existing script could not be opened");
    if (script_count < 0 || size_t(script_count) > line_count(data, size))
        fuzz::fail("more script entries than lines");

    for (int i = 0; i < script_count; ++i) {
        const uint32_t frame = script_entries[i].frame;
        const ScriptEntry* last = nullptr;
        for (int j = 0; j < script_count; ++j)
            if (script_entries[j].frame == frame) last = &script_entries[j];
        machine_state.sys = uint8_t(~last->sys);
        machine_state.p1 = uint8_t(~last->p1);
        if (!apply_script(frame)) fuzz::fail("an entry's frame did not match");
        if (machine_state.sys != last->sys || machine_state.p1 != last->p1)
            fuzz::fail("the last entry of a frame did not win");
    }
    clear_script();
    return 0;
}
