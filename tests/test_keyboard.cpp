// The PC keyboard's bytes: the shared table, the key script names and the
// window's translation of SDL key events (no display needed).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backends/sdl/keyboard.hpp"
#include "platform/present/keyscript.hpp"
#include "platform/present/pc_keys.hpp"

namespace {

using platform::pc::Bytes;

std::vector<int> bytes(const Bytes& b) {
    return std::vector<int>(b.byte, b.byte + b.count);
}

TEST(PcKeys, ScriptNamesGiveTheKeysBytes) {
    const struct {
        const char* script;
        std::vector<int> codes;
    } cases[] = {
        {"ESC", {27}},      {"enter", {13}},   {"TAB", {9}},      {"BS", {8}},
        {"SPACE", {32}},    {"F1", {0, 59}},   {"F10", {0, 68}},  {"F11", {0, 133}},
        {"F12", {0, 134}},  {"UP", {0, 72}},   {"DOWN", {0, 80}}, {"LEFT", {0, 75}},
        {"RIGHT", {0, 77}}, {"HOME", {0, 71}}, {"END", {0, 79}},  {"PGUP", {0, 73}},
        {"PGDN", {0, 81}},  {"INS", {0, 82}},  {"DEL", {0, 83}},  {"#200", {200}},
    };
    for (const auto& c : cases) {
        std::vector<platform::ScriptedKey> keys;
        ASSERT_EQ(platform::parse_key_script(c.script, keys), "") << c.script;
        std::vector<int> got;
        for (const auto& k : keys) got.push_back(k.code);
        EXPECT_EQ(got, c.codes) << c.script;
    }
    std::vector<platform::ScriptedKey> keys;
    EXPECT_NE(platform::parse_key_script("F13", keys), "");
}

SDL_Keysym keysym(SDL_Keycode sym, Uint16 mod, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
    SDL_Keysym k{};
    k.sym = sym;
    k.mod = mod;
    k.scancode = scancode;
    return k;
}

TEST(PcKeys, WindowKeyPresses) {
    const struct {
        SDL_Keysym key;
        std::vector<int> codes;
    } cases[] = {
        {keysym(SDLK_ESCAPE, KMOD_NONE), {27}},
        {keysym(SDLK_KP_ENTER, KMOD_NONE), {13}},
        {keysym(SDLK_TAB, KMOD_LSHIFT), {0, 15}},
        {keysym(SDLK_TAB, KMOD_LCTRL), {9}},
        {keysym(SDLK_F1, KMOD_NONE), {0, 59}},
        {keysym(SDLK_F10, KMOD_LSHIFT), {0, 93}},
        {keysym(SDLK_F2, KMOD_LCTRL), {0, 95}},
        {keysym(SDLK_F3, KMOD_LALT), {0, 106}},
        {keysym(SDLK_F12, KMOD_LALT | KMOD_LSHIFT), {0, 140}},
        {keysym(SDLK_UP, KMOD_LSHIFT), {0, 72}},
        {keysym(SDLK_KP_8, KMOD_NONE), {0, 72}},  // Num Lock off
        {keysym(SDLK_KP_8, KMOD_NUM), {}},        // a digit, as text
        {keysym(SDLK_x, KMOD_LALT, SDL_SCANCODE_X), {0, 45}},
        {keysym(SDLK_1, KMOD_LALT, SDL_SCANCODE_1), {0, 120}},
        {keysym(SDLK_0, KMOD_LALT, SDL_SCANCODE_0), {0, 129}},
        {keysym(SDLK_x, KMOD_RALT, SDL_SCANCODE_X), {}},  // AltGr types characters
        {keysym(SDLK_c, KMOD_LCTRL, SDL_SCANCODE_C), {3}},
        {keysym(0x441, KMOD_LCTRL, SDL_SCANCODE_C), {3}},  // a Cyrillic layout
        {keysym(SDLK_a, KMOD_NONE, SDL_SCANCODE_A), {}},   // text input brings it
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytes(platform::sdl::key_press_bytes(c.key)), c.codes)
            << SDL_GetKeyName(c.key.sym) << " mod " << c.key.mod;
}

TEST(PcKeys, TextUpToLatin1) {
    std::vector<std::uint8_t> out;
    platform::pc::text_bytes("a\xC3\xA9\xE2\x82\xAC!\xC3", out);  // a é € ! and a cut-off byte
    EXPECT_EQ(out, (std::vector<std::uint8_t>{'a', 0xE9, '!'}));
}

}  // namespace

namespace {

// The page keeps a copy of the table in its script: it must say the same.
TEST(PcKeys, ThePagesCopyOfTheTableAgrees) {
    std::ifstream in(std::string(BELVO_SOURCE_DIR) + "/web/belvo-host.js");
    ASSERT_TRUE(in) << "web/belvo-host.js";
    const std::string js((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const std::regex row(R"(^\s*(\w+): \[(\d+), (\d+), (\d+), (\d+), (\d+)\],)");
    std::map<std::string, std::vector<int>> page;
    std::istringstream lines(js.substr(js.find("const NAMED = {")));
    for (std::string line; std::getline(lines, line) && line.find("};") == std::string::npos;) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        page[m[1]] = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
                      std::stoi(m[6])};
    }
    std::size_t named = 0;
    for (const platform::pc::KeyRow& r : platform::pc::key_table()) {
        if (!*r.dom) continue;
        ++named;
        ASSERT_TRUE(page.count(r.dom)) << r.dom << " is missing from the page's table";
        EXPECT_EQ(page[r.dom], (std::vector<int>{r.plain, r.scan, r.shift, r.ctrl, r.alt}))
            << r.dom;
    }
    EXPECT_EQ(page.size(), named) << "the page names keys the table does not";

    std::smatch m;
    ASSERT_TRUE(std::regex_search(js, m, std::regex(R"(LETTER_SCAN = \[([0-9,\s]+)\])")));
    std::istringstream scans(m[1].str());
    for (char c = 'a'; c <= 'z'; ++c) {
        int scan = 0;
        scans >> scan;
        scans.ignore(1);
        EXPECT_EQ(bytes(platform::pc::alt_key(c)), (std::vector<int>{0, scan})) << c;
    }
}

}  // namespace
