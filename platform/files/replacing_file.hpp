// An output file that replaces its target only once everything was written:
// the bytes go to a temporary file in the target's directory (so the final
// rename is atomic), and a failure anywhere leaves the old file as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace platform {

class ReplacingFile {
  public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() { abort(); }

    // False (errno set) when the target cannot be written: a directory, a
    // file without write permission, a directory that does not exist.
    bool open(const std::string& path);
    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

    // Writes every byte, retrying short writes. False on any error.
    bool write(const void* data, std::size_t size);

    // Syncs, closes and puts the file in place. False (errno set) on any
    // failure, and then the target is untouched.
    bool commit();
    // Closes and removes the temporary file.
    void abort();

  private:
    int fd_ = -1;
    std::string target_;
    std::string temp_;  // empty when writing straight into the target
    mode_t mode_ = 0644;
};

}  // namespace platform
