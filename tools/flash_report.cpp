/*
 * Plays a GIF through the flash analyser, gathers its counts into a report and turns that report
 * into text. analyse() walks the records in file order: a graphics control extension sets the
 * delay, transparency and disposal of the next image, and each image is drawn on one shared
 * canvas, shown to the analyser at its start time, then disposed of. Canvas, colour table and
 * clock carry over from frame to frame, so no frame can be skipped or reordered. A failure ends
 * the walk with ok still false and the reason in error.
 */
#include "tools/flash_report.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>

#include "platform/present/flash.hpp"

namespace flash_report {
namespace {

using platform::present::FlashAnalyser;
using platform::present::FlashFrame;
using platform::present::kMaxFlashes;

// Outside 0..255, so it can't be mistaken for a colour number.
constexpr int kNoColour = -1;

// Closes the GIF on each return from analyse() once it is open. It owns the handle, so a copy
// would close it twice.
struct Closer {
    GifFileType* gif;
    ~Closer() {
        int err = 0;
        if (gif) DGifCloseFile(gif, &err);
    }
};

// GifErrorString gives null for a code it doesn't know, and a std::string can't be built from
// null.
std::string gif_error(int code) {
    const char* why = GifErrorString(code);
    return why ? why : "giflib failed";
}

// The canvas holds colour numbers of one table made up as colours appear:
// the analyser sees the colours a viewer does, whatever tables they came in.
class Colours {
  public:
    // The number of 0xRRGGBB; false when a 257th colour comes.
    bool number(std::uint32_t rgb, std::uint8_t& n) {
        // Looked up before the size check, so a colour already numbered still succeeds when the
        // table is full.
        const auto it = numbers_.find(rgb);
        if (it != numbers_.end()) {
            n = it->second;
            return true;
        }
        if (rgb_.size() == 256) return false;
        // The size is at most 255 here, so the cast loses nothing. Numbers follow the order of
        // arrival and index rgb_.
        n = static_cast<std::uint8_t>(rgb_.size());
        numbers_.emplace(rgb, n);
        rgb_.push_back(rgb);
        return true;
    }
    const std::vector<std::uint32_t>& rgb() const { return rgb_; }

  private:
    std::unordered_map<std::uint32_t, std::uint8_t> numbers_;
    std::vector<std::uint32_t> rgb_;
};

}  // namespace

// When it fails midway, the frames and seconds gathered so far stay in the report, but length_cs
// is still 0.
Report analyse(const std::string& path) {
    Report r;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    if (!gif) {
        r.error = gif_error(err);
        return r;
    }
    Closer closer{gif};
    r.width = gif->SWidth;
    r.height = gif->SHeight;
    // Widened before multiplying so the product can't overflow an int. 8192 x 8192 is exactly 1 <<
    // 26 and still passes.
    if (r.width <= 0 || r.height <= 0 || static_cast<long long>(r.width) * r.height > (1 << 26)) {
        r.error = "unreasonable picture size";
        return r;
    }
    const std::size_t w = static_cast<std::size_t>(r.width), h = static_cast<std::size_t>(r.height);
    FlashAnalyser analyser(r.width, r.height);
    r.area_limit = analyser.area_limit();
    Colours colours;
    std::uint8_t black = 0;
    // Black takes number 0 before any frame is read, which leaves room for 255 other colours.
    colours.number(0, black);
    std::vector<std::uint8_t> canvas(w * h, black), saved;
    std::vector<GifByteType> line;

    // Start of the next frame in hundredths of a second, the unit of GIF delays.
    long long t_cs = 0;
    int delay_cs = 0, keep = NO_TRANSPARENT_COLOR, disposal = DISPOSAL_UNSPECIFIED;
    // Call right after show(), as it reads the analyser's counts for the frame just shown. A frame
    // at 2340000 us goes to second 2; seconds skipped on the way there are filled with zeros.
    const auto seen = [&](long long at_us) {
        const FlashAnalyser::Flashes f = analyser.flashes();
        const std::size_t second = static_cast<std::size_t>(at_us / 1000000);
        if (r.seconds.size() <= second) r.seconds.resize(second + 1);
        Second& s = r.seconds[second];
        s.luminance = std::max(s.luminance, f.luminance);
        s.red = std::max(s.red, f.red);
        s.transitions = std::max(s.transitions, f.transitions);
        // Strictly greater, so of equally bad seconds the earliest is kept.
        if (f.worst() > r.worst) {
            r.worst = f.worst();
            r.worst_red = f.red > f.luminance;
            r.worst_end_cs = at_us / 10000;
        }
    };

    // Only the terminator record ends the loop normally; a file that stops before it ends in a
    // read error.
    for (GifRecordType type = UNDEFINED_RECORD_TYPE; type != TERMINATE_RECORD_TYPE;) {
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            r.error = gif_error(gif->Error);
            return r;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                r.error = gif_error(gif->Error);
                return r;
            }
            // The first byte of a block is its length, and the control data needs 4 bytes after
            // it.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb{};
                DGifExtensionToGCB(block[0], block + 1, &gcb);
                delay_cs = gcb.DelayTime;
                keep = gcb.TransparentColor;
                disposal = gcb.DisposalMode;
            }
            // The remaining sub-blocks must be read up to the null that ends them, or the next
            // record would be looked for inside the extension.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    r.error = gif_error(gif->Error);
                    return r;
                }
            }
            continue;
        }
        // The terminator also passes here, and the loop condition then ends the walk.
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            r.error = gif_error(gif->Error);
            return r;
        }
        const GifImageDesc& d = gif->Image;
        // A frame's own table wins over the file's. With neither, map is null, nothing is
        // numbered, and the pixels drawn come out black.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        // The frame's colour numbers in the canvas's table.
        std::array<int, 256> to{};
        to.fill(kNoColour);
        for (int i = 0; map && i < map->ColorCount && i < 256; ++i) {
            const GifColorType& c = map->Colors[i];
            std::uint8_t n = 0;
            // Red 255, green 128, blue 0 makes 0xFF8000. Each entry of the table takes a number,
            // whether or not a pixel uses it.
            if (!colours.number(std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue,
                                n)) {
                r.error = "more than 256 colours";
                return r;
            }
            to[static_cast<std::size_t>(i)] = n;
        }
        // Has to be copied before the frame is drawn, since this is the picture put back after it.
        if (disposal == DISPOSE_PREVIOUS) saved = canvas;
        line.resize(static_cast<std::size_t>(std::max(d.Width, 0)));
        // Rows in the order they come: interlaced in four passes.
        std::vector<int> rows;
        // For a height of 10 the passes give rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
        if (d.Interlace) {
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < d.Height; y += step[p]) rows.push_back(y);
        } else {
            for (int y = 0; y < d.Height; ++y) rows.push_back(y);
        }
        for (int y : rows) {
            // Rows that fall off the canvas are decoded too, because the image data is one stream
            // and the next row follows on from this one.
            if (d.Width > 0 && DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
                r.error = gif_error(gif->Error);
                return r;
            }
            const int cy = d.Top + y;
            if (cy < 0 || cy >= r.height) continue;
            for (int x = 0; x < d.Width; ++x) {
                const int cx = d.Left + x;
                // Transparent pixels leave the earlier picture in place. Without transparency keep
                // is -1, which no byte equals.
                if (cx < 0 || cx >= r.width || line[static_cast<std::size_t>(x)] == keep) continue;
                const int n = to[line[static_cast<std::size_t>(x)]];
                canvas[static_cast<std::size_t>(cy) * w + static_cast<std::size_t>(cx)] =
                    n == kNoColour ? black : static_cast<std::uint8_t>(n);
            }
        }
        // The frame shows from t for its delay.
        const long long at_us = t_cs * 10000;
        // Hundredths become microseconds: after delays of 10 and 5 the third frame shows at
        // 150000. Disposal waits until after this call, so the analyser sees the frame as drawn.
        analyser.show({canvas.data(), r.width, colours.rgb()}, static_cast<std::uint64_t>(at_us));
        seen(at_us);
        ++r.frames;
        t_cs += delay_cs;
        if (disposal == DISPOSE_BACKGROUND) {
            // Clears only the frame's own rectangle, clipped to the canvas because a frame may
            // reach past its edges.
            for (int y = std::max(d.Top, 0); y < std::min(d.Top + d.Height, r.height); ++y)
                for (int x = std::max(d.Left, 0); x < std::min(d.Left + d.Width, r.width); ++x)
                    canvas[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = black;
        } else if (disposal == DISPOSE_PREVIOUS && saved.size() == canvas.size()) {
            canvas.swap(saved);
        }
        // A control extension holds for one image only, so the next image without one gets no
        // delay, transparency or disposal.
        delay_cs = 0;
        keep = NO_TRANSPARENT_COLOR;
        disposal = DISPOSAL_UNSPECIFIED;
    }
    r.length_cs = t_cs;
    // Seconds the recording lasts without a frame beginning in them.
    const std::size_t whole = static_cast<std::size_t>((t_cs + 99) / 100);
    if (r.seconds.size() < whole) r.seconds.resize(whole);
    r.ok = true;
    return r;
}

std::string describe(const std::string& path, const Report& r) {
    std::string out;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%s: %d x %d, %lld frames, %lld.%02lld s; a flash covers more than %lld pixels\n",
                  path.c_str(), r.width, r.height, r.frames, r.length_cs / 100, r.length_cs % 100,
                  r.area_limit);
    out += buf;
    out += "second  flashes  red  transitions\n";
    for (std::size_t s = 0; s < r.seconds.size(); ++s) {
        std::snprintf(buf, sizeof buf, "%6zu  %7d  %3d  %11d\n", s, r.seconds[s].luminance,
                      r.seconds[s].red, r.seconds[s].transitions);
        out += buf;
    }
    if (r.worst == 0) {
        out += "worst second: no flashes\n";
    } else {
        // The worst second reaches back 100 hundredths from its last frame but not before the
        // start: an end at 250 prints 1.50 to 2.50, an end at 73 prints 0.00 to 0.73.
        const long long from = std::max(0LL, r.worst_end_cs - 100);
        std::snprintf(buf, sizeof buf,
                      "worst second: %d %sflashes, from %lld.%02lld s to %lld.%02lld s\n", r.worst,
                      r.worst_red ? "red " : "", from / 100, from % 100, r.worst_end_cs / 100,
                      r.worst_end_cs % 100);
        out += buf;
    }
    out += r.worst > kMaxFlashes ? "more than 3 flashes in a second: not safe to watch\n"
                                 : "at most 3 flashes in every second\n";
    return out;
}

}  // namespace flash_report
