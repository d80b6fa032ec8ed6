// The one way the platform writes a file. What the name stands for decides how:
//  - a regular file (or a new one) is written to a temporary file in its own
//    directory and renamed over it once every byte is written, so a failure
//    leaves the old file as it was;
//  - a symbolic link is followed, link by link, to the file it names, which
//    is replaced (or created) in its own directory; the link stays;
//  - a file with other hard links, or one in a directory where no temporary
//    can be made, is overwritten in place as a plain write would do;
//  - anything else (a device, a pipe, /dev/stdout) is written straight into;
//    a pipe without a reader is waited for until a quit request, or until
//    the caller gives up;
//  - a new file of its own (open_new: a screenshot, a recording) gets a name
//    no other file has at the moment it is put in place, and never replaces
//    a file.
// Temporaries are named .NAME.<pid>.XXXXXX; a writer removes those in its
// directory whose process no longer exists, of its own name and of every
// timestamped name (belvo-YYYYMMDD-HHMMSS[-N].png or .gif).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class FileWriter {
  public:
    // Asked while the writer waits (for a pipe's reader): true gives up.
    using GiveUp = std::function<bool()>;

    FileWriter() = default;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter() { abort(); }

    // False when the target cannot be written; error() says why.
    bool open(const std::string& path, const GiveUp& give_up = {});
    // A new file: at commit it takes path (STEM.EXT) when no file has that
    // name, else the first free one of STEM-2.EXT, STEM-3.EXT ... path()
    // names it (before the commit, the name it is likely to get).
    bool open_new(const std::string& path);
    const std::string& path() const { return target_; }
    bool is_open() const { return fd_ >= 0; }

    // Buffered. False from the first failed write on (the error is kept).
    bool write(const void* data, std::size_t size);
    // Hands the buffer to the file now (a pipe's reader sees it).
    bool flush();

    // Writes the rest, syncs, closes and puts the file in place. False on
    // any failure; a replaced file is then untouched.
    bool commit();
    // Closes and removes the temporary file.
    void abort();

    // The errno of the first failure, and the system's text for it (or
    // that the wait for a pipe's reader was given up).
    int error() const { return error_; }
    std::string reason() const;

    // Removes the temporaries of every writer still open: for the moment
    // the process must end at once (a lost display, a screensaver's
    // SIGTERM). Async-signal-safe.
    static void remove_unfinished();

    // Puts a stand-in on each of descriptors 0, 1 and 2 that is closed, so
    // that no file the process opens takes a standard stream's number and
    // output to a closed stream fails (EBADF) as it would closed. A name
    // that leads to a stand-in (/dev/stdout) is refused the same way.
    static void hold_closed_streams();

    // How the target is being written (tests).
    enum class Mode { Replace, InPlace, Straight, New };
    Mode mode() const { return mode_; }

  private:
    // Drops what a write before left and begins a new one written so.
    void start_over(Mode mode);
    bool fail(int error);
    void set_temp(const std::string& temp);
    void clear_temp();
    bool open_in_place(bool existed);
    bool claim_in_place();
    bool put_new_in_place();
    std::string candidate(int n) const;
    void remove_stale_temporaries(const std::string& dir, const std::string& base) const;

    int fd_ = -1;
    int error_ = 0;
    bool failed_ = false;
    bool gave_up_ = false;  // error_ is the end of a wait for a reader
    Mode mode_ = Mode::Replace;
    bool created_ = false;    // in place: the file did not exist before
    std::string target_;      // the file that is written, links followed
    std::string stem_, ext_;  // a new file: its name's parts, for the next free one
    int next_ = 1;            // a new file: the candidate (1: the name itself) to try
    std::string temp_;        // replacing: the temporary file
    mode_t file_mode_ = 0644;
    std::vector<unsigned char> buffer_;
};

}  // namespace platform
