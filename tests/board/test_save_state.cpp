// The save-state file: its layout byte for byte, all-or-nothing loads of
// damaged files, saves that never leave a half-written file behind and that
// respect links, permissions and things that are not files, and the reason
// given for every failure.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/sound_chips.h"
#include "cpu/cpu.h"
#include "tests/support/board_fixture.h"

using Bytes = std::vector<uint8_t>;

// The chip's state can be made to report that it does not fit (it never does
// on its own); see the link option of board_tests.
static bool force_ym_state_too_large;
extern "C" int __real__Z13ym_save_statePhi(uint8_t* dst, int max);
extern "C" int __wrap__Z13ym_save_statePhi(uint8_t* dst, int max) {
    return force_ym_state_too_large ? -1 : __real__Z13ym_save_statePhi(dst, max);
}

namespace {

// Busy main program: counts, writes work RAM and takes level 2 every frame.
const char* kBusyMain = R"(
    .org 0
    .long 0x1c4000
    .long start
    .org 0x68
    .long level2
    .org 0x100
start:
    lea 0x1c2000,%a0
    moveq #0,%d1
    move.w #0x2000,%sr
loop:
    addq.l #3,%d1
    move.w %d1,(%a0)+
    cmpa.l #0x1c3000,%a0
    bne.s loop
    lea 0x1c2000,%a0
    bra.s loop
level2:
    addq.w #1,0x1c1000
    rte
)";

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}
void write_file(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// Every entry below root, with its kind, links not followed: a failed save
// must leave this list as it was (no temporary file, no link replaced).
std::vector<std::string> tree(const std::string& root) {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const auto kind = e.symlink_status().type();
        const char* tag = kind == std::filesystem::file_type::symlink     ? "link "
                          : kind == std::filesystem::file_type::directory ? "dir "
                          : kind == std::filesystem::file_type::fifo      ? "fifo "
                                                                          : "file ";
        out.push_back(tag + e.path().lexically_relative(root).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}
mode_t mode_of(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}
// The mode open(2) gives a new file asked for 0666: what a new state file gets.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

int32_t le32(const Bytes& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}
void put_le32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
}

// Everything a load may change, to check that a refused load changed nothing.
struct Snapshot {
    Bytes machine, contexts;
    int32_t balances[2];
    Bytes ym;
    static Snapshot take() {
        Snapshot s;
        const auto* m = reinterpret_cast<const uint8_t*>(&machine_state);
        s.machine.assign(m, m + sizeof machine_state);
        const auto* c = &cpu_contexts[0][0];
        s.contexts.assign(c, c + sizeof cpu_contexts);
        s.balances[0] = cycle_balance[0];
        s.balances[1] = cycle_balance[1];
        s.ym.resize(4096);
        s.ym.resize(size_t(std::max(0, ym_save_state(s.ym.data(), 4096))));
        return s;
    }
    bool operator==(const Snapshot& o) const {
        return machine == o.machine && contexts == o.contexts && balances[0] == o.balances[0] &&
               balances[1] == o.balances[1] && ym == o.ym;
    }
};

uint32_t frame_hash() {
    uint32_t h = 0x811c9dc5;
    auto mix = [&](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 0x01000193u;
    };
    mix(machine_state.work_ram, sizeof machine_state.work_ram);
    mix(machine_state.sound_ram, sizeof machine_state.sound_ram);
    mix(board_framebuffer(), 256 * 224 * 4);
    return h;
}

class SaveStateTest : public BoardFixture {
protected:
    void SetUp() override {
        dir = (std::filesystem::temp_directory_path() / "skv_state_XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        path = dir + "/state1.sav";
        boot(kBusyMain, kIdleSoundProgram);
        for (int i = 0; i < 5; ++i) board_run_frame();
    }
    void TearDown() override {
        force_ym_state_too_large = false;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Loading must refuse `file` and leave the machine exactly as it was.
    void expect_refused(const Bytes& file, const std::string& why) {
        write_file(path, file);
        const Snapshot before = Snapshot::take();
        EXPECT_EQ(board_load_state(path.c_str()), 0) << why;
        EXPECT_TRUE(Snapshot::take() == before) << why;
    }
    std::string dir, path;
};

constexpr size_t kMachineAt = 4, kContextSizeAt = 223532, kMainAt = 223536, kSoundAt = 224128,
                 kBalancesAt = 224720, kYmSizeAt = 224728, kYmAt = 224732;

}  // namespace

TEST_F(SaveStateTest, FileLayoutIsByteForByte) {
    ASSERT_EQ(board_save_state(path.c_str()), 1);
    const Bytes f = read_file(path);
    ASSERT_GE(f.size(), kYmAt + 1);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "SKVS");
    EXPECT_EQ(std::memcmp(f.data() + kMachineAt, &machine_state, sizeof machine_state), 0);
    EXPECT_EQ(le32(f, kContextSizeAt), 592);
    EXPECT_EQ(std::memcmp(f.data() + kMainAt, cpu_contexts[0], 592), 0);
    EXPECT_EQ(std::memcmp(f.data() + kSoundAt, cpu_contexts[1], 592), 0);
    EXPECT_EQ(le32(f, kBalancesAt), cycle_balance[0]);
    EXPECT_EQ(le32(f, kBalancesAt + 4), cycle_balance[1]);
    const int32_t n = le32(f, kYmSizeAt);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 4096);
    EXPECT_EQ(f.size(), kYmAt + size_t(n));
}

TEST_F(SaveStateTest, SaveThenLoadReproducesTheFollowingFrames) {
    ASSERT_EQ(board_save_state(path.c_str()), 1);
    std::vector<uint32_t> first, second;
    for (int i = 0; i < 20; ++i) {
        board_run_frame();
        first.push_back(frame_hash());
    }
    ASSERT_EQ(board_load_state(path.c_str()), 1);
    EXPECT_EQ(active_cpu, -1);
    for (int i = 0; i < 20; ++i) {
        board_run_frame();
        second.push_back(frame_hash());
    }
    EXPECT_EQ(first, second);
}

TEST_F(SaveStateTest, DamagedFilesAreRefusedWithNothingChanged) {
    ASSERT_EQ(board_save_state(path.c_str()), 1);
    const Bytes good = read_file(path);
    board_run_frame();  // the machine moves on, so a wrong load would show

    Bytes b = good;
    b[0] = 'X';
    expect_refused(b, "wrong magic");
    b = good;
    put_le32(b, kMachineAt, 2);
    expect_refused(b, "record version 2");
    b = good;
    put_le32(b, kContextSizeAt, 591);
    expect_refused(b, "context size 591");
    for (int32_t size : {0, 4097, -1}) {
        b = good;
        put_le32(b, kYmSizeAt, size);
        expect_refused(b, "blob length " + std::to_string(size));
    }
    struct Poke {
        size_t at;
        int32_t value;
        const char* why;
    };
    for (const Poke& p : {Poke{kMachineAt + 0x36830, 278, "current line 278"},
                          Poke{kMachineAt + 0x36924, 64, "clock remainder 64"},
                          Poke{kMachineAt + 0x36834 + 20, 49, "ADPCM step 49"},
                          Poke{kMachineAt + 0x36834 + 112, 128, "pending phrase 128"},
                          Poke{kMainAt + 340, 2, "mode word 2"},
                          Poke{kSoundAt + 388, -1, "bus mask"},
                          Poke{kMainAt + 448, 40, "shift charge of 40"},
                          Poke{kBalancesAt, 1 << 30, "balance far out"}}) {
        b = good;
        put_le32(b, p.at, p.value);
        expect_refused(b, p.why);
    }
    b = good;
    b.back() ^= 0x5a;
    b[kYmAt] ^= 0xff;
    b[kYmAt + 1] ^= 0xff;
    write_file(path, b);
    if (ym_validate_state(b.data() + kYmAt, int(b.size() - kYmAt)) == 0) expect_refused(b, "corrupt chip state");
}

TEST_F(SaveStateTest, EveryTruncationIsRefused) {
    ASSERT_EQ(board_save_state(path.c_str()), 1);
    const Bytes good = read_file(path);
    board_run_frame();
    const Snapshot before = Snapshot::take();
    std::vector<size_t> lengths;
    for (size_t n = 0; n < 16; ++n) lengths.push_back(n);
    for (size_t n = 16; n < kContextSizeAt; n += 509) lengths.push_back(n);
    for (size_t n = kContextSizeAt - 4; n < good.size(); ++n) lengths.push_back(n);
    for (size_t n : lengths) {
        write_file(path, Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)));
        ASSERT_EQ(board_load_state(path.c_str()), 0) << "cut at " << n;
    }
    EXPECT_TRUE(Snapshot::take() == before);
    write_file(path, good);
    EXPECT_EQ(board_load_state(path.c_str()), 1) << "the whole file still loads";
}

TEST_F(SaveStateTest, BlobOfTheFullLengthIsAccepted) {
    ASSERT_EQ(board_save_state(path.c_str()), 1);
    Bytes f = read_file(path);
    const int32_t n = le32(f, kYmSizeAt);
    // The chip's stream padded to 4095 bytes, then the interrupt flag byte.
    Bytes blob(f.begin() + kYmAt, f.begin() + kYmAt + n - 1);
    const uint8_t flag = f[kYmAt + size_t(n) - 1];
    blob.resize(4095, 0);
    blob.push_back(flag);
    f.resize(kYmAt);
    f.insert(f.end(), blob.begin(), blob.end());
    put_le32(f, kYmSizeAt, 4096);
    write_file(path, f);
    EXPECT_EQ(board_load_state(path.c_str()), 1);
}

TEST_F(SaveStateTest, HeldSoundProcessorStaysHeldAfterLoad) {
    machine_state.sound_reset = 1;
    ASSERT_EQ(board_save_state(path.c_str()), 1);
    machine_state.sound_reset = 0;
    ASSERT_EQ(board_load_state(path.c_str()), 1);
    EXPECT_EQ(machine_state.sound_reset, 1);
}

TEST_F(SaveStateTest, ChipStateThatDoesNotFitWritesNothing) {
    write_file(path, Bytes{'o', 'l', 'd'});
    force_ym_state_too_large = true;
    EXPECT_EQ(board_save_state(path.c_str()), 0);
    EXPECT_EQ(read_file(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_STRNE(board_state_error(), "");
}

TEST_F(SaveStateTest, FailedSaveKeepsTheOldFileAndReportsFailure) {
    write_file(path, Bytes{'o', 'l', 'd'});
    EXPECT_EQ(board_save_state((dir + "/no/such/folder/state1.sav").c_str()), 0);
    EXPECT_STREQ(board_state_error(), "No such file or directory");
    // A save that runs out of room part-way (here a file-size limit in a child process).
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (board_save_state(path.c_str()) != 0) _exit(1);
        _exit(std::strcmp(board_state_error(), "File too large") == 0 ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "a short write is not a success";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the reason is the write's own";
    EXPECT_EQ(read_file(path), (Bytes{'o', 'l', 'd'}));
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "no temporary file is left behind";
}

TEST_F(SaveStateTest, SaveThroughLinksKeepsThemAndFillsTheTarget) {
    ASSERT_EQ(board_save_state(path.c_str()), 1);
    const Bytes expected = read_file(path);
    std::filesystem::remove(path);
    namespace fs = std::filesystem;
    // Links are made relative to their own folder; the tests run elsewhere,
    // so a relative target taken from the working directory would miss.
    struct Link {
        const char* at;    // below dir
        std::string to;    // as stored in the link
    };
    struct Case {
        const char* name;
        std::vector<Link> links;  // the first is the state file
        const char* target;       // below dir
        bool target_exists;
    };
    const Case cases[] = {
        {"relative", {{"state1.sav", "real/target.sav"}}, "real/target.sav", true},
        {"absolute", {{"state1.sav", dir + "/real/target.sav"}}, "real/target.sav", true},
        {"chain of two",
         {{"state1.sav", "sub/hop"}, {"sub/hop", "../real/target.sav"}},
         "real/target.sav",
         true},
        {"chain, absolute then relative",
         {{"state1.sav", dir + "/sub/hop"}, {"sub/hop", "../real/target.sav"}},
         "real/target.sav",
         true},
        {"dangling", {{"state1.sav", "real/new.sav"}}, "real/new.sav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        fs::create_directories(dir + "/real");
        fs::create_directories(dir + "/sub");
        const std::string target = dir + "/" + c.target;
        if (c.target_exists) write_file(target, Bytes{'o', 'l', 'd'});
        for (const Link& l : c.links) fs::create_symlink(l.to, dir + "/" + l.at);
        std::vector<std::string> want = tree(dir);
        if (!c.target_exists) {
            want.push_back(std::string("file ") + c.target);
            std::sort(want.begin(), want.end());
        }

        ASSERT_EQ(board_save_state(path.c_str()), 1) << board_state_error();
        for (const Link& l : c.links) {
            const std::string at = dir + "/" + l.at;
            ASSERT_TRUE(fs::is_symlink(at)) << l.at << " is still a link";
            EXPECT_EQ(fs::read_symlink(at).string(), l.to);
        }
        EXPECT_EQ(read_file(target), expected);
        if (!c.target_exists) {
            EXPECT_EQ(mode_of(target), new_file_mode());
        }
        EXPECT_EQ(tree(dir), want) << "only the target changed, no temporary file left";
        EXPECT_EQ(board_load_state(path.c_str()), 1) << "through the link";
        EXPECT_EQ(board_load_state(target.c_str()), 1) << "the target itself";
    }
}

TEST_F(SaveStateTest, TargetsNotToBeReplacedAreRefusedWithNothingChanged) {
    namespace fs = std::filesystem;
    const std::string real = dir + "/real.sav";
    struct Case {
        const char* name;
        void (*make)(const std::string& path, const std::string& real);
        const char* reason;
    };
    // Root passes every permission check the system makes; the mode alone
    // says the user marked the file read-only, so these hold for root too.
    const Case cases[] = {
        {"read-only file",
         [](const std::string& p, const std::string&) {
             write_file(p, Bytes{'o', 'l', 'd'});
             chmod(p.c_str(), 0444);
         },
         "Permission denied"},
        {"link to a read-only file",
         [](const std::string& p, const std::string& r) {
             write_file(r, Bytes{'o', 'l', 'd'});
             chmod(r.c_str(), 0400);
             fs::create_symlink("real.sav", p);
         },
         "Permission denied"},
        {"folder", [](const std::string& p, const std::string&) { fs::create_directory(p); }, "Is a directory"},
        {"FIFO", [](const std::string& p, const std::string&) { mkfifo(p.c_str(), 0644); }, "not a regular file"},
        {"link to a FIFO",
         [](const std::string& p, const std::string& r) {
             mkfifo(r.c_str(), 0644);
             fs::create_symlink(r, p);
         },
         "not a regular file"},
        {"links in a loop",
         [](const std::string& p, const std::string& r) {
             fs::create_symlink("real.sav", p);
             fs::create_symlink("state1.sav", r);
         },
         "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        c.make(path, real);
        const std::vector<std::string> before = tree(dir);
        std::error_code ec;
        const mode_t mode = fs::is_regular_file(real, ec) ? mode_of(real) : mode_of(path);

        EXPECT_EQ(board_save_state(path.c_str()), 0);
        EXPECT_STREQ(board_state_error(), c.reason);
        EXPECT_EQ(tree(dir), before) << "nothing replaced, no temporary file left";
        for (const std::string& p : {path, real}) {
            if (fs::is_regular_file(p, ec)) {
                EXPECT_EQ(read_file(p), (Bytes{'o', 'l', 'd'})) << p;
                EXPECT_EQ(mode_of(p), mode) << p;
            }
        }
    }
}

TEST_F(SaveStateTest, ReplacedFileKeepsItsPermissions) {
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0666), mode_t(0200)}) {
        write_file(path, Bytes{'o', 'l', 'd'});
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        ASSERT_EQ(board_save_state(path.c_str()), 1) << std::oct << mode << ": " << board_state_error();
        EXPECT_EQ(mode_of(path), mode) << std::oct << mode;
        // By its size: a file of mode 0200 is not for its owner to read.
        EXPECT_GT(std::filesystem::file_size(path), 3u) << "the new state is in";
        std::filesystem::remove(path);
    }
}

// A new file is made as open(2) makes any: 0666 less the umask, like the
// harness's files; a umask of 077 keeps the state from other users.
TEST_F(SaveStateTest, NewFileTakesTheModeTheUmaskLeaves) {
    struct RestoreUmask {
        mode_t mask = umask(022);
        ~RestoreUmask() { umask(mask); }
    } restore;
    const struct {
        mode_t mask, mode;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
    const std::string linked = dir + "/linked.sav";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.mask);
        umask(c.mask);
        for (const std::string& p : {path, linked}) std::filesystem::remove(p);
        ASSERT_EQ(board_save_state(path.c_str()), 1) << board_state_error();
        EXPECT_EQ(mode_of(path), c.mode);
        // Through a link to nowhere: the file made at its end is new too.
        std::filesystem::remove(path);
        std::filesystem::create_symlink("linked.sav", path);
        ASSERT_EQ(board_save_state(path.c_str()), 1) << board_state_error();
        EXPECT_EQ(mode_of(linked), c.mode);
    }
}

TEST_F(SaveStateTest, LoadRefusalsSayWhyAndChangeNothing) {
    namespace fs = std::filesystem;
    ASSERT_EQ(board_save_state(path.c_str()), 1);
    const Bytes good = read_file(path);
    board_run_frame();
    const Snapshot before = Snapshot::take();
    const std::string fifo = dir + "/fifo.sav", folder = dir + "/folder.sav", damaged = dir + "/damaged.sav",
                      cut = dir + "/cut.sav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);  // no writer: opening it must not wait for one
    fs::create_directory(folder);
    Bytes b = good;
    b[0] = 'X';
    write_file(damaged, b);
    write_file(cut, Bytes(good.begin(), good.begin() + 1000));
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {fifo, "not a regular file"},
        {folder, "Is a directory"},
        {"/dev/zero", "not a regular file"},
        {dir + "/absent.sav", "No such file or directory"},
        {damaged, "not a state saved by this program, or damaged"},
        {cut, "not a state saved by this program, or damaged"},
    };
    const std::vector<std::string> files = tree(dir);
    for (const auto& c : cases) {
        EXPECT_EQ(board_load_state(c.path.c_str()), 0) << c.path;
        EXPECT_STREQ(board_state_error(), c.reason) << c.path;
        EXPECT_TRUE(Snapshot::take() == before) << c.path;
    }
    EXPECT_EQ(tree(dir), files);
}
