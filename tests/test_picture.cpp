// The picture file writer: the bytes of small pictures, the main window's
// picture, failed saves, and the round trip F key -> belvo-pic -> PNG.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/pngread.hpp"
#include "tools/picfile.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kDefaultPalette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

Bytes header(int minx, int miny, int maxx, int maxy, const Bytes& palette = kDefaultPalette) {
    Bytes b;
    for (int v : {minx, miny, maxx, maxy}) {
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    b.push_back(16);
    b.insert(b.end(), palette.begin(), palette.end());
    return b;
}

Bytes file_bytes(const std::string& path) {
    const std::string s = harness::read_file(path);
    return Bytes(s.begin(), s.end());
}

void write_bytes(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Pixels in main-window viewport coordinates.
void put(int x, int y, int color) {
    bgi::putpixel(x, y, color);
}

struct Fixture {
    const char* name;
    void (*draw)();
    int minx, miny, maxx, maxy;
    std::vector<std::pair<int, int>> runs;
};

TEST(SavePic, BytesOfSmallPictures) {
    const Fixture fixtures[] = {
        {"empty rectangle", [] {}, 5, 5, 4, 9, {}},
        {"empty rows", [] {}, 5, 5, 9, 4, {}},
        {"A A B",
         [] {
             put(10, 10, 3);
             put(11, 10, 3);
             put(12, 10, 12);
         },
         10,
         10,
         12,
         10,
         {{3, 2}, {12, 1}}},
        {"200 pixels of one colour",
         [] {
             bgi::setfillstyle(bgi::SOLID_FILL, 6);
             bgi::bar(20, 20, 29, 39);
         },
         20,
         20,
         29,
         39,
         {{6, 200}}},
        {"255 pixels", [] {}, 0, 0, 14, 16, {{0, 255}}},
        {"256 pixels", [] {}, 0, 0, 15, 15, {{0, 255}, {0, 1}}},
        {"a run across a row end",
         [] {
             put(1, 0, 9);  // row 0: 0 9 9, row 1: 9 0 0
             put(2, 0, 9);
             put(0, 1, 9);
         },
         0,
         0,
         2,
         1,
         {{0, 1}, {9, 3}, {0, 2}}},
        {"negative bounds read the frame", [] { put(0, 0, 5); }, -1, -1, 0, 0, {{0, 3}, {5, 1}}},
    };
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        harness::Session s;
        f.draw();
        const std::string path = harness::temp_dir() + "/BELVO.PIC";
        ASSERT_EQ(belvo::savepic(f.minx, f.miny, f.maxx, f.maxy, path.c_str()), 0);
        Bytes expected = header(f.minx, f.miny, f.maxx, f.maxy);
        for (auto [color, count] : f.runs) {
            expected.push_back(static_cast<std::uint8_t>(color));
            expected.push_back(static_cast<std::uint8_t>(count));
        }
        EXPECT_EQ(file_bytes(path), expected);
    }
}

// The key's rectangle of a blank window: 227,052 pixels of colour 0, stored
// as 890 full pairs and one of 102.
TEST(SavePic, MainWindowOfOneColour) {
    harness::Session s;
    const std::string path = harness::temp_dir() + "/BELVO.PIC";
    ASSERT_EQ(belvo::savepic(2, 2, 478, 477, path.c_str()), 0);
    Bytes expected = header(2, 2, 478, 477);
    for (int i = 0; i < 890; ++i) {
        expected.push_back(0);
        expected.push_back(255);
    }
    expected.push_back(0);
    expected.push_back(102);
    EXPECT_EQ(file_bytes(path), expected);
    EXPECT_EQ(890 * 255 + 102, 477 * 476);
}

// A busy picture decodes to exactly what getpixel reads, and the palette
// block follows palette changes while the run colours stay colour numbers.
TEST(SavePic, DecodesToTheScreen) {
    harness::Session s;
    for (int i = 0; i < 60; ++i) {
        bgi::setcolor(i % 16);
        bgi::line(i * 7, 0, 478 - i * 3, 477);
        bgi::circle(240, 240, i * 4);
    }
    const bgi::palettetype changed = {16, {7, 6, 5, 4, 3, 2, 1, 0, 63, 62, 61, 60, 59, 58, 57, 56}};
    bgi::setallpalette(&changed);
    const std::string path = harness::temp_dir() + "/BELVO.PIC";
    ASSERT_EQ(belvo::savepic(2, 2, 478, 477, path.c_str()), 0);

    const auto r = picfile::decode(file_bytes(path));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.picture.palette, (Bytes{7, 6, 5, 4, 3, 2, 1, 0, 63, 62, 61, 60, 59, 58, 57, 56}));
    ASSERT_EQ(r.picture.width(), 477);
    ASSERT_EQ(r.picture.height(), 476);
    int wrong = 0;
    for (int y = 0; y < 476; ++y)
        for (int x = 0; x < 477; ++x)
            if (r.picture.pixels[static_cast<std::size_t>(y * 477 + x)] !=
                bgi::getpixel(x + 2, y + 2))
                ++wrong;
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(r.picture.runs, 2000u);
}

// Rows below the screen's last one (the help window's viewport) read as 0.
TEST(SavePic, OffScreenPixelsAreColourZero) {
    harness::Session s;
    platform::vga().screen.pixels.fill(5);
    bgi::setviewport(0, 470, 639, 479, 1);
    const std::string path = harness::temp_dir() + "/BELVO.PIC";
    ASSERT_EQ(belvo::savepic(0, 0, 1, 15, path.c_str()), 0);
    Bytes expected = header(0, 0, 1, 15);
    for (int v : {5, 20, 0, 12}) expected.push_back(static_cast<std::uint8_t>(v));
    EXPECT_EQ(file_bytes(path), expected);
}

TEST(SavePic, SavingTwiceKeepsOnlyTheSecond) {
    harness::Session s;
    const std::string dir = harness::temp_dir();
    const std::string path = dir + "/BELVO.PIC";
    put(0, 0, 1);
    ASSERT_EQ(belvo::savepic(0, 0, 9, 9, path.c_str()), 0);
    ASSERT_EQ(belvo::savepic(0, 0, 0, 0, path.c_str()), 0);
    Bytes expected = header(0, 0, 0, 0);
    expected.push_back(1);
    expected.push_back(1);
    EXPECT_EQ(file_bytes(path), expected);
    // No temporary file is left beside it.
    EXPECT_EQ(std::system(("test \"$(ls -A " + dir + ")\" = BELVO.PIC").c_str()), 0);
}

TEST(SavePic, FailedSavesReturnOne) {
    harness::Session s;
    const std::string dir = harness::temp_dir();
    write_bytes(dir + "/plain", "not a directory");
    for (const std::string& path :
         {dir + "/missing/BELVO.PIC", dir + "/plain/BELVO.PIC", dir, std::string()}) {
        EXPECT_EQ(belvo::savepic(0, 0, 9, 9, path.c_str()), 1) << path;
    }
    EXPECT_EQ(harness::read_file(dir + "/plain"), "not a directory");
}

// A save that cannot create its file leaves the previous picture as it was.
TEST(SavePic, FailedSaveKeepsTheOldFile) {
    const std::string dir = harness::temp_dir();
    const std::string path = dir + "/BELVO.PIC";
    write_bytes(path, "old picture");
    ::setenv("BELVO_FAULTS", "fopen", 1);
    {
        harness::Session s;  // picks up the fault list
        EXPECT_EQ(belvo::savepic(2, 2, 478, 477, path.c_str()), 1);
    }
    ::unsetenv("BELVO_FAULTS");
    platform::reset();
    EXPECT_EQ(harness::read_file(path), "old picture");
}

// Key F in a headless run, belvo-pic on its file, and the PNG against the
// screen the run ended with: the saved rectangle is screen (3,3)-(479,478).
// The title screen throws away keys typed before it shows, so ENTER comes a
// second in; the pause keeps the drawing still from the save to the exit.
TEST(SavePic, KeyToPngRoundTrip) {
    const char* const kKeys = "@1s ENTER @5s P F X";
    const std::string dir = harness::temp_dir();
    const auto run = harness::run_belvo(
        {"--headless", "--seed", "1", "--keys", kKeys, "--png", "screen.png"}, dir);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto pic = harness::run_pic({"BELVO.PIC", "pic.png"}, dir);
    ASSERT_EQ(pic.status, 0) << pic.err;

    pngread::Image screen, saved;
    ASSERT_TRUE(pngread::read(dir + "/screen.png", screen));
    ASSERT_TRUE(pngread::read(dir + "/pic.png", saved));
    ASSERT_EQ(screen.width, 640);
    ASSERT_EQ(screen.height, 480);
    ASSERT_EQ(saved.width, 477);
    ASSERT_EQ(saved.height, 476);
    int wrong = 0, lit = 0;
    for (int y = 0; y < saved.height; ++y)
        for (int x = 0; x < saved.width; ++x) {
            if (saved.at(x, y) != screen.at(x + 3, y + 3)) ++wrong;
            if (saved.at(x, y) != 0) ++lit;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(lit, 0);  // something was drawn in those five seconds
}

// Reading the window for the file is one block read: at the default pace
// the picture is whole within a second of the key (a pixel at a time, as
// calls, it took about six).
TEST(SavePic, SavedWithinASecondOfTheKey) {
    harness::TempDir dir;
    const auto run = harness::run_belvo(
        {"--headless", "--seed", "3", "--keys", "@1s ENTER @5s F", "--timeout", "5.9"}, dir.path());
    EXPECT_EQ(run.status, 70) << "the timeout ends it";
    const auto info = harness::run_pic({"--info", "BELVO.PIC"}, dir.path());
    EXPECT_EQ(info.status, 0) << info.err;
}

}  // namespace
