// The C library and video BIOS services the program relies on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <dirent.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/bgi/vga.hpp"
#include "platform/core/core.hpp"
#include "platform/core/trace.hpp"
#include "platform/dos/bios.hpp"
#include "platform/dos/clib.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/support/harness.hpp"

namespace {

// The generator as the DOS compilers define it, in 64-bit arithmetic.
std::vector<int> reference_rand(std::uint64_t seed, int n) {
    std::vector<int> out;
    std::uint64_t s = seed;
    for (int i = 0; i < n; ++i) {
        // The state keeps 32 bits, and bits 16 to 30 are the number drawn. Seed 1 gives 22695477 +
        // 1 = 22695478, which shifted right by 16 is 346, the first value in the known sequence.
        s = (s * 22695477u + 1u) % (1ULL << 32);
        out.push_back(static_cast<int>((s >> 16) & 0x7FFF));
    }
    return out;
}

// Takes the next n numbers from the program's one shared generator, so a test must call dos::srand
// first to know what it gets; a second call goes on where the first stopped.
std::vector<int> draw(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(dos::rand());
    return out;
}

TEST(Rand, KnownSequences) {
    dos::srand(1);
    EXPECT_EQ(draw(5), (std::vector<int>{346, 130, 10982, 1090, 11656}));
    // Seed 0 steps to state 1 and yields 0. State 1 is what srand(1) starts from, so the rest is
    // the sequence above, one place later.
    dos::srand(0);
    EXPECT_EQ(draw(5), (std::vector<int>{0, 346, 130, 10982, 1090}));
}

TEST(Rand, MatchesTheFormulaOverLongRunsAndLargeSeeds) {
    // 0xFFFF and 0xFFFFFFFF share their low 16 bits, so a generator that cut the seed down to 16
    // bits would give both the same numbers and fail here.
    for (unsigned seed : {12345u, 0xFFFFu, 0xFFFFFFFFu}) {
        dos::srand(seed);
        EXPECT_EQ(draw(2000), reference_rand(seed, 2000)) << "seed " << seed;
    }
}

// The clock's seed is the same for screensavers started in one second:
// their windows tell them apart; --seed, and every other kind of run, keep
// the seed as given.
TEST(Rand, AScreensaverMixesItsWindowIntoTheClocksSeed) {
    // Seeds and draws under the given options, then puts the defaults back, so one call cannot
    // colour the next. Eight numbers are compared because a single one could agree by chance.
    const auto first = [](platform::Options o) {
        platform::set_options(o);
        dos::srand(0x1234);
        std::vector<int> out = draw(8);
        platform::set_options({});
        return out;
    };
    const std::vector<int> as_given = reference_rand(0x1234, 8);
    platform::Options window;
    EXPECT_EQ(first(window), as_given) << "a window run";
    platform::Options a, b;
    a.screensaver = b.screensaver = true;
    // The two window numbers differ only in high bits: their low 16 bits are both 0x0001, so a mix
    // that took just those would not tell the windows apart.
    a.window_id = 0x200001;
    b.window_id = 0x400001;
    EXPECT_NE(first(a), first(b));
    EXPECT_NE(first(a), as_given);
    // The seed option carries the same value that srand gets, so the plain sequence is expected
    // from both windows: a seed given by option is not mixed with the window.
    a.seed = b.seed = 0x1234;
    EXPECT_EQ(first(a), as_given);
    EXPECT_EQ(first(b), as_given);
}

TEST(Rand, StartsAsIfSeededWithOne) {
    // In this style the child starts the test program anew and runs this test alone. A plain fork
    // would inherit whatever generator state the earlier tests left.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process: nothing has called srand yet.
    EXPECT_EXIT(std::_Exit(dos::rand() == 346 && dos::rand() == 130 ? 0 : 1),
                testing::ExitedWithCode(0), "");
}

TEST(Rand, SeedOptionOverridesTheProgramsSeed) {
    const platform::Options saved = platform::options();
    platform::Options o = saved;
    o.seed = 1;
    platform::set_options(o);
    dos::srand(4711);  // what the clock would give
    const std::vector<int> got = draw(3);
    // The saved options go back before the checks, so that the second srand(4711) below counts
    // again instead of being overridden by seed 1.
    platform::set_options(saved);
    EXPECT_EQ(got, (std::vector<int>{346, 130, 10982}));
    dos::srand(4711);
    EXPECT_EQ(draw(3), reference_rand(4711, 3));
}

TEST(Atol, Conversions) {
    // White space and one sign may come before the digits, and the first other character ends the
    // number, so "- 5" gives 0. Too large a value keeps its low 32 bits: 4294967296 is 2 to the
    // power 32 and leaves 0.
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"7", 7},
        {" -3", -3},
        {"abc", 0},
        {"65537", 65537},
        {"\t\n+12x5", 12},
        {"", 0},
        {"-", 0},
        {"- 5", 0},
        {"2147483647", 2147483647},
        {"2147483648", INT32_MIN},  // wraps as a 32-bit long
        {"4294967296", 0},
        {"-2147483648", INT32_MIN},
        {"123456789012345678901234567890", 1312754386},
        {"-123456789012345678901234567890", -1312754386},
    };
    for (const auto& c : cases) EXPECT_EQ(dos::atol(c.text), c.value) << '"' << c.text << '"';
}

// Lets a test make chosen platform services fail. The names travel in an environment variable, and
// TearDown clears both the variable and the platform's state, so no fault reaches the next test.
class WithFaults : public testing::Test {
  protected:
    // The list is read at the first fault() after a reset.
    void fail(const char* services) {
        // The last argument overwrites an earlier list, so a second fail() in one test replaces
        // the first rather than adding to it.
        setenv("BELVO_FAULTS", services, 1);
        platform::reset();
    }
    void TearDown() override {
        unsetenv("BELVO_FAULTS");
        platform::reset();
    }
};

TEST_F(WithFaults, MallocGivesNullOnlyWhenTheFaultIsSet) {
    void* p = dos::malloc(4000);
    ASSERT_NE(p, nullptr);
    dos::free(p);
    // The number picks which call fails, counted from the reset: the first malloc after it
    // succeeds and the second gives null. The 4000-byte call above does not count.
    fail("malloc:2");
    void* first = dos::malloc(16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(dos::malloc(16), nullptr);
    dos::free(first);
}

// --- files ------------------------------------------------------------------

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list. Names come in whatever order the system
    // returns them, so a test that expects several must sort them.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

void put_file(const std::string& path, const std::string& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the test goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Writes bytes through the DOS calls; the results of fopen, every putc and fclose.
struct WriteResult {
    bool opened = false;
    // Starts true and stays so when nothing was written, so it means something only together with
    // opened.
    bool all_put = true;
    // -2 is neither 0 nor EOF, so a result that never got as far as fclose can be told from one
    // that did.
    int closed = -2;
};
WriteResult write_dos(const std::string& path, const std::string& bytes) {
    WriteResult r;
    dos::FILE* f = dos::fopen(path.c_str(), "wb");
    r.opened = f != nullptr;
    if (!f) return r;
    // The bytes are taken as unsigned because putc returns 0 to 255: a plain char 0xFF would be -1
    // and never match. The loop goes on after a failure, so fclose is still reached and reports
    // its own result.
    for (unsigned char c : bytes)
        if (dos::putc(c, f) != c) r.all_put = false;
    r.closed = dos::fclose(f);
    return r;
}

TEST_F(WithFaults, SaveReplacesTheOldFileOnlyWhenClosed) {
    const std::string dir = harness::temp_dir();
    const std::string path = dir + "/BELVO.PIC";
    put_file(path, "old picture");

    dos::FILE* f = dos::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string bytes;
    // Since 7 is odd, the low byte of i * 7 runs through all 256 values, zero and line ends
    // included, so any translation of the bytes would show in the comparison.
    for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7);  // beyond any buffer
    for (unsigned char c : bytes) ASSERT_EQ(dos::putc(c, f), c);
    EXPECT_EQ(dos::putc(-1, f), 255);  // the byte, not EOF
    bytes += '\xff';
    EXPECT_EQ(harness::read_file(path), "old picture") << "replaced before fclose";
    EXPECT_EQ(dos::fclose(f), 0);
    EXPECT_EQ(harness::read_file(path), bytes);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"BELVO.PIC"}) << "temporary left behind";

    // A second save leaves only the second picture, an empty one included.
    EXPECT_EQ(write_dos(path, "").closed, 0);
    EXPECT_EQ(harness::read_file(path), "");
}

TEST_F(WithFaults, FailedOpenKeepsTheOldFile) {
    const std::string dir = harness::temp_dir();
    const std::string path = dir + "/BELVO.PIC";
    put_file(path, "old picture");

    fail("fopen");
    EXPECT_FALSE(write_dos(path, "new").opened);
    // Lifts the injected fault early, so the opens below fail for their own reasons. The fixture
    // runs this again at the end, with the same result.
    TearDown();

    EXPECT_FALSE(write_dos(dir + "/missing/BELVO.PIC", "new").opened);
    EXPECT_FALSE(write_dos(dir, "new").opened) << "a directory";
    put_file(dir + "/file", "x");
    EXPECT_FALSE(write_dos(dir + "/file/BELVO.PIC", "new").opened) << "a file as the directory";
    // The file exists, yet opening it for reading gives null: the refusal comes from the mode, not
    // from the path.
    EXPECT_EQ(dos::fopen(path.c_str(), "rb"), nullptr);
    EXPECT_EQ(dos::putc('a', nullptr), EOF);
    EXPECT_EQ(dos::fclose(nullptr), EOF);

    EXPECT_EQ(harness::read_file(path), "old picture");
    std::vector<std::string> names = entries(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BELVO.PIC", "file"}));
}

// Writes past `bytes` fail as on a full disk (root ignores permission bits,
// not this limit); for the child of a death test only.
void limit_file_size(rlim_t bytes) {
    // By default this signal ends the process. Ignored, it lets the write return an error, which
    // is what the test wants to see reported.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    // Lowers the soft limit alone; the hard limit keeps the value just read.
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
}

TEST(Files, WriteErrorKeepsTheOldFile) {
    // Forked where it stands: the child writes into this test's folder
    // (re-run from the start it would make a folder of its own and leave it).
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string dir = harness::temp_dir();
    const std::string path = dir + "/BELVO.PIC";
    put_file(path, "old picture");
    // The limit is set inside the child, so the parent keeps its own. 200000 bytes overflow the
    // buffer while putting, so a putc already fails here, and fclose must still report EOF.
    EXPECT_EXIT(
        {
            limit_file_size(1000);
            const WriteResult r = write_dos(path, std::string(200000, 'n'));
            std::_Exit(r.opened && !r.all_put && r.closed == EOF ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            limit_file_size(1000);
            // Small enough to stay in the buffer: the error shows at fclose.
            const WriteResult r = write_dos(path, std::string(5000, 'n'));
            std::_Exit(r.opened && r.all_put && r.closed == EOF ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // Checked in the parent after both children have ended: neither failure may touch the old
    // picture or leave a temporary in the folder.
    EXPECT_EQ(harness::read_file(path), "old picture");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"BELVO.PIC"});
}

TEST(Files, FullDeviceReportsTheError) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // This device opens normally and refuses what is written to it. Ten bytes wait in the buffer,
    // so the error comes out at fclose.
    const WriteResult r = write_dos("/dev/full", std::string(10, 'x'));
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.closed, EOF);
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
}

TEST(Files, SymlinkStaysAndItsTargetIsReplaced) {
    const std::string dir = harness::temp_dir();
    put_file(dir + "/real.pic", "old");
    // The link's target is relative and is looked up from the link's own folder, not from the
    // working directory.
    ASSERT_EQ(symlink("real.pic", (dir + "/BELVO.PIC").c_str()), 0);
    EXPECT_EQ(write_dos(dir + "/BELVO.PIC", "new").closed, 0);
    struct stat st {};
    // lstat describes the link itself; stat would follow it and report a regular file even while
    // the link was still there.
    ASSERT_EQ(lstat((dir + "/BELVO.PIC").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(harness::read_file(dir + "/real.pic"), "new");
}

// --- video BIOS --------------------------------------------------------------

using harness::FakeBackend;

TEST(Int86, DisplayCombinationCode) {
    for (int code : {4, 7, 8, 0xFF}) {
        platform::set_backend(std::make_unique<FakeBackend>(code));
        dos::REGS r{};
        r.h.ah = 0x1A;
        r.h.al = 0x00;
        r.h.bl = 0x55;  // not read: the answer replaces it
        r.h.bh = 0x66;
        // Request and answer share one register set, so the call must have read its input before
        // it writes the result over it.
        dos::int86(0x10, &r, &r);
        EXPECT_EQ(r.h.al, 0x1A) << code;
        EXPECT_EQ(r.h.bl, code) << code;
        EXPECT_EQ(r.h.bh, 0) << code;
    }
    // The machine's own backend, before any is installed, is a VGA.
    platform::set_backend(nullptr);
    dos::REGS in{}, out{};
    // The word register overlays its two halves: 0x1A00 sets ah to 0x1A and al to 0, the same
    // request as above.
    in.x.ax = 0x1A00;
    dos::int86(0x10, &in, &out);
    EXPECT_EQ(out.h.bl, 8) << "the do-nothing backend";
}

TEST(Int86, BorderAndRefresh) {
    std::vector<std::string> trace;
    // The sink is a local vector, so tracing must be detached before this test returns; otherwise
    // later calls would write to a vector that is gone.
    platform::trace::to_memory(&trace);
    platform::Vga& vga = platform::vga();
    vga.border = 0;
    vga.display_on = true;

    dos::REGS in{}, out{};
    in.x.ax = 0x1001;
    in.h.bh = 9;
    dos::int86(0x10, &in, &out);
    EXPECT_EQ(vga.border, 9);

    const struct {
        std::uint8_t al;
        bool on;
    } refresh[] = {{0x01, false}, {0x01, false}, {0x00, true}, {0x00, true}};
    // Each state is asked for twice. The second request changes nothing on the adapter but is
    // still traced, which is why the expected lines come in pairs.
    for (const auto& c : refresh) {
        dos::REGS r{};
        r.h.ah = 0x12;
        r.h.bl = 0x36;
        r.h.al = c.al;
        dos::int86(0x10, &r, &r);
        EXPECT_EQ(r.h.al, 0x12);
        EXPECT_EQ(vga.display_on, c.on);
    }

    // Other functions and other interrupts change nothing.
    dos::REGS other{};
    // The border request from above, with colour 3, now goes to interrupt 0x21. After it, function
    // 0x12 gets another bl, with al set to what would turn the screen off if bl were ignored.
    other.x.ax = 0x1001;
    other.h.bh = 3;
    dos::int86(0x21, &other, &other);
    other.h.ah = 0x12;
    other.h.bl = 0x10;
    other.h.al = 0x01;
    dos::int86(0x10, &other, &other);
    other.x.ax = 0x0013;
    dos::int86(0x10, &other, &other);
    EXPECT_EQ(vga.border, 9);
    EXPECT_TRUE(vga.display_on);
    platform::trace::to_memory(nullptr);

    EXPECT_EQ(trace, (std::vector<std::string>{"overscan 9", "screenoff", "screenoff", "screenon",
                                               "screenon"}));
}

}  // namespace
