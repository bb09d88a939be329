/*
 * Tests parse_options, which fills a RunOptions from argv and may clear the global use_recompiled,
 * together with run_kind, the notes written to an optional stream, and print_help. Every case
 * builds a real argv with the program name first and a trailing null and compares every field, so
 * a changed default or rule shows up in the tables. use_recompiled is a global, so each test sets
 * it back to 1 before parsing and after its loop, keeping one case's --interp from leaking into
 * the next.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/machine_state.h"
#include "frontend/options.h"

namespace {

// Expected results for one command line; the first table row shows the defaults: no headless
// frames, no paths, no trace, fullscreen_mode -1, window scale 3, DIP banks ff and bf, recompiled
// code on.
struct ParseCase {
    std::vector<std::string> args;  // after the program name
    ParseOutcome outcome;
    int32_t headless_frames;
    const char* dump_dir;
    const char* hash_path;
    const char* script_path;
    const char* rom_path;
    int trace_pcs;
    int32_t fullscreen_mode;
    int32_t window_scale;
    uint8_t dsw1, dsw2;
    int32_t use_recompiled;
};

// Short names so the table rows stay readable.
const ParseOutcome kRun = ParseOutcome::kRun;
const ParseOutcome kHelp = ParseOutcome::kHelp;

// Null paths become "(none)" so a null and a string compare as std::string and a failure prints
// something readable.
std::string show(const char* s) { return s ? s : "(none)"; }

// Rules the rows pin down: --test-savestate sets headless_frames to -1 and a later --headless
// count replaces it. Counts are decimal, skip leading spaces, take a sign, stop at the first other
// character ("  -7x" gives -7, "0x10" gives 0) and clamp at INT32_MAX. DIP values are hex with an
// optional 0x, keep the low byte ("1ff" gives ff, "-2" gives fe) and read junk as 0. The later of
// --fullscreen and --window wins, and --window keeps a negative number as given.
const ParseCase kCases[] = {
    // args                                         outcome headless dump hash script rom trace fs scale dsw1 dsw2 recomp
    {{}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0xff, 0xbf, 1},
    {{"--interp"}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0xff, 0xbf, 0},
    {{"--headless", "100", "--test-savestate"}, kRun, -1, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0xff, 0xbf, 1},
    {{"--test-savestate", "--headless", "100"}, kRun, 100, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0xff, 0xbf, 1},
    {{"--headless", "abc"}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0xff, 0xbf, 1},
    {{"--headless", "  -7x"}, kRun, -7, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0xff, 0xbf, 1},
    {{"--headless", "+12abc"}, kRun, 12, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0xff, 0xbf, 1},
    {{"--headless", "99999999999"}, kRun, INT32_MAX, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0xff, 0xbf, 1},
    {{"--headless", "0x10"}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0xff, 0xbf, 1},
    {{"--dsw1", "0"}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0x00, 0xbf, 1},
    {{"--dsw2", "1ff"}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0xff, 0xff, 1},
    {{"--dsw1", "0x3C", "--dsw2", " 0Xa5zz"}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0x3c, 0xa5, 1},
    {{"--dsw1", "-1", "--dsw2", "-2"}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0xff, 0xfe, 1},
    {{"--dsw1", "zz"}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0x00, 0xbf, 1},
    {{"--dsw1", "12", "--dsw1", "34"}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0x34, 0xbf, 1},
    {{"--fullscreen", "--window", "2"}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 2, 0xff, 0xbf, 1},
    {{"--window", "2", "--fullscreen"}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 0, 1, 2, 0xff, 0xbf, 1},
    {{"--window", "-4"}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, -4, 0xff, 0xbf, 1},
    {{"--trace"}, kRun, 0, nullptr, nullptr, nullptr, nullptr, 1, -1, 3, 0xff, 0xbf, 1},
    {{"--dump", "out", "--hash", "h.txt", "--script", "s.txt"}, kRun, 0, "out", "h.txt", "s.txt", nullptr, 0, -1, 3,
     0xff, 0xbf, 1},
    // A value is consumed whatever it looks like.
    {{"--dump", "--interp"}, kRun, 0, "--interp", nullptr, nullptr, nullptr, 0, -1, 3, 0xff, 0xbf, 1},
    {{"--script", "-h"}, kRun, 0, nullptr, nullptr, "-h", nullptr, 0, -1, 3, 0xff, 0xbf, 1},
    // The last ROM path wins; unknown options and value-less last options are ROM paths.
    {{"a.zip", "b.zip"}, kRun, 0, nullptr, nullptr, nullptr, "b.zip", 0, -1, 3, 0xff, 0xbf, 1},
    {{"--bogus"}, kRun, 0, nullptr, nullptr, nullptr, "--bogus", 0, -1, 3, 0xff, 0xbf, 1},
    {{"--INTERP"}, kRun, 0, nullptr, nullptr, nullptr, "--INTERP", 0, -1, 3, 0xff, 0xbf, 1},
    {{"-hx"}, kRun, 0, nullptr, nullptr, nullptr, "-hx", 0, -1, 3, 0xff, 0xbf, 1},
    {{"roms", "--hash"}, kRun, 0, nullptr, nullptr, nullptr, "--hash", 0, -1, 3, 0xff, 0xbf, 1},
    {{"--headless"}, kRun, 0, nullptr, nullptr, nullptr, "--headless", 0, -1, 3, 0xff, 0xbf, 1},
    {{"--window"}, kRun, 0, nullptr, nullptr, nullptr, "--window", 0, -1, 3, 0xff, 0xbf, 1},
    {{"--dsw2"}, kRun, 0, nullptr, nullptr, nullptr, "--dsw2", 0, -1, 3, 0xff, 0xbf, 1},
    // Help stops the parse where it stands; later arguments are never looked at.
    {{"-h"}, kHelp, 0, nullptr, nullptr, nullptr, nullptr, 0, -1, 3, 0xff, 0xbf, 1},
    {{"--interp", "--window", "5", "--help", "--dsw1", "0", "x.zip"}, kHelp, 0, nullptr, nullptr, nullptr, nullptr, 0,
     0, 5, 0xff, 0xbf, 0},
};

// argv as the program gets it: its name, the arguments, a null pointer.
std::vector<char*> command_line(const std::vector<std::string>& args) {
    // The returned pointers point into the strings of args, so args must outlive the vector.
    std::vector<char*> argv{const_cast<char*>("skarnvale")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The command line as one string for SCOPED_TRACE, so a failing row names its arguments.
std::string shown(const std::vector<std::string>& args) {
    std::string line = "skarnvale";
    for (const std::string& a : args) line += " " + a;
    return line;
}

TEST(OptionParse, CommandLineTable) {
    for (const ParseCase& c : kCases) {
        std::vector<char*> argv = command_line(c.args);
        SCOPED_TRACE(shown(c.args));

        // Reset before each row, since a row with --interp leaves the global at 0.
        use_recompiled = 1;
        RunOptions opts;
        // argc leaves out the trailing null pointer, as a real argc does.
        ParseOutcome outcome = parse_options(int(argv.size()) - 1, argv.data(), &opts);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(opts.headless_frames, c.headless_frames);
        EXPECT_EQ(show(opts.dump_dir), show(c.dump_dir));
        EXPECT_EQ(show(opts.hash_path), show(c.hash_path));
        EXPECT_EQ(show(opts.script_path), show(c.script_path));
        EXPECT_EQ(show(opts.rom_path), show(c.rom_path));
        EXPECT_EQ(opts.trace_pcs, c.trace_pcs);
        EXPECT_EQ(opts.fullscreen_mode, c.fullscreen_mode);
        EXPECT_EQ(opts.window_scale, c.window_scale);
        EXPECT_EQ(opts.dsw1_value, c.dsw1);
        EXPECT_EQ(opts.dsw2_value, c.dsw2);
        EXPECT_EQ(use_recompiled, c.use_recompiled);
    }
    // Left at 1 for the tests that run afterwards.
    use_recompiled = 1;
}

// The parse itself does not change; what it took otherwise than the user may
// have meant is told, one line each.
// A count of -1 is a headless run of no frames like any negative count; only
// --test-savestate asks for the self-test, and a later count cancels it.
TEST(OptionParse, OnlyTheSelfTestOptionAsksForTheSelfTest) {
    const struct {
        std::vector<std::string> args;
        RunKind kind;
    } cases[] = {
        {{}, RunKind::kWindowed},
        {{"--headless", "-1"}, RunKind::kHeadless},
        {{"--headless", "-5"}, RunKind::kHeadless},
        {{"--headless", "abc"}, RunKind::kWindowed},
        {{"--test-savestate"}, RunKind::kSelfTest},
        {{"--headless", "100", "--test-savestate"}, RunKind::kSelfTest},
        {{"--test-savestate", "--headless", "-1"}, RunKind::kHeadless},
        {{"--test-savestate", "--headless", "0"}, RunKind::kWindowed},
    };
    // Each line must parse to kRun first; run_kind then works from the options alone, so
    // "--headless 0" after --test-savestate sets the count back to 0, a windowed run, and "abc"
    // reads as 0 too.
    for (const auto& c : cases) {
        std::vector<char*> argv = command_line(c.args);
        SCOPED_TRACE(shown(c.args));
        RunOptions opts;
        ASSERT_EQ(parse_options(int(argv.size()) - 1, argv.data(), &opts), ParseOutcome::kRun);
        EXPECT_EQ(run_kind(opts), c.kind);
    }
    use_recompiled = 1;
}

// An empty expected string means every value was taken as written. Each note gives the option, a
// space, the argument exactly as given, a colon and the value used: decimal for counts and scales,
// two lowercase hex digits for DIP banks. Unknown options and a last option without its value
// become the ROM path, and each ROM path a later one replaces gets its own line, as the --hahs row
// shows with two replacements.
TEST(OptionParse, NotesSayWhatTheParseTookOtherwiseThanWritten) {
    struct NoteCase {
        std::vector<std::string> args;
        std::string notes;
    };
    // "1e3" is noted as 1 because the read stops at 'e', and "5 " is noted even though its value
    // is 5, since a character was left unread. For a window scale below 1 the note says 1, while
    // window_scale itself keeps the negative number, as the first table shows.
    const NoteCase cases[] = {
        {{"--headless", "10", "--dump", "d", "--hash", "h", "--script", "s", "--trace", "--interp", "--window", "2",
          "--fullscreen", "--dsw1", "0x3C", "--dsw2", "+7f", "--test-savestate", "r.zip"},
         ""},
        {{"--headless", " +12", "--dsw2", "0x0ff", "--dsw1", "FF", "--window", "1"}, ""},
        {{"--headless", "10", "--hahs", "h.txt", "r.zip"},
         "--hahs is not an option; taken as the ROM set path\n"
         "the ROM set path --hahs is replaced by a later one, h.txt\n"
         "the ROM set path h.txt is replaced by a later one, r.zip\n"},
        {{"-"}, "- is not an option; taken as the ROM set path\n"},
        {{"-hx"}, "-hx is not an option; taken as the ROM set path\n"},
        {{"roms", "--hash"},
         "--hash needs a value; taken as the ROM set path\n"
         "the ROM set path roms is replaced by a later one, --hash\n"},
        // A value is the option's, whatever it looks like.
        {{"--hash", "-x", "--dump", "--interp"}, ""},
        {{"--headless", "1e3"}, "--headless 1e3: read as 1\n"},
        {{"--headless", "abc"}, "--headless abc: read as 0\n"},
        {{"--headless", ""}, "--headless : read as 0\n"},
        {{"--headless", "-"}, "--headless -: read as 0\n"},
        {{"--headless", "5 "}, "--headless 5 : read as 5\n"},
        {{"--headless", "99999999999"}, "--headless 99999999999: read as 2147483647\n"},
        {{"--window", "2x"}, "--window 2x: read as 2\n"},
        {{"--dsw1", "zz"}, "--dsw1 zz: read as 00\n"},
        {{"--dsw2", " 0Xa5zz"}, "--dsw2  0Xa5zz: read as a5\n"},
        {{"--dsw1", "0x"}, "--dsw1 0x: read as 00\n"},
        // A DIP bank keeps one byte of a larger number; a window at least scale 1.
        {{"--dsw1", "7fff"}, "--dsw1 7fff: read as ff\n"},
        {{"--dsw2", "100"}, "--dsw2 100: read as 00\n"},
        {{"--dsw2", "1ff"}, "--dsw2 1ff: read as ff\n"},
        {{"--dsw1", "-1"}, "--dsw1 -1: read as ff\n"},
        {{"--window", "0"}, "--window 0: read as 1\n"},
        {{"--window", "-3"}, "--window -3: read as 1\n"},
        {{"--window", "abc"}, "--window abc: read as 1\n"},
    };
    for (const NoteCase& c : cases) {
        std::vector<char*> argv = command_line(c.args);
        SCOPED_TRACE(shown(c.args));

        char* text = nullptr;
        size_t size = 0;
        // open_memstream grows a malloc'd buffer that text and size point to; they are only sure
        // to be current after fflush or fclose, so the stream is closed before text is read and
        // the buffer freed after.
        FILE* notes = open_memstream(&text, &size);
        ASSERT_NE(notes, nullptr);
        use_recompiled = 1;
        RunOptions opts;
        EXPECT_EQ(parse_options(int(argv.size()) - 1, argv.data(), &opts, notes), ParseOutcome::kRun);
        fclose(notes);
        EXPECT_EQ(std::string(text), c.notes);
        free(text);
    }
    use_recompiled = 1;
}

// The help text must match byte for byte, so any change to print_help's wording or spacing has to
// be made here too.
TEST(OptionParse, HelpTextIsTheTenLines) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    print_help(out);
    fclose(out);
    EXPECT_STREQ(text,
                 "skarnvale [options] [path/to/skarnvle.zip | romdir]\n"
                 "  --interp           run on the reference interpreter instead of recompiled code\n"
                 "  --fullscreen       start fullscreen (default on Steam Deck)\n"
                 "  --window SCALE     windowed at SCALE x\n"
                 "  --headless N       run N frames without a window (testing)\n"
                 "  --dump DIR         with --headless: write every 60th frame as BMP\n"
                 "  --hash FILE        write a per-frame state hash (for verification)\n"
                 "  --trace            record executed PCs (seeds for the recompiler)\n"
                 "  --script FILE      scripted inputs: lines 'frame sys p1' (hex)\n"
                 "  --dsw1 HEX --dsw2 HEX  dip switches (default ff / bf)\n");
    free(text);
}

}  // namespace
