#!/usr/bin/env python3
"""Writes the checked-in seed inputs of the fuzz targets into corpus/<target>/.

Run by hand when an input format changes: python3 make_seeds.py
The seeds are small on purpose: the zip sets hold images of short repeating
patterns that deflate to a few kilobytes, and the save-state seeds are edits of
the known-good state that the fuzzer builds for itself.
"""
import io
import os
import struct
import warnings
import zipfile

# One seed holds the same name twice on purpose.
warnings.filterwarnings("ignore", "Duplicate name")

HERE = os.path.dirname(os.path.abspath(__file__))

ROMS = [("sk_03.rom", 262144), ("sk_02.rom", 262144), ("sk_08.rom", 65536), ("sk_07.rom", 65536),
        ("sk_m01.rom", 524288), ("sk_m04.rom", 524288), ("sk_09.rom", 131072), ("sk_m03.rom", 524288),
        ("sk_m02.rom", 524288), ("sk_11.rom", 262144), ("sk_10.rom", 262144), ("qd-53271.08", 512)]


def image(row, size):
    cycle = bytes((row * 37 + i * 7) & 0xff for i in range(64))
    return (cycle * (size // 64 + 1))[:size]


def zip_of(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, data, compresslevel=9 if method == zipfile.ZIP_DEFLATED else None)
    return out.getvalue()


def full_set(prefix="", upper=False, sizes=None):
    entries = []
    for row, (name, size) in enumerate(ROMS):
        size = sizes.get(row, size) if sizes else size
        name = name.upper() if upper else name
        entries.append((prefix + name, image(row, size), zipfile.ZIP_DEFLATED))
    return entries


def save_edit(offset, data):
    return struct.pack("<I", offset)[:3] + bytes([len(data)]) + data


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    write("rom_zip", "full_set.zip", zip_of(full_set()))
    write("rom_zip", "full_set_in_folder_upper_case.zip", zip_of(full_set("set/", upper=True)))
    write("rom_zip", "one_image_short.zip", zip_of(full_set(sizes={6: 131071})))
    dup = full_set()
    dup.insert(0, ("sk_03.rom", image(0, 1000), zipfile.ZIP_DEFLATED))
    write("rom_zip", "first_match_wrong_size.zip", zip_of(dup))
    write("rom_zip", "prom_stored.zip", zip_of([("qd-53271.08", image(11, 512), zipfile.ZIP_STORED)]))

    def dir_set(form, changes=None):
        out = bytes([form])
        for row in range(12):
            kind, length = (changes or {}).get(row, (0, 0))
            out += bytes([kind | row << 2, length]) + bytes((row * 37 + i * 7) & 0xff for i in range(8))
        return out

    write("rom_dir", "full_set", dir_set(0))
    write("rom_dir", "full_set_trailing_slash", dir_set(1))
    write("rom_dir", "full_set_path_too_long", dir_set(2))
    write("rom_dir", "short_long_folder_fifo_link", dir_set(0, {6: (0, 1), 7: (0, 2), 2: (1, 0), 3: (2, 0), 4: (3, 0)}))
    write("rom_dir", "prom_and_stray", bytes([0, 11 << 2, 0, 1, 2, 3, 60 << 2, 16, 9]))

    machine = 4                       # machine_state in the file
    adpcm = machine + 0x36834         # adpcm[0].voice[0]
    context0 = 223532 + 4             # main processor's context
    ym_size = 224728
    write("save_state", "raw_magic_only", b"\x00SKVS")
    write("save_state", "known_good", b"\x01")
    write("save_state", "version_2", b"\x01" + save_edit(machine, struct.pack("<i", 2)))
    write("save_state", "cut_in_contexts", b"\x01" + save_edit(224000, b""))
    write("save_state", "ym_size_4096", b"\x01" + save_edit(ym_size, struct.pack("<i", 4096)))
    write("save_state", "ym_size_0", b"\x01" + save_edit(ym_size, struct.pack("<i", 0)))
    write("save_state", "odd_pc", b"\x01" + save_edit(context0 + 136, struct.pack("<I", 0x123457)))
    write("save_state", "voice_far_out", b"\x01" + save_edit(adpcm, struct.pack("<B3xiiiiii", 1, 0x7fffff00, 0x7ffffff0, -5, 0, 0, 32)))
    write("save_state", "sound_reset_2", b"\x01" + save_edit(machine + 0x36826, b"\x02"))

    def words(*ws):
        return b"".join(struct.pack(">H", w) for w in ws)

    # Main: count in work RAM and copy the count to the palette, a scroll
    # register, sprite RAM and the sound latch, for ever.
    main_loop = words(0x46fc, 0x2000,
                      0x5279, 0x001c, 0x0000,
                      0x33f9, 0x001c, 0x0000, 0x000f, 0x8000,
                      0x33f9, 0x001c, 0x0000, 0x000c, 0x2000,
                      0x33f9, 0x001c, 0x0000, 0x000d, 0x2000,
                      0x33f9, 0x001c, 0x0000, 0x000c, 0x8000,
                      0x60d0)
    # Sound: YM2151 address and data ports, then an ADPCM phrase and play.
    sound_loop = words(0x46fc, 0x2000,
                       0x13fc, 0x0028, 0x0008, 0x0001,
                       0x13fc, 0x007f, 0x0008, 0x0003,
                       0x13fc, 0x0081, 0x000a, 0x0001,
                       0x13fc, 0x008f, 0x000a, 0x0001,
                       0x60de)
    # Exceptions of every kind: illegal, TRAP, line A and F, divide by zero,
    # RTS off a stack of nothing, STOP.
    traps = words(0x4afc, 0x4e40, 0xa000, 0xf000, 0x80fc, 0x0000, 0x4e75, 0x4e72, 0x2700)
    prom = bytes((i * 5 + i // 32) & 15 for i in range(512))
    write("rom_run", "main_hardware_loop", b"\x01" + main_loop)
    write("rom_run", "sound_chips_loop", b"\x02" + sound_loop)
    write("rom_run", "exceptions_both", b"\x00" + traps)
    write("rom_run", "prom_and_main_loop", b"\x05" + prom + main_loop)

    write("script", "plain", b"0 ff ff\n10 fe ff\n10 fd 7f\n600 ff fe\n")
    write("script", "odd_lines", b"# comment\n5 ff\n\n-1 0x1ff -2\n4294967295 ffffffff 100\n  7\tfe\tfb  \n")
    write("script", "long_line", b"1 2 3" + b" " * 300 + b"4 5 6\n7 8 9")
    write("script", "no_newline", b"12 ab cd")

    write("options", "headless_run", b"--headless\x00100\x00--hash\x00h.txt\x00--script\x00s.txt\x00skarnvle.zip")
    write("options", "dips_and_window", b"--dsw1\x000x1ff\x00--dsw2\x00-1\x00--window\x00 -3\x00--fullscreen")
    write("options", "trailing_value_option", b"--interp\x00--trace\x00--test-savestate\x00--dump")
    write("options", "help_midway", b"-hx\x00--help\x00later")


if __name__ == "__main__":
    main()
