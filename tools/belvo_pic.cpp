// belvo-pic: turns a picture file written by key F into a PNG, or describes it.
//
//   belvo-pic FILE OUT.png     write the rectangle as a PNG through its palette
//   belvo-pic --info FILE      print the bounds, palette and run count
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/pngfile.hpp"
#include "tools/picfile.hpp"

namespace {

constexpr int kUsage = 64;  // EX_USAGE

const char* const kUsageLine = "usage: belvo-pic FILE OUT.png | belvo-pic --info FILE";

int usage() {
    std::fprintf(stderr, "%s\n", kUsageLine);
    return kUsage;
}

bool read_all(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return false;
    }
    // One byte past the largest well-formed file is enough to decide (and
    // keeps a device such as /dev/zero from filling the memory).
    bytes.resize(picfile::kMaxFileSize + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        why = "read error";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("%s\n", kUsageLine);
        return 0;
    }
    if (args.size() != 2) return usage();
    const bool info = args[0] == "--info";
    if (!info && (args[0].rfind("-", 0) == 0 || args[1].rfind("-", 0) == 0)) return usage();
    const std::string& input = info ? args[1] : args[0];

    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!read_all(input, bytes, why)) {
        std::fprintf(stderr, "belvo-pic: %s: cannot read: %s\n", input.c_str(), why.c_str());
        return 1;
    }
    const picfile::Result r = picfile::decode(bytes);
    if (!r.ok) {
        std::fprintf(stderr, "belvo-pic: %s: byte offset %zu: %s\n", input.c_str(), r.offset,
                     r.message.c_str());
        return 1;
    }
    const picfile::Picture& pic = r.picture;

    if (info) {
        std::fputs(picfile::describe(pic).c_str(), stdout);
        return 0;
    }
    if (pic.empty()) {
        std::fprintf(stderr, "belvo-pic: %s: empty rectangle (%d %d %d %d), no PNG written\n",
                     input.c_str(), pic.minx, pic.miny, pic.maxx, pic.maxy);
        return 1;
    }
    const std::string failed =
        platform::write_png(args[1], pic.width(), pic.height(), picfile::to_rgb(pic));
    if (!failed.empty()) {
        std::fprintf(stderr, "belvo-pic: %s: %s\n", args[1].c_str(), failed.c_str());
        return 1;
    }
    return 0;
}
