// Assembles small 68000 programs for tests with Debian's binutils-m68k-linux-gnu.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace m68k_asm {

// The flat binary of `source` assembled at address 0 (".org" places code);
// empty when the assembler is missing or the source does not assemble.
inline std::vector<uint8_t> assemble(const std::string& source) {
    std::string dir = (std::filesystem::temp_directory_path() / "skv_asm_XXXXXX").string();
    if (!mkdtemp(dir.data())) return {};
    {
        std::ofstream s(dir + "/p.s");
        s << source << "\n";
    }
    const std::string cmd = "cd " + dir +
                            " && m68k-linux-gnu-as -m68000 -o p.o p.s && "
                            // Linked at 0 so that ".long label" holds the label's address.
                            "m68k-linux-gnu-ld -Ttext=0 -e 0 -o p.elf p.o && "
                            "m68k-linux-gnu-objcopy -O binary -j .text p.elf p.bin";
    std::vector<uint8_t> out;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream b(dir + "/p.bin", std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(b), {});
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return out;
}

}  // namespace m68k_asm
