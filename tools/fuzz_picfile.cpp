// libFuzzer entry for the picture file decoder (clang only; the g++ build
// runs the seeded mutation test in tests/test_picfile.cpp instead):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//       tools/fuzz_picfile.cpp tools/picfile.cpp -o fuzz_picfile
//   ./fuzz_picfile -runs=1000000
#include <cstdint>
#include <cstdlib>

#include "tools/picfile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const picfile::Result r = picfile::decode(data, size);
    if (!r.ok) {
        if (r.offset > size || r.message.empty()) std::abort();
        return 0;
    }
    const picfile::Picture& p = r.picture;
    if (p.width() > picfile::kMaxWidth || p.height() > picfile::kMaxHeight) std::abort();
    if (p.pixels.size() != static_cast<std::size_t>(p.width()) * p.height()) std::abort();
    for (std::uint8_t c : p.pixels)
        if (c > 15) std::abort();
    for (std::uint8_t code : p.palette)
        if (code > 63) std::abort();
    if (picfile::to_rgb(p).size() != p.pixels.size()) std::abort();
    return 0;
}
