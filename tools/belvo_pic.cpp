// belvo-pic: turns a picture file written by key F into a PNG, or describes it.
//
//   belvo-pic FILE OUT.png     write the rectangle as a PNG through its palette
//   belvo-pic --info FILE      print the bounds, palette and run count
//   belvo-pic --flash-report FILE.gif
//                              the flashes of an animated GIF, second by second
//
// "--" ends the options, so that a file name may begin with "-".
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/pngfile.hpp"
#include "tools/flash_report.hpp"
#include "tools/picfile.hpp"

namespace {

constexpr int kUsage = 64;  // EX_USAGE

const char* const kUsageLine =
    "usage: belvo-pic FILE OUT.png | belvo-pic --info FILE | belvo-pic --flash-report FILE.gif";

int usage() {
    std::fprintf(stderr, "%s\n", kUsageLine);
    return kUsage;
}

bool read_all(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // One byte past the largest well-formed file is enough to decide (and
    // keeps a device such as /dev/zero from filling the memory).
    bytes.resize(picfile::kMaxFileSize + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);  // a directory says so here
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe or the file-size limit then fail the write with their
    // reason instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    bool info = false;
    bool flashes = false;
    bool help = false;
    bool options_done = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_done || arg.empty() || arg[0] != '-') {
            files.push_back(arg);
        } else if (!files.empty()) {
            return usage();  // options come first
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--info" && !info && !flashes) {
            info = true;
        } else if (arg == "--flash-report" && !info && !flashes) {
            flashes = true;
        } else if ((arg == "--help" || arg == "-h") && argc == 2) {
            help = true;
        } else {
            return usage();
        }
    }
    if (help) {
        std::printf("%s\n", kUsageLine);
        return 0;
    }
    if (files.size() != (info || flashes ? 1u : 2u)) return usage();
    const std::string& input = files[0];

    if (flashes) {
        const flash_report::Report report = flash_report::analyse(input);
        if (!report.ok) {
            std::fprintf(stderr, "belvo-pic: %s: %s\n", input.c_str(), report.error.c_str());
            return 1;
        }
        std::fputs(flash_report::describe(input, report).c_str(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "belvo-pic: standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }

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
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "belvo-pic: standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }
    if (pic.empty()) {
        std::fprintf(stderr, "belvo-pic: %s: empty rectangle (%d %d %d %d), no PNG written\n",
                     input.c_str(), pic.minx, pic.miny, pic.maxx, pic.maxy);
        return 1;
    }
    // The reason names the file.
    const std::string failed =
        platform::write_png(files[1], pic.width(), pic.height(), picfile::to_rgb(pic));
    if (!failed.empty()) {
        std::fprintf(stderr, "belvo-pic: %s\n", failed.c_str());
        return 1;
    }
    return 0;
}
