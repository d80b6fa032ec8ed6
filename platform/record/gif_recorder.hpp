// Recording the VGA screen as an animated GIF, as it is drawn.
//
// The caller samples the screen often (every service of the backend will
// do); at each frame time of the clock it passes in, the recorder compares
// the screen with the frame it last emitted and writes a frame of only the
// rectangle that changed, in which the pixels that did not change keep
// what the frame before showed (the transparent index 16 of 32-entry
// colour tables: runs of it cost next to nothing). It compares only where
// the screen may have changed: in the 16 x 16 tiles the screen's own
// change marks (Vga::changes) give it as one of their watchers (follow()),
// or those a caller's hint covers (sample()). What is recorded is what a
// monitor shows: colour numbers through the palette, black in text mode or
// with the display off; the border is outside the picture.
//
//  - Frames lie on a grid of the sampled clock, 1/fps apart, counted from
//    the first sample. A frame time that passed while the caller waited is
//    taken at the first sample after it, as the screen of that time:
//    nothing draws during a wait.
//  - A frame that changed nothing is not written: the frame before it
//    shows longer. Delays are rounded on the running total (time since the
//    first sample, divided by the speedup, in 1/100 s), so the recording's
//    length does not drift from the clock's.
//  - No frame is shorter than 2/100 s, as browsers slow shorter ones down:
//    a frame time closer than that to the frame before is passed over and
//    its changes go into the next frame time that is not (at a speedup of
//    N the effective rate is at most 50/N frames a second of the clock).
//    The last frame, which ends where the recording ends, shows at least
//    2/100 s too.
//  - The file's global colour table is the palette of the first frame, or
//    of the second when the first is black (the program starts in text
//    mode); a frame in other colours carries its own colour table. A
//    palette change alters every pixel of the changed colours, so such a
//    frame holds all of them: palette effects record exactly.
//  - The file loops forever (the NETSCAPE2.0 extension), is written through
//    FileWriter (a temporary file renamed at finish()) and is the same byte
//    for byte for the same screens at the same times.
//  - Memory stays the same however long the recording: the frames are
//    streamed; the recorder keeps two copies of the source rectangle (what
//    the file shows so far, and the frame held until its delay is known)
//    and the compressor's tables and output (GifLzw: at most about 1.5 MB).
//  - A failed write ends the recording: sample() does nothing from then
//    on, the temporary file is removed, and take_error() says why, once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/bgi/geometry.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/files/file_writer.hpp"
#include "platform/present/flash.hpp"
#include "platform/record/gif_lzw.hpp"

struct GifFileType;

namespace platform {

// What changed on the screen since the previous call of sample(): every
// pixel written since then lies in one of the rectangles (which may
// overlap or reach past the screen). A change tracker asked "what changed
// since I last asked" at every call serves. One call without a hint makes
// the next frame time compare the whole source rectangle.
struct DirtyHint {
    std::span<const Rect> rects;
};

struct RecordOptions {
    double fps = 10;     // frames per second of the sampled clock, 0.1 .. 50
    double speedup = 1;  // plays this many times faster than the clock, 1 .. 1000
    // What is recorded; the whole screen by default. The GIF's picture is
    // this rectangle's size.
    Rect source = kWholeScreen;
    // The flash guard (platform/present/flash.hpp) on the recording's own
    // timeline: new colours that would make more than three flashes a
    // second wait, frame by frame, until they are safe.
    bool flash_guard = true;
};

class GifRecorder {
  public:
    using Options = RecordOptions;

    struct Stats {
        std::uint64_t frames = 0;  // image frames written (each when the next one comes)
        std::uint64_t bytes = 0;   // bytes handed to the file so far
    };

    GifRecorder() = default;
    GifRecorder(const GifRecorder&) = delete;
    GifRecorder& operator=(const GifRecorder&) = delete;
    ~GifRecorder() { abort(); }

    // Empty when the options can be recorded, else a one-line reason
    // (for the command line to check before the run).
    static std::string check(const Options& options);

    // Begins a recording into path. False when the options are out of
    // range or the file cannot be written; take_error() says why. With
    // new_name the file is a new one of its own (FileWriter::open_new).
    bool start(const std::string& path, const Options& options = {},
               const FileWriter::GiveUp& give_up = {}, bool new_name = false);
    // The file being written, or once finished, the file written.
    const std::string& path() const { return file_.path(); }

    // Between start() and finish(), until a write fails.
    bool recording() const { return gif_ != nullptr; }

    // True when the next sample() at now_us looks at the screen.
    bool due(std::uint64_t now_us) const { return now_us >= next_due_us_; }

    // Looks at the screen when a frame is due; otherwise only notes the
    // hint. now_us is any microsecond clock that does not go back.
    void sample(const Vga& vga, std::uint64_t now_us, const DirtyHint* hint = nullptr) {
        if (hint)
            note(*hint);
        else
            unhinted_ = true;
        if (now_us < next_due_us_) [[likely]]
            return;
        capture(vga, now_us);
    }

    // As sample(), where every write to the screen is marked in its change
    // tiles (as the graphics library marks them): those marked since the
    // last frame time are where it looks. A recording follows the one or
    // the other throughout.
    void follow(const Vga& vga, std::uint64_t now_us) {
        if (now_us < next_due_us_) [[likely]]
            return;
        note(vga.changes.take(seen_));
        capture(vga, now_us);
    }

    // Ends the recording at now_us with the screen as it stands then (a
    // last frame when it changed), writes the trailer and puts the file in
    // place. False when it could not; take_error() says why.
    bool finish(const Vga& vga, std::uint64_t now_us);

    // Ends the recording without a file (the temporary is removed).
    void abort();

    // Set once the recording has failed, until the reason is taken.
    bool error_pending() const { return !error_.empty(); }
    // The reason the recording failed, the first time it is asked; empty
    // afterwards and when nothing failed.
    std::string take_error();

    const Stats& stats() const { return stats_; }

  private:
    static constexpr std::uint64_t kNever = UINT64_MAX;
    using Colours = std::array<std::uint32_t, 16>;

    // What giflib's output function reaches.
    struct Sink {
        FileWriter* file = nullptr;
        Stats* stats = nullptr;
        bool discard = false;  // aborting: giflib's last words go nowhere
    };

    static int write_out(GifFileType* gif, const unsigned char* data, int size);
    using Tiles = ScreenChanges::Tiles;
    void note(const DirtyHint& hint);
    void note(const Tiles& tiles);
    void capture(const Vga& vga, std::uint64_t now_us);
    void first_frame(const Vga& vga, std::uint64_t now_us);
    // The colours frame time at_cs may show; false when the picture too
    // must wait.
    bool guarded(const Vga& vga, std::uint64_t at_cs, Colours& shown);
    // The changed part of the source, in source coordinates; false when
    // nothing changed. Clears the noted hints.
    bool changed(const Vga& vga, const Colours& shown, Rect& out);
    template <class F>
    void spans(int y, int left_most, int right_most, F&& f) const;
    void adopt(const Vga& vga, const Rect& r, const Colours& shown);
    void hold(const Vga& vga, const Rect& r, const Colours& shown, bool whole);
    void merge(const Vga& vga, const Rect& r, const Colours& shown);
    bool write_header(const Colours& next);
    bool write_pending(std::uint64_t delay_cs, const Colours& next);
    bool write_frame(const Rect& r, const std::uint8_t* pixels, const Colours& colours,
                     unsigned delay_cs);
    std::uint64_t slot_us(std::uint64_t slot) const;
    std::uint64_t slot_of(std::uint64_t elapsed_us) const;
    std::uint64_t cs_of(std::uint64_t elapsed_us) const;
    std::uint64_t first_slot_at_cs(std::uint64_t cs) const;
    void schedule(std::uint64_t after_slot);
    bool fail(const std::string& what);
    bool fail_write();
    void close_gif();

    FileWriter file_;
    Sink sink_;
    GifFileType* gif_ = nullptr;
    std::string path_;
    std::string error_;
    Stats stats_;

    Rect source_;
    int width_ = 0, height_ = 0;
    std::uint64_t fps_milli_ = 10000;     // frames per 1000 s
    std::uint64_t speedup_milli_ = 1000;  // thousandths

    bool started_ = false;  // the first frame is taken
    bool header_written_ = false;
    std::uint64_t origin_us_ = 0;
    std::uint64_t next_due_us_ = kNever;
    std::uint64_t next_slot_ = 0;

    // What the file shows so far: colour numbers of the source rectangle
    // and their colours.
    std::vector<std::uint8_t> last_;
    Colours last_colours_{};
    Colours global_{};  // the file's global colour table

    // The frame taken but not yet written: its delay is known only when
    // the next one comes.
    bool pending_ = false;
    Rect pending_rect_;
    std::vector<std::uint8_t> pending_pixels_;  // its rectangle's indices, row by row
    Colours pending_colours_{};
    std::uint64_t pending_cs_ = 0;  // when it begins to show
    std::uint64_t min_slot_ = 0;    // the first slot at least 2/100 s after it

    GifLzw lzw_;
    std::vector<std::uint8_t> code_;  // a frame's compressed pixels

    // Where the screen may have changed since the last frame time: the
    // tiles noted, or anywhere.
    Tiles noted_{};

    std::unique_ptr<present::FlashGuard> guard_;

    bool unhinted_ = true;
    std::uint64_t seen_ = 0;  // follow()'s last look at the change marks
    // Where this frame time looks: the tiles noted, or all of the source.
    Tiles looking_{};
    bool looking_all_ = true;
};

}  // namespace platform
