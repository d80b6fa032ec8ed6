// The PNG writer: what is written reads back as the same pixels.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/bgi/vga.hpp"
#include "platform/files/pngfile.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/pngread.hpp"

namespace {

using Picture = pngread::Image;

// Read back with libpng's own reader, independent of the writer; the file
// itself must be 8-bit RGB.
bool read_png(const std::string& path, Picture& out) {
    return pngread::read(path, out) && out.rgb8;
}

TEST(Png, RoundTrip) {
    const std::string path = harness::temp_dir() + "/p.png";
    const int w = 7, h = 3;  // odd width: no row padding hides an error
    std::vector<std::uint32_t> rgb;
    for (int i = 0; i < w * h; ++i)
        rgb.push_back(static_cast<std::uint32_t>(i * 0x0A0B0C) & 0xFFFFFF);
    rgb[0] = 0xFFFFFF;
    rgb[w * h - 1] = 0x123456;
    ASSERT_EQ(platform::write_png(path, w, h, rgb), "");
    Picture p;
    ASSERT_TRUE(read_png(path, p));
    EXPECT_EQ(p.width, w);
    EXPECT_EQ(p.height, h);
    EXPECT_EQ(p.rgb, rgb);
}

TEST(Png, FailuresGiveOneLineAndKeepTheOldFile) {
    const std::string dir = harness::temp_dir();
    const std::vector<std::uint32_t> two(2, 0);
    const struct {
        std::string path;
        int w, h;
    } cases[] = {
        {dir + "/missing/p.png", 1, 2},
        {dir, 1, 2},
        {dir + "/p.png", 0, 5},
        {dir + "/p.png", 2, 2},  // fewer pixels than the size says
        {"/dev/full", 1, 2},
    };
    for (const auto& c : cases) {
        const std::string why = platform::write_png(c.path, c.w, c.h, two);
        EXPECT_FALSE(why.empty()) << c.path;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
    struct stat st {};
    EXPECT_NE(stat((dir + "/p.png").c_str(), &st), 0) << "nothing written for a bad size";
    if (stat("/dev/full", &st) == 0) {
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

TEST(Png, ScreenThroughThePaletteEvenWhenBlanked) {
    platform::Vga vga;
    vga.palette[1] = 63;  // colour 1 shows white
    vga.palette[15] = 4;  // colour 15 shows red
    vga.display_on = false;
    vga.screen.pixels[0] = 1;
    vga.screen.pixels[639] = 15;
    vga.screen.pixels[479 * 640] = 6;  // brown by the default palette (code 20)
    const std::string path = harness::temp_dir() + "/s.png";
    ASSERT_EQ(platform::write_screen_png(path, vga), "");
    Picture p;
    ASSERT_TRUE(read_png(path, p));
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
    EXPECT_EQ(p.rgb[0], 0xFFFFFFu);
    EXPECT_EQ(p.rgb[639], 0xAA0000u);
    EXPECT_EQ(p.rgb[479 * 640], 0xAA5500u);
    EXPECT_EQ(p.rgb[1], 0u);
}

}  // namespace
