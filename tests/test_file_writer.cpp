// The platform's file writer: what each kind of name is written as, what is
// left on disk, and what a failure says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/core.hpp"
#include "platform/core/trace.hpp"
#include "platform/dos/clib.hpp"
#include "platform/files/file_writer.hpp"
#include "platform/files/pngfile.hpp"
#include "platform/files/user_dirs.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/support/harness.hpp"

namespace {

using platform::FileWriter;
using Mode = FileWriter::Mode;

// More than the writer's buffer holds, so it is written in several parts.
std::string new_bytes() {
    std::string s;
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
    // 256 is 3328 + 1, whose low byte is 1. A part written twice, dropped or out of order
    // therefore shows in a comparison.
    for (int i = 0; i < 150000; ++i) s += static_cast<char>(i * 13 + i / 251);
    return s;
}

void put(const std::string& path, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
    // the bytes are on disk when this returns. An existing file is truncated first.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Lists hidden names too, because a temporary starts with a dot and a leftover one has to show up.
// A directory that can't be opened gives an empty list.
std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        ::closedir(d);
    }
    // readdir returns names in no fixed order; sorting lets the tests compare against a literal
    // list.
    std::sort(out.begin(), out.end());
    return out;
}

using Names = std::vector<std::string>;

struct stat lstat_of(const std::string& path) {
    // Zeroed, so a missing path leaves st_mode at 0 and the S_IS... tests on it are false. lstat
    // describes a link itself and not its target.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

std::string link_text(const std::string& path) {
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    // readlink adds no terminating null, so the length it returns has to bound the string.
    return n < 0 ? std::string("(not a link)") : std::string(buf, static_cast<std::size_t>(n));
}

bool is_link(const std::string& path) {
    return S_ISLNK(lstat_of(path).st_mode);
}

mode_t umask_mode() {
    // The mask can be read only by setting it, so it is changed and put straight back. With a mask
    // of 022 the result is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

// A process that has ended: its id is free (until the system reuses it).
pid_t dead_pid() {
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process. The parent's waitpid then reaps the child; as a zombie it would still hold its id.
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Holds plain values and no pointers, because write_limited carries it from a child process to its
// parent as raw bytes.
struct Outcome {
    bool ok = false;
    int error = 0;
    Mode mode = Mode::Replace;
};

Outcome write_through(const std::string& path, const std::string& bytes,
                      const FileWriter::GiveUp& give_up) {
    Outcome o;
    FileWriter w;
    // The && chain stops at the first step that fails, so error() below tells of that step. Both
    // error and mode are read before the writer is destroyed.
    o.ok = w.open(path, give_up) && w.write(bytes.data(), bytes.size()) && w.commit();
    o.error = w.error();
    o.mode = w.mode();
    return o;
}

// The same in a child process under a file-size limit, as on a full disk
// (root is not exempt from it).
Outcome write_limited(const std::string& path, const std::string& bytes, rlim_t limit) {
    const auto got = harness::under_file_size_limit(limit, [&] {
        const Outcome o = write_through(path, bytes, {});
        // What happens to variables in the child is lost to the parent, so the result travels back
        // as a string holding the bytes of the Outcome.
        return std::string(reinterpret_cast<const char*>(&o), sizeof o);
    });
    Outcome o;
    // If the child returned nothing usable the error is -1, which is no errno value and so matches
    // no row of the table.
    if (!got || got->size() != sizeof o) return {false, -1};
    std::memcpy(&o, got->data(), sizeof o);
    return o;
}

// What one row needs and leaves: the temporary directory, a pipe's reader.
struct Scene {
    harness::TempDir dir;
    std::string bytes = new_bytes();
    // Left empty by the rows that have no wait to end; the pipe without a reader sets it.
    FileWriter::GiveUp give_up;
    // Zero means no limit, and the row is then written in this process and not in a child.
    rlim_t size_limit = 0;
    std::thread reader;
    // Filled by the reader thread, so it may be looked at only after the thread is joined. A row
    // without a pipe uses it to pass a process id from setup to check.
    std::string received;
    // The target's inode number before the write. Afterwards an equal number means the file was
    // written in place, a different one that another file took its name.
    ino_t inode = 0;
    int asked = 0;

    ~Scene() {
        // Destroying a std::thread that is still joinable ends the process. Joining here, before
        // the members are destroyed, also keeps received alive for as long as the thread appends
        // to it.
        if (reader.joinable()) reader.join();
        ::unsetenv("BELVO_FAULTS");
        platform::reset();
    }
    void read_pipe(const std::string& path, bool leave_at_once) {
        // Opening a pipe for reading blocks until a writer opens it, so the reader needs a thread
        // of its own while the test goes on to write. The path is captured by value because the
        // caller's string may be gone by then.
        reader = std::thread([this, path, leave_at_once] {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            char buf[4096];
            ssize_t n = 0;
            // With leave_at_once nothing is read and the descriptor is closed right after the
            // open, which leaves the writer without a reader. Otherwise the loop runs until read
            // returns 0, when the writing end has been closed.
            while (!leave_at_once && (n = ::read(fd, buf, sizeof buf)) > 0)
                received.append(buf, static_cast<std::size_t>(n));
            ::close(fd);
        });
    }
    void fail_temporaries() {
        ::setenv("BELVO_FAULTS", "temporary", 1);
        // The reset follows the change of environment, in the same order as in the destructor
        // above.
        platform::reset();
    }
};

// One row of the table. The test calls setup, writes the scene's bytes to the name it returned,
// compares the outcome with error and mode, and then calls check on the same Scene.
struct Case {
    const char* what;
    // Makes the file system of the row; returns the name to write.
    std::function<std::string(Scene&)> setup;
    int error;  // 0: written
    Mode mode;  // how, when written
    // The file system afterwards.
    std::function<void(Scene&)> check;
};

const std::string kOld = "old contents";

const Case kCases[] = {
    {"a regular file is replaced through a temporary",
     [](Scene& s) {
         put(s.dir / "BELVO.PIC", kOld);
         ::chmod((s.dir / "BELVO.PIC").c_str(), 0640);
         // 0640 is not what a new file would get under the usual mask of 022, which is 0644, so
         // finding it afterwards shows that the old file's mode was carried over.
         s.inode = lstat_of(s.dir / "BELVO.PIC").st_ino;
         return s.dir / "BELVO.PIC";
     },
     0, Mode::Replace,
     [](Scene& s) {
         EXPECT_EQ(harness::read_file(s.dir / "BELVO.PIC"), s.bytes);
         // The temporary exists beside the old file until it takes the name, so the two can't
         // share an inode number.
         EXPECT_NE(lstat_of(s.dir / "BELVO.PIC").st_ino, s.inode) << "not replaced";
         EXPECT_EQ(lstat_of(s.dir / "BELVO.PIC").st_mode & 07777, 0640u) << "mode kept";
         // Also shows that the temporary is gone, since names() lists hidden files.
         EXPECT_EQ(names(s.dir.path()), Names{"BELVO.PIC"});
     }},
    {"a new file gets the umask's mode", [](Scene& s) { return s.dir / "BELVO.PIC"; }, 0,
     Mode::Replace,
     [](Scene& s) {
         EXPECT_EQ(harness::read_file(s.dir / "BELVO.PIC"), s.bytes);
         EXPECT_EQ(lstat_of(s.dir / "BELVO.PIC").st_mode & 07777, umask_mode());
         EXPECT_EQ(names(s.dir.path()), Names{"BELVO.PIC"});
     }},
    {"a link stays and its file is replaced",
     [](Scene& s) {
         put(s.dir / "real.pic", kOld);
         ::symlink("real.pic", (s.dir / "BELVO.PIC").c_str());
         return s.dir / "BELVO.PIC";
     },
     0, Mode::Replace,
     [](Scene& s) {
         // Renaming a temporary onto the link's own name would have turned the link into a regular
         // file and left real.pic with its old contents.
         EXPECT_EQ(link_text(s.dir / "BELVO.PIC"), "real.pic");
         EXPECT_EQ(harness::read_file(s.dir / "real.pic"), s.bytes);
         EXPECT_EQ(names(s.dir.path()), (Names{"BELVO.PIC", "real.pic"}));
     }},
    {"a dangling relative link: its file is made where the link points",
     [](Scene& s) {
         ::mkdir((s.dir / "run").c_str(), 0755);
         ::mkdir((s.dir / "out").c_str(), 0755);
         ::symlink("../out/new.pic", (s.dir / "run/BELVO.PIC").c_str());
         // The link's text is relative to run, the directory the link is in. Read from the test's
         // working directory it would name some other place.
         return s.dir / "run/BELVO.PIC";
     },
     0, Mode::Replace,
     [](Scene& s) {
         EXPECT_EQ(link_text(s.dir / "run/BELVO.PIC"), "../out/new.pic");
         EXPECT_EQ(harness::read_file(s.dir / "out/new.pic"), s.bytes);
         // The link's directory gains no file, not even a leftover temporary.
         EXPECT_EQ(names(s.dir / "run"), Names{"BELVO.PIC"});
         EXPECT_EQ(names(s.dir / "out"), Names{"new.pic"});
     }},
    {"a dangling absolute link",
     [](Scene& s) {
         ::mkdir((s.dir / "out").c_str(), 0755);
         ::symlink((s.dir / "out/new.png").c_str(), (s.dir / "shot.png").c_str());
         return s.dir / "shot.png";
     },
     0, Mode::Replace,
     [](Scene& s) {
         EXPECT_EQ(link_text(s.dir / "shot.png"), s.dir / "out/new.png");
         EXPECT_EQ(harness::read_file(s.dir / "out/new.png"), s.bytes);
         EXPECT_EQ(names(s.dir / "out"), Names{"new.png"});
     }},
    {"a chain of links, each read from its own directory",
     [](Scene& s) {
         for (const char* d : {"a", "b", "b/sub"}) ::mkdir((s.dir / d).c_str(), 0755);
         ::symlink("../b/next", (s.dir / "a/BELVO.PIC").c_str());
         ::symlink("sub/last", (s.dir / "b/next").c_str());
         put(s.dir / "b/sub/last", kOld);
         // From a, ../b/next leads to b/next; from b, sub/last leads to b/sub/last. Reading the
         // second text from a would give a/sub/last, which doesn't exist.
         return s.dir / "a/BELVO.PIC";
     },
     0, Mode::Replace,
     [](Scene& s) {
         EXPECT_EQ(link_text(s.dir / "a/BELVO.PIC"), "../b/next");
         EXPECT_EQ(link_text(s.dir / "b/next"), "sub/last");
         EXPECT_EQ(harness::read_file(s.dir / "b/sub/last"), s.bytes);
         EXPECT_EQ(names(s.dir / "b/sub"), Names{"last"});
     }},
    {"a loop of links",
     [](Scene& s) {
         ::symlink("two", (s.dir / "one").c_str());
         ::symlink("one", (s.dir / "two").c_str());
         // one leads to two and two back to one, so following them has to end with ELOOP and not
         // go on for ever.
         return s.dir / "one";
     },
     ELOOP, Mode::Replace,
     [](Scene& s) {
         EXPECT_TRUE(is_link(s.dir / "one"));
         EXPECT_TRUE(is_link(s.dir / "two"));
         EXPECT_EQ(names(s.dir.path()), (Names{"one", "two"}));
     }},
    {"a directory",
     [](Scene& s) {
         ::mkdir((s.dir / "BELVO.PIC").c_str(), 0755);
         return s.dir / "BELVO.PIC";
     },
     EISDIR, Mode::Replace,
     [](Scene& s) { EXPECT_TRUE(S_ISDIR(lstat_of(s.dir / "BELVO.PIC").st_mode)); }},
    {"a missing directory", [](Scene& s) { return s.dir / "no/BELVO.PIC"; }, ENOENT, Mode::Replace,
     [](Scene& s) { EXPECT_EQ(names(s.dir.path()), Names{}); }},
    {"a device is written into", [](Scene&) { return std::string("/dev/null"); }, 0, Mode::Straight,
     [](Scene&) { EXPECT_TRUE(S_ISCHR(lstat_of("/dev/null").st_mode)); }},
    {"a full device", [](Scene&) { return std::string("/dev/full"); }, ENOSPC, Mode::Straight,
     [](Scene&) { EXPECT_TRUE(S_ISCHR(lstat_of("/dev/full").st_mode)); }},
    {"a pipe with a reader gets every byte",
     [](Scene& s) {
         ::mkfifo((s.dir / "pipe").c_str(), 0600);
         // The thread is started before the write and waits in its open until the writer comes.
         s.read_pipe(s.dir / "pipe", false);
         return s.dir / "pipe";
     },
     0, Mode::Straight,
     [](Scene& s) {
         // The join waits for the end of the pipe and makes received readable from this thread.
         s.reader.join();
         EXPECT_EQ(s.received.size(), s.bytes.size());
         // Compared inside EXPECT_TRUE so that a mismatch doesn't print two strings of 150000
         // bytes.
         EXPECT_TRUE(s.received == s.bytes);
         EXPECT_TRUE(S_ISFIFO(lstat_of(s.dir / "pipe").st_mode));
         EXPECT_EQ(names(s.dir.path()), Names{"pipe"});
     }},
    {"a pipe whose reader leaves",
     [](Scene& s) {
         ::mkfifo((s.dir / "pipe").c_str(), 0600);
         // The 150000 bytes are more than a Linux pipe holds by default (65536), so the write
         // can't finish into the pipe's buffer alone and must meet the missing reader.
         s.read_pipe(s.dir / "pipe", true);
         return s.dir / "pipe";
     },
     EPIPE, Mode::Straight,
     [](Scene& s) { EXPECT_TRUE(S_ISFIFO(lstat_of(s.dir / "pipe").st_mode)); }},
    {"a pipe without a reader: the wait ends when the caller gives up",
     [](Scene& s) {
         ::mkfifo((s.dir / "pipe").c_str(), 0600);
         // Answers false, false, then true, so the writer has to ask repeatedly while it waits.
         s.give_up = [&s] { return ++s.asked == 3; };
         return s.dir / "pipe";
     },
     ENXIO, Mode::Straight,
     [](Scene& s) {
         // Exactly three: the writer neither gave up before the answer was true nor asked again
         // after it.
         EXPECT_EQ(s.asked, 3);
         EXPECT_TRUE(S_ISFIFO(lstat_of(s.dir / "pipe").st_mode));
         EXPECT_EQ(names(s.dir.path()), Names{"pipe"});
     }},
    {"a file with another hard link is written in place",
     [](Scene& s) {
         // Both names share one inode. Putting a new file under BELVO.PIC would split them and
         // leave other with the old contents, hence the in-place write.
         put(s.dir / "BELVO.PIC", kOld);
         ::link((s.dir / "BELVO.PIC").c_str(), (s.dir / "other").c_str());
         s.inode = lstat_of(s.dir / "BELVO.PIC").st_ino;
         return s.dir / "BELVO.PIC";
     },
     0, Mode::InPlace,
     [](Scene& s) {
         EXPECT_EQ(harness::read_file(s.dir / "BELVO.PIC"), s.bytes);
         EXPECT_EQ(harness::read_file(s.dir / "other"), s.bytes);
         EXPECT_EQ(lstat_of(s.dir / "BELVO.PIC").st_ino, s.inode);
         EXPECT_EQ(names(s.dir.path()), (Names{"BELVO.PIC", "other"}));
     }},
    {"no temporary can be made beside a writable file: written in place",
     [](Scene& s) {
         put(s.dir / "BELVO.PIC", kOld);
         s.inode = lstat_of(s.dir / "BELVO.PIC").st_ino;
         // Comes after put, so the old file is there and just the writer's temporary is refused.
         s.fail_temporaries();
         return s.dir / "BELVO.PIC";
     },
     0, Mode::InPlace,
     [](Scene& s) {
         EXPECT_EQ(harness::read_file(s.dir / "BELVO.PIC"), s.bytes);
         EXPECT_EQ(lstat_of(s.dir / "BELVO.PIC").st_ino, s.inode);
         EXPECT_EQ(names(s.dir.path()), Names{"BELVO.PIC"});
     }},
    {"no temporary can be made for a new file: created in place",
     [](Scene& s) {
         s.fail_temporaries();
         return s.dir / "BELVO.PIC";
     },
     0, Mode::InPlace,
     [](Scene& s) {
         EXPECT_EQ(harness::read_file(s.dir / "BELVO.PIC"), s.bytes);
         EXPECT_EQ(names(s.dir.path()), Names{"BELVO.PIC"});
     }},
    {"a name too long for the temporary's suffix is written in place",
     [](Scene& s) {
         // File names on the usual Linux file systems end at 255 bytes. A temporary's name adds a
         // dot in front, then a dot, the process id, a dot and six characters: with a one-digit id
         // that is 1 + 250 + 1 + 1 + 1 + 6 = 260.
         const std::string name(250, 'p');
         put(s.dir / name, kOld);
         s.inode = lstat_of(s.dir / name).st_ino;
         return s.dir / name;
     },
     0, Mode::InPlace,
     [](Scene& s) {
         const std::string name(250, 'p');
         EXPECT_EQ(harness::read_file(s.dir / name), s.bytes);
         EXPECT_EQ(lstat_of(s.dir / name).st_ino, s.inode);
         EXPECT_EQ(names(s.dir.path()), Names{name});
     }},
    {"past the file-size limit the old file stays",
     [](Scene& s) {
         put(s.dir / "BELVO.PIC", kOld);
         // The limit is far below the 150000 bytes, so the write fails partway. It must be hit in
         // the temporary, with the old file still untouched.
         s.size_limit = 1000;
         return s.dir / "BELVO.PIC";
     },
     EFBIG, Mode::Replace,
     [](Scene& s) {
         EXPECT_EQ(harness::read_file(s.dir / "BELVO.PIC"), kOld);
         EXPECT_EQ(names(s.dir.path()), Names{"BELVO.PIC"}) << "temporary left behind";
     }},
    {"temporaries of writers that died go, those of live ones stay",
     [](Scene& s) {
         put(s.dir / "BELVO.PIC", kOld);
         const std::string dead = std::to_string(dead_pid());
         // The parent of the test process is certain to be another process than the writer and is
         // still running.
         const std::string live = std::to_string(::getppid());
         for (const std::string& n :
              {".BELVO.PIC." + dead + ".a1B2c3", ".BELVO.PIC." + live + ".a1B2c3",
               ".OTHER.PIC." + dead + ".a1B2c3", ".BELVO.PIC." + dead + ".x"})
             put(s.dir / n, "partial");
         // Of the four names, the first alone fits: this file's name, a dead process and a
         // six-character ending. The others differ in one respect each: a live process, another
         // file, and an ending of one character.
         return s.dir / "BELVO.PIC";
     },
     0, Mode::Replace,
     [](Scene& s) {
         EXPECT_EQ(harness::read_file(s.dir / "BELVO.PIC"), s.bytes);
         const std::string live = std::to_string(::getppid());
         const Names left = names(s.dir.path());
         // Four partial files and BELVO.PIC make 5; one goes, 4 stay.
         EXPECT_EQ(left.size(), 4u) << "only the dead writer's temporary goes";
         EXPECT_TRUE(std::count(left.begin(), left.end(), ".BELVO.PIC." + live + ".a1B2c3"));
         EXPECT_TRUE(std::count_if(left.begin(), left.end(), [](const std::string& n) {
             return n.rfind(".OTHER.PIC.", 0) == 0;
         })) << "another file's";
     }},
    {"temporaries of dead writers of screenshots and recordings go whatever is written",
     [](Scene& s) {
         const std::string dead = std::to_string(dead_pid());
         const std::string live = std::to_string(::getppid());
         // The check has to rebuild the same names, and calling dead_pid() again would give
         // another id, so the id is kept in the scene.
         s.received = dead;
         for (const std::string& n :
              {".belvo-20261225-101010.gif." + dead + ".a1B2c3",
               ".belvo-20261225-101010-12.png." + dead + ".Zz9yY8",
               ".belvo-20261225-101010.png." + live + ".a1B2c3",
               ".belvo-2026122-101010.gif." + dead + ".a1B2c3", ".notes.txt." + dead + ".a1B2c3"})
             put(s.dir / n, "partial");
         // The name written has nothing in common with the partial files, so what goes is chosen
         // by the pattern of their names. The first two match and belong to a dead process; the
         // third's process lives, the fourth's date has 7 digits, and the fifth is of another
         // kind.
         return s.dir / "out.trace";
     },
     0, Mode::Replace,
     [](Scene& s) {
         const std::string& dead = s.received;
         const std::string live = std::to_string(::getppid());
         // In sorted order 2026122- comes before 20261225, since '-' is below '5' in ASCII.
         EXPECT_EQ(names(s.dir.path()), (Names{".belvo-2026122-101010.gif." + dead + ".a1B2c3",
                                               ".belvo-20261225-101010.png." + live + ".a1B2c3",
                                               ".notes.txt." + dead + ".a1B2c3", "out.trace"}))
             << "a live writer's and other programs' stay";
     }},
};

// Writes of a closed pipe fail with EPIPE, as in the programs.
struct IgnoreSigpipe {
    // By default SIGPIPE would end the test process at the write into the pipe whose reader left,
    // before the error could be seen. The old handler is put back so that other tests are not
    // affected.
    void (*old)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~IgnoreSigpipe() { std::signal(SIGPIPE, old); }
};

TEST(FileWriter, EachKindOfNameIsWrittenAsItsRuleSays) {
    const IgnoreSigpipe ignore;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A fresh scene for each row; its destructor joins the reader and takes the fault setting
        // away before the next row starts.
        Scene s;
        const std::string path = c.setup(s);
        // A row with a limit runs in a child, since the limit applies to a whole process.
        const Outcome o = s.size_limit ? write_limited(path, s.bytes, s.size_limit)
                                       : write_through(path, s.bytes, s.give_up);
        EXPECT_EQ(o.ok, c.error == 0);
        EXPECT_EQ(o.error, c.error)
            << std::strerror(o.error) << " instead of " << std::strerror(c.error);
        // A failed row's Mode::Replace is just a filler, as a loop or a directory is refused
        // before any way of writing matters. Mode::Straight is compared on failure too, because
        // those rows are about writing into the device or pipe.
        if (c.error == 0 || c.mode == Mode::Straight) {
            EXPECT_EQ(o.mode, c.mode);
        }
        c.check(s);
    }
}

// The failure's text is the system's own, and a failed open keeps it.
TEST(FileWriter, ReasonIsTheSystemsText) {
    harness::TempDir dir;
    FileWriter w;
    EXPECT_FALSE(w.open(dir.path()));
    EXPECT_EQ(w.reason(), "Is a directory");
    // The writer isn't open, so write and commit refuse, and neither may overwrite the error of
    // the open.
    EXPECT_FALSE(w.write("x", 1));
    EXPECT_FALSE(w.commit());
    EXPECT_EQ(w.error(), EISDIR) << "the first failure is kept";
    // The same writer can be used again after a failure, and a successful open clears the old
    // error.
    ASSERT_TRUE(w.open(dir / "f"));
    EXPECT_EQ(w.error(), 0);
    // A commit without a write still makes the file, which is then empty.
    EXPECT_TRUE(w.commit());
    EXPECT_EQ(names(dir.path()), Names{"f"});
}

// The process may have to end at once (a lost display): the temporaries of
// the writers still open go, the old files stay.
TEST(FileWriter, UnfinishedTemporariesCanBeRemovedAtOnce) {
    harness::TempDir dir;
    put(dir / "a", "old a");
    FileWriter a, b;
    ASSERT_TRUE(a.open(dir / "a"));
    ASSERT_TRUE(b.open(dir / "b"));
    ASSERT_TRUE(a.write("new", 3));
    // b has no file under its own name before its commit; it exists just as a temporary.
    EXPECT_EQ(names(dir.path()).size(), 3u) << "a, and the two temporaries";
    // Called on the class and not on a writer: it has to find the open writers' temporaries by
    // itself.
    FileWriter::remove_unfinished();
    EXPECT_EQ(names(dir.path()), Names{"a"});
    EXPECT_EQ(harness::read_file(dir / "a"), "old a");
    // The writers are still open although their temporaries are gone, so they are closed before a
    // is used again.
    a.abort();
    b.abort();
    // A committed file is no longer unfinished.
    ASSERT_TRUE(a.open(dir / "c"));
    ASSERT_TRUE(a.commit());
    FileWriter::remove_unfinished();
    EXPECT_EQ(names(dir.path()), (Names{"a", "c"}));
}

// A new file (a screenshot, a recording) takes the first name no file has
// when it is put in place; whatever is there already stays as it was.
TEST(FileWriter, ANewFileTakesTheFirstFreeNameAndReplacesNothing) {
    const std::string bytes = new_bytes();
    struct Row {
        const char* what;
        std::function<void(harness::TempDir&)> fill;  // before the open
        std::function<void(harness::TempDir&)> race;  // between the open and the commit
        // The value of BELVO_FAULTS while the row runs.
        const char* faults;
        // The name the file must end up under, relative to the directory.
        std::string lands;
        // Everything in the directory afterwards, in the sorted order that names() gives.
        Names left;
    };
    const auto none = [](harness::TempDir&) {};
    const Row rows[] = {
        {"a free name", none, none, "", "shot.png", {"shot.png"}},
        {"a file there",
         [](harness::TempDir& d) { put(d / "shot.png", kOld); },
         none,
         "",
         "shot-2.png",
         {"shot-2.png", "shot.png"}},
        {"a file, a directory and a pipe",
         [](harness::TempDir& d) {
             // Anything that has the name counts as taken, whatever its kind. shot.png, shot-2.png
             // and shot-3.png are tried in turn, and shot-4.png is the first free one.
             put(d / "shot.png", kOld);
             ::mkdir((d / "shot-2.png").c_str(), 0755);
             ::mkfifo((d / "shot-3.png").c_str(), 0600);
         },
         none,
         "",
         "shot-4.png",
         {"shot-2.png", "shot-3.png", "shot-4.png", "shot.png"}},
        {"a dangling link",
         [](harness::TempDir& d) { ::symlink("elsewhere.png", (d / "shot.png").c_str()); },
         none,
         "",
         "shot-2.png",
         {"shot-2.png", "shot.png"}},
        {"the name taken by another writer meanwhile",
         none,
         [](harness::TempDir& d) { put(d / "shot.png", kOld); },
         "",
         "shot-2.png",
         {"shot-2.png", "shot.png"}},
        {"no temporary can be made: the name is taken at once",
         [](harness::TempDir& d) { put(d / "shot.png", kOld); },
         none,
         "temporary",
         "shot-2.png",
         {"shot-2.png", "shot.png"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        harness::TempDir dir;
        r.fill(dir);
        ::setenv("BELVO_FAULTS", r.faults, 1);
        // The setting has to be in the environment before the reset and the open that follows.
        platform::reset();
        FileWriter w;
        ASSERT_TRUE(w.open_new(dir / "shot.png")) << w.reason();
        // Runs with the writer already open, so a name that was free at the open may be taken by
        // now. The commit has to notice this and move on to the next name.
        r.race(dir);
        ASSERT_TRUE(w.write(bytes.data(), bytes.size()));
        ASSERT_TRUE(w.commit()) << w.reason();
        ::unsetenv("BELVO_FAULTS");
        platform::reset();
        // The name asked for may not be the name used; after the commit path() tells the real one.
        EXPECT_EQ(w.path(), dir / r.lands);
        EXPECT_EQ(harness::read_file(dir / r.lands), bytes);
        // The mode has to match that of a plainly created file, whichever way the file was made.
        EXPECT_EQ(lstat_of(dir / r.lands).st_mode & 07777, umask_mode());
        EXPECT_EQ(names(dir.path()), r.left) << "a temporary left, or a file made";
        // Skips the row that wrote shot.png itself and the row where it is a dangling link, as
        // lstat reports a link there. In the others the file that held the name first must be
        // unchanged.
        if (S_ISREG(lstat_of(dir / "shot.png").st_mode) && r.lands != "shot.png") {
            EXPECT_EQ(harness::read_file(dir / "shot.png"), kOld);
        }
    }
}

// Two windows sharing a home save screenshots in the same second: every
// picture is kept.
TEST(FileWriter, ScreenshotsOfTwoProcessesAtOnceAreAllKept) {
    harness::TempDir home;
    const char* old_home = std::getenv("HOME");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    const std::string saved_home = old_home ? old_home : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    constexpr int kShots = 10;
    // A starting gate: both children block reading this pipe until the parent closes its writing
    // end.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    for (pid_t& child : children) {
        child = ::fork();
        if (child == 0) {
            ::close(go[1]);
            // No byte is ever sent. The read returns 0 once all copies of the writing end are
            // closed, which is why the child closes its own copy first; otherwise it would wait
            // for itself.
            char c;
            (void)!::read(go[0], &c, 1);  // both start together
            int saved = 0;
            for (int i = 0; i < kShots; ++i) {
                std::string error;
                // An empty result means that the save failed.
                if (!platform::save_screenshot(error).empty()) ++saved;
            }
            ::_exit(saved == kShots ? 0 : 1);
        }
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A HOME that was not set is removed again and not left as an empty string, which programs may
    // treat differently.
    if (old_home)
        ::setenv("HOME", saved_home.c_str(), 1);
    else
        ::unsetenv("HOME");
    const Names shots = names(home.path());
    // 2 * 10 = 20. If one process had replaced a picture of the other, both would report success
    // but fewer files would be here.
    EXPECT_EQ(shots.size(), 2u * kShots);
    for (const std::string& n : shots) {
        // A temporary left behind would start with a dot and fail this.
        EXPECT_EQ(n.rfind("belvo-", 0), 0u) << n;
        // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the offset of 1.
        EXPECT_EQ(harness::read_file(home / n).substr(1, 3), "PNG") << n;
    }
}

// Without HOME, F12 and F9 both save in the home folder the password file
// names.
TEST(UserDirs, WithoutHomeThePasswordFileNamesTheHome) {
    const passwd* pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/') GTEST_SKIP() << "no home in the password file";
    // getpwuid returns storage that a later lookup may overwrite, so the directory is copied
    // before the calls below.
    const std::string home = pw->pw_dir;
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    std::string error;
    const std::string shot = platform::new_file_name("PICTURES", "png", "screenshot", error);
    const std::string video = platform::new_file_name("VIDEOS", "gif", "recording", error);
    // Restored before the checks, so that a failing check can't leave later tests without HOME.
    if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
    EXPECT_EQ(error, "");
    // rfind with position 0 matches at the very start alone, so this is a prefix test.
    EXPECT_EQ(shot.rfind(home + "/", 0), 0u) << shot;
    EXPECT_EQ(video.rfind(home + "/", 0), 0u) << video;
}

// Permission bits stop other users, not root.
TEST(FileWriter, ReadOnlyDirectoryAndReadOnlyFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes whatever the permission bits say";
    harness::TempDir dir;
    ::mkdir((dir / "ro").c_str(), 0755);
    // The files are made while the directories and modes still allow it; after the chmod nothing
    // new can be created in ro.
    put(dir / "ro/BELVO.PIC", kOld);
    put(dir / "locked", kOld);
    ::chmod((dir / "locked").c_str(), 0444);
    ::chmod((dir / "ro").c_str(), 0555);
    const std::string bytes = new_bytes();

    // The directory refuses a temporary, but the file itself is writable, so it is overwritten in
    // place.
    const Outcome in_ro = write_through(dir / "ro/BELVO.PIC", bytes, {});
    EXPECT_TRUE(in_ro.ok) << std::strerror(in_ro.error);
    EXPECT_EQ(in_ro.mode, Mode::InPlace);
    EXPECT_EQ(harness::read_file(dir / "ro/BELVO.PIC"), bytes);
    EXPECT_EQ(names(dir / "ro"), Names{"BELVO.PIC"});

    // Creating a name needs write permission on the directory, so for a new file there is no such
    // way out.
    const Outcome new_in_ro = write_through(dir / "ro/new.pic", bytes, {});
    EXPECT_EQ(new_in_ro.error, EACCES);
    EXPECT_EQ(names(dir / "ro"), Names{"BELVO.PIC"});

    // The directory is writable here, so a rename over the file would succeed in spite of its
    // mode. The writer has to respect the file's own permission and refuse.
    const Outcome locked = write_through(dir / "locked", bytes, {});
    EXPECT_EQ(locked.error, EACCES);
    EXPECT_EQ(harness::read_file(dir / "locked"), kOld);
}

// --- the programs' messages ---------------------------------------------------

class Messages : public testing::Test {
  protected:
    void SetUp() override { platform::set_backend(std::make_unique<harness::FakeBackend>()); }
    void TearDown() override {
        platform::set_backend(nullptr);
        platform::reset();
    }
    harness::TempDir dir_;
};

// Key F: the program sees fopen or fclose fail as before and beeps; the
// platform names the file and the reason on standard error.
TEST_F(Messages, FailedSaveSaysWhyInOneLine) {
    ::mkdir((dir_ / "BELVO.PIC").c_str(), 0755);
    testing::internal::CaptureStderr();
    // A directory is refused at the open, so the message comes from fopen.
    EXPECT_EQ(dos::fopen((dir_ / "BELVO.PIC").c_str(), "wb"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "belvo: cannot save " + (dir_ / "BELVO.PIC") + ": Is a directory\n");

    dos::FILE* f = dos::fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    dos::putc('x', f);
    // /dev/full opens normally and refuses the data. The capture starts after putc, so the message
    // must come from fclose, when the buffered byte is written out.
    testing::internal::CaptureStderr();
    EXPECT_EQ(dos::fclose(f), EOF);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "belvo: cannot save /dev/full: No space left on device\n");
}

// A quit request ends the wait for a pipe's reader, whoever writes: F,
// --png, --trace, and a writer whose caller gave nothing to ask (a recording).
TEST_F(Messages, QuitEndsTheWaitForAPipesReader) {
    const std::string pipe = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Posted before the first open, so each writer below finds the quit already pending. Nobody
    // ever reads this pipe, and without the quit these opens would have nothing to end their wait.
    platform::post_quit();
    testing::internal::CaptureStderr();
    EXPECT_EQ(dos::fopen(pipe.c_str(), "wb"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "belvo: cannot save " + pipe + ": no reader came before the quit\n");
    // This call returns the message to its caller, so it has no program name in front.
    EXPECT_EQ(platform::write_screen_png(pipe, platform::vga()),
              pipe + ": no reader came before the quit");
    EXPECT_FALSE(platform::trace::to_file(pipe));
    // Read directly after to_file, as a later call could change errno.
    EXPECT_EQ(errno, ENXIO);
    FileWriter w;
    // No function to ask is given, so the writer must look for the quit request itself.
    EXPECT_FALSE(w.open(pipe));
    EXPECT_EQ(w.error(), ENXIO);
    EXPECT_TRUE(S_ISFIFO(lstat_of(pipe).st_mode));
}

// The reason a plain write gives, where the writer must say the same.
std::string plain_write_reason(const std::string& path) {
    // Whether the open or the write is refused can depend on the user running the test, so the
    // expected text is found by trying it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return std::strerror(errno);
    const bool wrote = ::write(fd, "x", 1) == 1;
    // Saved before close, which may set errno itself.
    const int error = errno;
    ::close(fd);
    return wrote ? "" : std::strerror(error);
}

const std::vector<std::string> kRun = {"--headless", "--speed", "max", "--seed", "3"};

harness::RunResult run(const std::string& keys, std::vector<std::string> more,
                       const std::string& cwd) {
    // The common options come first, then the keys, then what the caller adds. A fixed seed makes
    // runs with the same keys comparable.
    std::vector<std::string> args = kRun;
    args.push_back("--keys");
    args.push_back(keys);
    args.insert(args.end(), more.begin(), more.end());
    return harness::run_belvo(args, cwd);
}

TEST(FileMessages, RunsSayWhatTheSystemSaid) {
    harness::TempDir dir;
    const std::string save = "@1s ENTER @3s F @4s X";
    const std::string quit = "@1s ENTER @2s X";
    struct Row {
        std::string keys;
        std::vector<std::string> args;
        // A save that fails during the run leaves the status at 0, whereas a failed --png or
        // --trace output gives 74.
        int status;
        std::string err;
    };
    ::mkdir((dir / "BELVO.PIC").c_str(), 0755);
    std::vector<Row> rows = {
        {save, {}, 0, "belvo: cannot save BELVO.PIC: Is a directory\n"},
        {quit,
         {"--png", "/dev/full"},
         74,
         "belvo: cannot save /dev/full: No space left on device\n"},
        {quit, {"--png", "."}, 74, "belvo: cannot save .: Is a directory\n"},
        {quit,
         {"--trace", "/dev/full"},
         74,
         "belvo: cannot write the trace file /dev/full: No space left on device\n"},
    };
    // Added just where /proc is mounted; elsewhere the file wouldn't exist and the row would test
    // something else.
    if (::access("/proc/version", F_OK) == 0)
        rows.push_back(
            {quit,
             {"--png", "/proc/version"},
             74,
             "belvo: cannot save /proc/version: " + plain_write_reason("/proc/version") + "\n"});
    for (const Row& r : rows) {
        // The save row has no arguments and is labelled by its keys; in the others args[1] is the
        // file name.
        SCOPED_TRACE(r.args.empty() ? r.keys : r.args[1]);
        // Run inside the directory, so the relative names BELVO.PIC and . in the rows refer to it.
        const auto out = run(r.keys, r.args, dir.path());
        EXPECT_EQ(out.status, r.status);
        EXPECT_EQ(out.err, r.err);
    }
}

// belvo with its standard output closed (>&-).
harness::RunResult run_without_stdout(const std::vector<std::string>& args,
                                      const std::string& cwd) {
    const std::string err_path = cwd + "/stderr";
    // execv wants pointers to writable characters, so the arguments are copied into strings that
    // live until the call.
    std::vector<std::string> line = {BELVO_EXE};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken after the last insert. A growing vector moves its strings, and
    // pointers to short ones would then be left dangling.
    for (std::string& a : line) argv.push_back(a.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened while descriptor 1 is still in use, so neither file can land on it, and before
        // the chdir, so a relative path keeps its meaning.
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        // Status 126 marks a failed preparation and 127 a failed execv, so neither can be taken
        // for the 0 or 74 the rows expect.
        if (err < 0 || in < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(err, 2);
        ::close(1);
        ::execv(BELVO_EXE, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    harness::RunResult r;
    // A death by signal is given as a shell would show it: signal 11 becomes 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read and then removed, so the directory keeps just what the program itself wrote.
    r.err = harness::read_file(err_path);
    ::unlink(err_path.c_str());
    return r;
}

// A closed standard output is not /dev/null: what goes there fails, with
// status 74, and no file the program opens takes its place.
TEST(FileMessages, OutputToAClosedStandardOutputIsStatus74) {
    harness::TempDir dir;
    const std::vector<std::string> run = {"--headless", "--seed", "1", "--keys", "@1s ENTER @3s x"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = run;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Row rows[] = {
        {{"--help"}, 74, "belvo: cannot write standard output: Bad file descriptor\n"},
        {with({"--png", "/dev/stdout"}), 74,
         "belvo: cannot save /dev/stdout: Bad file descriptor\n"},
        {with({"--png", "/dev/null", "--trace", "out.trace"}), 0, ""},
    };
    for (const Row& r : rows) {
        // The last argument differs from row to row, so it serves as the label.
        SCOPED_TRACE(r.args.back());
        const auto out = run_without_stdout(r.args, dir.path());
        EXPECT_EQ(out.status, r.status);
        EXPECT_EQ(out.err, r.err);
    }
    // Descriptor 1 was free when the last row's run opened its files. The trace must still hold
    // its data, besides the run ending with status 0 and no message.
    EXPECT_NE(harness::read_file(dir / "out.trace"), "");
}

// The repro of the fault campaign: F through a dangling link makes the
// link's file; with the temporary refused it still saves, in place.
TEST(FileMessages, KeyFThroughALinkAndWithoutATemporary) {
    harness::TempDir dir;
    ::mkdir((dir / "run").c_str(), 0755);
    ::mkdir((dir / "out").c_str(), 0755);
    ::symlink("../out/new.pic", (dir / "run/BELVO.PIC").c_str());
    // Run from inside run, where the program's BELVO.PIC is the dangling link.
    const auto linked = run("@1s ENTER @5s F @6s X", {}, dir / "run");
    EXPECT_EQ(linked.status, 0);
    EXPECT_EQ(linked.err, "");
    EXPECT_EQ(link_text(dir / "run/BELVO.PIC"), "../out/new.pic");
    EXPECT_GT(harness::read_file(dir / "out/new.pic").size(), 25u);

    // A second BELVO.PIC, a regular file in the outer directory, apart from the link in run.
    put(dir / "BELVO.PIC", kOld);
    const ino_t inode = lstat_of(dir / "BELVO.PIC").st_ino;
    ::setenv("BELVO_FAULTS", "temporary", 1);
    const auto refused = run("@1s ENTER @5s F @6s X", {}, dir.path());
    ::unsetenv("BELVO_FAULTS");
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.err, "");
    // The same inode means the old file was overwritten and not replaced.
    EXPECT_EQ(lstat_of(dir / "BELVO.PIC").st_ino, inode);
    // Keys, timing and seed are the same in both runs, so the picture saved in place must equal,
    // byte for byte, the one saved through the link.
    EXPECT_EQ(harness::read_file(dir / "BELVO.PIC"), harness::read_file(dir / "out/new.pic"));
    EXPECT_EQ(names(dir.path()), (Names{"BELVO.PIC", "out", "run"}));
}

}  // namespace
