// The picture file decoder and the belvo-pic converter: well-formed files,
// every kind of corrupt file, and a seeded mutation run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/bgi/vga.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/pngread.hpp"
#include "tools/picfile.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Colour number is the index and the stored palette code is the value, so colour 9 is shown with
// code 57. Entries must stay in 0 to 63, since the decoder refuses 64.
const Bytes kPalette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// Stores the low byte first, then the next eight bits. Negative coordinates come out in two's
// complement: -3 becomes FD FF, which the decoder must read back as -3.
void put_word(Bytes& b, int v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Builds the fixed front of a picture: four words for the inclusive corners at bytes 0 to 7, the
// palette size at byte 8, then the palette. With 16 entries the palette fills bytes 9 to 24 and
// the first run starts at byte 25; the offsets expected in the tests below rest on this layout.
Bytes header(int minx, int miny, int maxx, int maxy, const Bytes& palette = kPalette) {
    Bytes b;
    put_word(b, minx);
    put_word(b, miny);
    put_word(b, maxx);
    put_word(b, maxy);
    b.push_back(static_cast<std::uint8_t>(palette.size()));
    b.insert(b.end(), palette.begin(), palette.end());
    return b;
}

// Appends each pair as a colour byte and a count byte without checking either, so tests can also
// build files with colour 16 or a total that doesn't fit the rectangle. The buffer is taken by
// value, leaving the caller's copy unchanged.
Bytes with_runs(Bytes b, const std::vector<std::pair<int, int>>& runs) {
    for (auto [color, count] : runs) {
        b.push_back(static_cast<std::uint8_t>(color));
        b.push_back(static_cast<std::uint8_t>(count));
    }
    return b;
}

// A picture of width x height pixels in the writer's coding.
Bytes encode(int minx, int miny, int width, int height, const Bytes& pixels) {
    // The stored corners are inclusive, hence the -1: a width of 640 from 0 gives a maxx of 639.
    // The caller must supply width x height pixels, as nothing here compares the two.
    Bytes b = header(minx, miny, minx + width - 1, miny + height - 1);
    std::size_t i = 0;
    while (i < pixels.size()) {
        // Starting one past i makes each count at least 1, and the scan stops at 255, the largest
        // count a byte holds. Rows play no part, so a run may go on across a row end.
        std::size_t j = i + 1;
        while (j < pixels.size() && pixels[j] == pixels[i] && j - i < 255) ++j;
        b.push_back(pixels[i]);
        b.push_back(static_cast<std::uint8_t>(j - i));
        i = j;
    }
    return b;
}

TEST(PicfileDecode, WellFormedFiles) {
    {
        // Corners (2,2) and (4,3) are inclusive, so the picture is 3 x 2 and needs six pixels. The
        // run of 4 covers the first row and one pixel of the second.
        const auto r = picfile::decode(with_runs(header(2, 2, 4, 3), {{1, 4}, {9, 2}}));
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.picture.width(), 3);
        EXPECT_EQ(r.picture.height(), 2);
        EXPECT_EQ(r.picture.runs, 2u);
        EXPECT_EQ(r.picture.pixels, (Bytes{1, 1, 1, 1, 9, 9}));
        EXPECT_EQ(r.picture.palette, kPalette);
        // Conversion goes from colour number through the palette to RGB. Pixel 5 has colour 9,
        // palette entry 9 is code 57, and that code is 5555FF.
        const auto rgb = picfile::to_rgb(r.picture);
        EXPECT_EQ(rgb[0], 0x0000AAu);  // code 1
        EXPECT_EQ(rgb[5], 0x5555FFu);  // code 57
    }
    {
        // Negative viewport coordinates are fine as long as the size is sane.
        const auto r = picfile::decode(with_runs(header(-1, -3, 0, -3), {{0, 2}}));
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.picture.minx, -1);
        EXPECT_EQ(r.picture.miny, -3);
        EXPECT_EQ(r.picture.width(), 2);
    }
    {
        // maxx is one less than minx, so the width is 0 and a bare header is a complete file. The
        // five rows between 5 and 9 don't matter.
        const auto r = picfile::decode(header(5, 5, 4, 9));
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_TRUE(r.picture.empty());
        EXPECT_EQ(r.picture.runs, 0u);
        EXPECT_TRUE(r.picture.pixels.empty());
    }
    {
        // The whole screen, one colour: 1205 pairs of up to 255.
        Bytes pixels(640 * 480, 7);
        const auto r = picfile::decode(encode(0, 0, 640, 480, pixels));
        ASSERT_TRUE(r.ok) << r.message;
        // Adding 254 before dividing rounds up: 307200 pixels are 1204 full pairs and a last one
        // of 180.
        EXPECT_EQ(r.picture.runs, (640u * 480 + 254) / 255);
        EXPECT_EQ(r.picture.pixels, pixels);
    }
}

TEST(PicfileDecode, CorruptFilesNameTheOffset) {
    // Bytes 0 to 24 are the header, 25 and 26 the first pair, 27 and 28 the second. The cases
    // below change or cut this file at those positions.
    const Bytes good = with_runs(header(0, 0, 2, 0), {{3, 2}, {4, 1}});  // 29 bytes
    auto changed = [&](std::size_t at, std::uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // Keeps the first n bytes; n must not exceed the 29 that the good file has.
    auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + n); };
    Bytes bad_palette = kPalette;
    // Palette entry 3 sits at byte 9 + 3 = 12, the offset expected for this case.
    bad_palette[3] = 64;
    Bytes appended = good;
    appended.push_back(0);

    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t offset;
    };
    // A file that ends early is reported at its length, and a bad value at the byte or word
    // holding it. Changing byte 28 to 2 makes the counts 2 + 2 = 4 for three pixels, so the count
    // byte itself is named. Sizes over the limit point at the maxx word (4) or the maxy word (6).
    // The 65536 wide case would wrap to 0 if the width were worked out in 16 bits.
    const Case cases[] = {
        {"empty file", {}, 0},
        {"ends in the bounds", cut(7), 7},
        {"ends before the palette size", cut(8), 8},
        {"ends in the palette", cut(20), 20},
        {"ends before the runs", cut(25), 25},
        {"ends inside a pair", cut(26), 26},
        {"ends after one pair", cut(27), 27},
        {"palette size 15", changed(8, 15), 8},
        {"palette size 0", changed(8, 0), 8},
        {"palette code 64", with_runs(header(0, 0, 2, 0, bad_palette), {{3, 3}}), 12},
        {"colour 16", changed(25, 16), 25},
        {"colour 255", changed(27, 255), 27},
        {"count 0", changed(26, 0), 26},
        {"counts overflow", changed(28, 2), 28},
        {"trailing byte", appended, 29},
        {"pairs after an empty rectangle", with_runs(header(1, 0, 0, 0), {{0, 1}}), 25},
        {"641 wide", with_runs(header(0, 0, 640, 0), {{0, 255}}), 4},
        {"481 high", with_runs(header(0, 0, 0, 480), {{0, 255}}), 6},
        {"65536 wide", with_runs(header(-32768, 0, 32767, 0), {{0, 1}}), 4},
    };
    for (const auto& c : cases) {
        const auto r = picfile::decode(c.bytes);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.offset, c.offset) << c.name << ": " << r.message;
        EXPECT_FALSE(r.message.empty()) << c.name;
        // The message must stay on one line because belvo-pic's refusals are expected to end with
        // a single newline.
        EXPECT_EQ(r.message.find('\n'), std::string::npos) << c.name;
    }
}

// Truncations, bit flips, byte overwrites, insertions, deletions and
// duplicated chunks of well-formed files; the decoder must either refuse the
// result or return a picture that is consistent in itself.
TEST(PicfileDecode, SurvivesMutatedFiles) {
    // The fixed seed makes a failing round repeatable with the same standard library. The
    // distribution's algorithm is left to the library, so another one may produce different
    // mutations.
    std::mt19937 rng(20261222);
    auto below = [&](std::size_t n) {
        // Returns 0 to n - 1. Zero is handled apart because n - 1 would wrap round to the largest
        // size_t.
        return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };

    // The starting files range from a bare header to one of 891 pairs, so edits land in the header
    // as well as in short and long run lists.
    std::vector<Bytes> seeds;
    seeds.push_back(header(5, 5, 4, 4));
    seeds.push_back(with_runs(header(0, 0, 2, 0), {{3, 2}, {4, 1}}));
    seeds.push_back(with_runs(header(0, 0, 9, 9), {{1, 100}}));
    {
        Bytes pixels(60 * 40);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>((i / 7 + i / 300) % 16);
        seeds.push_back(encode(-3, 10, 60, 40, pixels));
    }
    seeds.push_back(encode(2, 2, 477, 476, Bytes(477 * 476, 0)));

    // Values on both sides of the decoder's limits: 15 and 16 for colours, 63 and 64 for palette
    // codes, 0 and 255 for counts.
    const std::uint8_t interesting[] = {0, 1, 15, 16, 63, 64, 127, 128, 254, 255};
    int accepted = 0;
    const int kRounds = 100000;
    for (int round = 0; round < kRounds; ++round) {
        // Works on a copy so edits don't build up from round to round. The five seeds take turns,
        // giving each 20000 rounds.
        Bytes b = seeds[round % seeds.size()];
        const int edits = 1 + static_cast<int>(below(4));
        for (int e = 0; e < edits; ++e) {
            switch (below(6)) {
                case 0:
                    // The new length lies between 0 and the current size, so this can empty the
                    // buffer. The edits after it therefore check for that before picking a byte.
                    b.resize(below(b.size() + 1));
                    break;
                case 1:
                    if (!b.empty()) b[below(b.size())] ^= static_cast<std::uint8_t>(1u << below(8));
                    break;
                case 2:
                    if (!b.empty()) b[below(b.size())] = interesting[below(std::size(interesting))];
                    break;
                case 3:
                    b.insert(b.begin() + static_cast<long>(below(b.size() + 1)),
                             static_cast<std::uint8_t>(below(256)));
                    break;
                case 4:
                    if (!b.empty()) b.erase(b.begin() + static_cast<long>(below(b.size())));
                    break;
                default: {
                    if (b.empty()) break;
                    const std::size_t from = below(b.size());
                    // The chunk is 1 to 16 bytes long and is capped by what remains after from, so
                    // it can't run past the end.
                    const std::size_t len = 1 + below(std::min<std::size_t>(16, b.size() - from));
                    // The chunk is copied out first because a vector's insert must not be given a
                    // range inside the same vector.
                    const Bytes chunk(b.begin() + static_cast<long>(from),
                                      b.begin() + static_cast<long>(from + len));
                    b.insert(b.begin() + static_cast<long>(below(b.size() + 1)), chunk.begin(),
                             chunk.end());
                }
            }
        }
        // Exact-size copy so ASan catches any read past the end.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[b.size() + (b.empty() ? 1 : 0)]);
        std::copy(b.begin(), b.end(), exact.get());
        // The length passed is the real one: an empty file is decoded as 0 bytes although its
        // block holds one.
        const auto r = picfile::decode(exact.get(), b.size());
        if (!r.ok) {
            // Equality is allowed, since a file that ends too early is reported at the offset just
            // past its last byte.
            ASSERT_LE(r.offset, b.size()) << "round " << round;
            continue;
        }
        // Counted so that the check after the loop fails if every file was refused and the
        // consistency checks below never ran.
        ++accepted;
        const auto& p = r.picture;
        ASSERT_LE(p.width(), 640);
        ASSERT_LE(p.height(), 480);
        ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(p.width()) * p.height());
        ASSERT_EQ(p.palette.size(), 16u);
        for (auto code : p.palette) ASSERT_LE(code, 63);
        for (auto c : p.pixels) ASSERT_LE(c, 15);
        ASSERT_EQ(picfile::to_rgb(p).size(), p.pixels.size());
    }
    // Some mutations (a changed colour or palette code) keep the file valid.
    EXPECT_GT(accepted, 0);
    RecordProperty("accepted", accepted);
}

// --- belvo-pic -----------------------------------------------------------------

void write_file(const std::string& path, const Bytes& b) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before belvo-pic is run on it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

TEST(BelvoPic, UsageErrors) {
    // In the last call "--" is taken as the end of the options, which leaves one name where two
    // are needed. "-dash.pic" without it counts as an unknown option.
    const std::vector<std::vector<std::string>> calls = {
        {},
        {"a.pic"},
        {"a.pic", "b.png", "c"},
        {"--bogus", "a.pic"},
        {"a.pic", "--info"},
        {"--info"},
        {"-dash.pic", "out.png"},
        {"--info", "--info", "a.pic"},
        {"--", "a.pic"},
    };
    for (const auto& args : calls) {
        const auto r = harness::run_pic(args);
        EXPECT_EQ(r.status, 64) << args.size();
        // rfind with position 0 can match at the very start alone, so a result of 0 means the text
        // begins with this prefix. The later tests use the same idiom.
        EXPECT_EQ(r.err.rfind("usage: belvo-pic", 0), 0u) << r.err;
    }
}

TEST(BelvoPic, WritesThePictureThroughItsPalette) {
    const std::string dir = harness::temp_dir();
    Bytes palette = kPalette;
    palette[1] = 36;  // colour 1 shown as code 36
    // The six pixels are four of colour 1 and two of colour 15. They should come out as codes 36
    // and 63; a converter that ignored the file's palette would show colour 1 differently.
    write_file(dir + "/in.pic", with_runs(header(7, -2, 9, -1, palette), {{1, 4}, {15, 2}}));
    const auto r = harness::run_pic({"in.pic", "out.png"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    pngread::Image png;
    ASSERT_TRUE(pngread::read(dir + "/out.png", png));
    ASSERT_EQ(png.width, 3);
    ASSERT_EQ(png.height, 2);
    const std::uint32_t one = platform::ega_to_rgb(36), white = platform::ega_to_rgb(63);
    EXPECT_EQ(png.rgb, (std::vector<std::uint32_t>{one, one, one, one, white, white}));

    const auto info = harness::run_pic({"--info", "in.pic"}, dir);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out,
              "bounds 7 -2 9 -1\n"
              "size 3 x 2\n"
              "palette 0 36 2 3 4 5 20 7 56 57 58 59 60 61 62 63\n"
              "runs 2\n");
}

// Refusals: one line naming the byte offset, status 1, and no PNG.
TEST(BelvoPic, RefusesBadFilesWithOneLine) {
    const std::string dir = harness::temp_dir();
    write_file(dir + "/colour.pic", with_runs(header(0, 0, 0, 0), {{16, 1}}));
    write_file(dir + "/short.pic", Bytes{1, 2, 3});
    write_file(dir + "/empty.pic", header(3, 0, 2, 0));
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    // Each text is compared as a prefix, so entries that stop after a colon leave the rest of the
    // reason open. Byte 25 is the first run's colour, and offset 3 is the length of the short
    // file.
    const Case cases[] = {
        {{"colour.pic", "out.png"},
         "belvo-pic: colour.pic: byte offset 25: run colour 16, above 15\n"},
        {{"--info", "short.pic"}, "belvo-pic: short.pic: byte offset 3: "},
        {{"missing.pic", "out.png"}, "belvo-pic: missing.pic: cannot read: "},
        {{"empty.pic", "out.png"},
         "belvo-pic: empty.pic: empty rectangle (3 0 2 0), no PNG written\n"},
    };
    for (const auto& c : cases) {
        const auto r = harness::run_pic(c.args, dir);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The cases share one directory, so a PNG left behind by one of them would also fail those
        // after it.
        EXPECT_FALSE(exists(dir + "/out.png")) << c.err;
    }
    // The empty rectangle is a valid file all the same.
    const auto info = harness::run_pic({"--info", "empty.pic"}, dir);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("runs 0"), std::string::npos);
    // A PNG that cannot be written is an error too.
    write_file(dir + "/good.pic", with_runs(header(0, 0, 0, 0), {{2, 1}}));
    // The input is valid here, so the failure comes from the output path, and the message names
    // that path instead of the picture.
    const auto r = harness::run_pic({"good.pic", "no/such/dir/out.png"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("belvo-pic: no/such/dir/out.png: ", 0), 0u) << r.err;
}

// "--" ends the options: names beginning with "-" are files after it.
TEST(BelvoPic, DoubleDashEndsTheOptions) {
    harness::TempDir dir;
    write_file(dir / "-dash.pic", with_runs(header(0, 0, 1, 0), {{2, 2}}));
    const auto png = harness::run_pic({"--", "-dash.pic", "-out.png"}, dir.path());
    EXPECT_EQ(png.status, 0) << png.err;
    pngread::Image image;
    ASSERT_TRUE(pngread::read(dir / "-out.png", image));
    EXPECT_EQ(image.width, 2);
    const auto info = harness::run_pic({"--info", "--", "-dash.pic"}, dir.path());
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("runs 1"), std::string::npos) << info.out;
}

// Failures name the file once and give the system's reason.
TEST(BelvoPic, FailuresSayTheSystemsReasonOnce) {
    harness::TempDir dir;
    write_file(dir / "good.pic", with_runs(header(0, 0, 0, 0), {{2, 1}}));
    ::mkdir((dir / "sub").c_str(), 0755);
    // The directory "sub" serves as input and as output: a read failure has "cannot read" before
    // the reason, a write failure doesn't. /dev/full is a Linux device that opens normally and
    // refuses writes for lack of space, so it tests an error that shows up after the open.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"sub", "out.png"}, "belvo-pic: sub: cannot read: Is a directory\n"},
        {{"--info", "sub"}, "belvo-pic: sub: cannot read: Is a directory\n"},
        {{"good.pic", "sub"}, "belvo-pic: sub: Is a directory\n"},
        {{"good.pic", "no/out.png"}, "belvo-pic: no/out.png: No such file or directory\n"},
        {{"good.pic", "/dev/full"}, "belvo-pic: /dev/full: No space left on device\n"},
    };
    for (const auto& c : cases) {
        const auto r = harness::run_pic(c.args, dir.path());
        EXPECT_EQ(r.status, 1) << c.err;
        // The whole text is compared, so a repeated file name or reason would fail. The wording of
        // the reasons comes from the system's C library.
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(std::filesystem::exists(dir / "out.png"), false);
}

// The largest well-formed file, one pair per pixel of a full screen, is read
// whole; one byte more is refused at its offset.
TEST(BelvoPic, LargestFile) {
    const std::string dir = harness::temp_dir();
    Bytes pixels(640 * 480);
    // Neighbouring pixels always differ, even across row ends, so no run is longer than 1 and the
    // coding reaches its greatest length.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 2);
    Bytes b = encode(0, 0, 640, 480, pixels);
    // 25 header bytes and 2 x 307200 run bytes make 614425. This ties the tool's size limit to the
    // format, so changing either one shows up here.
    ASSERT_EQ(b.size(), picfile::kMaxFileSize);
    write_file(dir + "/max.pic", b);
    const auto r = harness::run_pic({"--info", "max.pic"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("runs 307200"), std::string::npos) << r.out;
    // The added byte has index 614425, the offset the refusal must name.
    b.push_back(0);
    write_file(dir + "/over.pic", b);
    const auto over = harness::run_pic({"--info", "over.pic"}, dir);
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.err.rfind("belvo-pic: over.pic: byte offset 614425: ", 0), 0u) << over.err;
}

}  // namespace
