// Build-time font converter: writes the C++ tables of platform/bgi/fonts.hpp
// from a gzip'd PSF console font (the 8 x 8 bitmap font) and two Hershey
// .jhf files (the gothic and the small stroked font).
//
//   belvo-fontgen OUT.cpp PSF.gz GOTHIC.jhf SMALL.jhf
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& msg) {
    std::fprintf(stderr, "belvo-fontgen: %s\n", msg.c_str());
    std::exit(1);
}

std::vector<unsigned char> gunzip(const char* path) {
    gzFile f = gzopen(path, "rb");
    if (!f) die(std::string("cannot open ") + path);
    std::vector<unsigned char> out;
    unsigned char buf[8192];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    const bool bad = n < 0;
    gzclose(f);
    if (bad) die(std::string("cannot read ") + path);
    return out;
}

// 256 glyphs of 8 bytes for character codes 0..255: printable ASCII and
// Latin-1 looked up by code point in the font's Unicode table.
std::vector<std::uint8_t> bitmap_font(const char* path) {
    const std::vector<unsigned char> d = gunzip(path);
    std::size_t glyphs = 0, height = 0, header = 0;
    bool has_table = false;
    std::vector<long> map_to_glyph(0x10000, -1);
    std::size_t table_at = 0;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {  // PSF1
        glyphs = (d[2] & 1) ? 512 : 256;
        has_table = (d[2] & 2) != 0;
        height = d[3];
        header = 4;
        table_at = header + glyphs * height;
        if (has_table) {
            std::size_t p = table_at;
            for (std::size_t g = 0; g < glyphs && p + 1 < d.size(); ++g) {
                bool in_seq = false;
                while (p + 1 < d.size()) {
                    const unsigned u = d[p] | (d[p + 1] << 8);
                    p += 2;
                    if (u == 0xFFFF) break;
                    if (u == 0xFFFE) in_seq = true;
                    if (!in_seq && u < 0x10000 && map_to_glyph[u] < 0)
                        map_to_glyph[u] = static_cast<long>(g);
                }
            }
        }
    } else if (d.size() >= 32 && d[0] == 0x72 && d[1] == 0xb5 && d[2] == 0x4a && d[3] == 0x86) {
        auto u32 = [&](std::size_t at) {
            return static_cast<std::size_t>(d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
                                            (static_cast<std::size_t>(d[at + 3]) << 24));
        };
        header = u32(8);
        const std::size_t flags = u32(12);
        glyphs = u32(16);
        const std::size_t bytes = u32(20);
        height = u32(24);
        const std::size_t width = u32(28);
        if (width != 8 || bytes != height) die("the console font must be 8 pixels wide");
        has_table = (flags & 1) != 0;
        table_at = header + glyphs * bytes;
        if (has_table) {
            std::size_t p = table_at;
            for (std::size_t g = 0; g < glyphs && p < d.size(); ++g) {
                bool in_seq = false;
                while (p < d.size()) {
                    unsigned char c = d[p];
                    if (c == 0xFF) {
                        ++p;
                        break;
                    }
                    if (c == 0xFE) {
                        in_seq = true;
                        ++p;
                        continue;
                    }
                    unsigned u = 0;
                    int extra = 0;
                    if (c < 0x80)
                        u = c;
                    else if ((c & 0xE0) == 0xC0)
                        u = c & 0x1F, extra = 1;
                    else if ((c & 0xF0) == 0xE0)
                        u = c & 0x0F, extra = 2;
                    else
                        u = c & 0x07, extra = 3;
                    ++p;
                    for (int i = 0; i < extra && p < d.size(); ++i) u = (u << 6) | (d[p++] & 0x3F);
                    if (!in_seq && u < 0x10000 && map_to_glyph[u] < 0)
                        map_to_glyph[u] = static_cast<long>(g);
                }
            }
        }
    } else {
        die(std::string(path) + " is not a PSF font");
    }
    if (height != 8) die("the console font must be 8 pixels high");
    if (header + glyphs * height > d.size()) die("the console font is truncated");
    std::vector<std::uint8_t> out(256 * 8, 0);
    for (unsigned code = 0; code < 256; ++code) {
        const bool printable = (code >= 32 && code < 127) || code >= 160;
        if (!printable) continue;
        long g = has_table ? map_to_glyph[code] : static_cast<long>(code);
        if (g < 0 || static_cast<std::size_t>(g) >= glyphs) continue;
        for (int r = 0; r < 8; ++r)
            out[code * 8 + r] = d[header + static_cast<std::size_t>(g) * height + r];
    }
    return out;
}

struct Glyph {
    int left = 0, right = 0;
    std::vector<std::array<int, 3>> points;  // x, y, pen
};

// Hershey .jhf: per glyph a 5-column number, a 3-column count of coordinate
// pairs, then the pairs as letters offset from 'R' (the first pair is the
// left and right bearing; " R" lifts the pen). Long glyphs wrap lines.
std::vector<Glyph> hershey(const char* path) {
    std::ifstream in(path);
    if (!in) die(std::string("cannot open ") + path);
    std::vector<Glyph> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 8) continue;
        const int count = std::atoi(line.substr(5, 3).c_str());
        std::string data = line.substr(8);
        while (static_cast<int>(data.size()) < 2 * count && std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            data += line;
        }
        if (count < 1 || static_cast<int>(data.size()) < 2 * count)
            die(std::string("bad glyph in ") + path);
        Glyph g;
        g.left = data[0] - 'R';
        g.right = data[1] - 'R';
        bool pen = false;
        for (int i = 1; i < count; ++i) {
            const char a = data[2 * i], b = data[2 * i + 1];
            if (a == ' ' && b == 'R') {
                pen = false;
                continue;
            }
            g.points.push_back({a - 'R', b - 'R', pen ? 1 : 0});
            pen = true;
        }
        out.push_back(std::move(g));
    }
    if (out.size() < 95) die(std::string(path) + " has fewer than 95 glyphs");
    out.resize(95);  // ASCII 32..126
    return out;
}

void write_stroke(std::ostringstream& os, const char* name, const std::vector<Glyph>& glyphs) {
    int top = 0, bottom = 0;
    bool any = false;
    os << "const StrokePoint " << name << "_points[] = {\n";
    std::size_t total = 0;
    for (const Glyph& g : glyphs) {
        for (const auto& p : g.points) {
            os << "{" << p[0] << "," << p[1] << "," << p[2] << "},";
            if (!any || p[1] < top) top = p[1];
            if (!any || p[1] > bottom) bottom = p[1];
            any = true;
            if (++total % 12 == 0) os << "\n";
        }
    }
    if (total == 0) os << "{0,0,0}";
    os << "};\n";
    os << "const StrokeGlyph " << name << "_glyphs[] = {\n";
    std::size_t first = 0;
    for (const Glyph& g : glyphs) {
        os << "{" << g.left << "," << g.right << "," << first << "," << g.points.size() << "},\n";
        first += g.points.size();
    }
    os << "};\n";
    // Hershey's roman and gothic sets stand on y = 9.
    os << "}  // namespace\n";
    os << "const StrokeFont " << name << "{32, 95, " << name << "_glyphs, " << name << "_points, "
       << top << ", 9, " << bottom << "};\n";
    os << "namespace {\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: belvo-fontgen OUT.cpp PSF.gz GOTHIC.jhf SMALL.jhf\n");
        return 2;
    }
    const std::vector<std::uint8_t> bitmap = bitmap_font(argv[2]);
    const std::vector<Glyph> gothic = hershey(argv[3]);
    const std::vector<Glyph> small = hershey(argv[4]);

    std::ostringstream os;
    os << "// Generated by belvo-fontgen; do not edit.\n";
    os << "#include \"platform/bgi/fonts.hpp\"\n\nnamespace platform::fonts {\n\n";
    os << "const std::uint8_t bitmap8x8[256][8] = {\n";
    for (int c = 0; c < 256; ++c) {
        os << "{";
        for (int r = 0; r < 8; ++r) os << (r ? "," : "") << static_cast<int>(bitmap[c * 8 + r]);
        os << "},\n";
    }
    os << "};\n\nnamespace {\n";
    write_stroke(os, "gothic", gothic);
    write_stroke(os, "small", small);
    os << "}  // namespace\n\n}  // namespace platform::fonts\n";

    const std::string text = os.str();
    std::FILE* f = std::fopen(argv[1], "w");
    if (!f) die(std::string("cannot write ") + argv[1]);
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok) die(std::string("cannot write ") + argv[1]);
    return 0;
}
