// Every place the program reads or writes a file, given every kind of file:
// each ends within two seconds of the same run with a regular file (what a
// loaded machine makes the work take is not a wait) with the outcome of its
// rule. What is read (the settings, the folders list) must be a small
// regular file; what is written waits for a pipe's reader only until a
// quit; a screenshot or a recording of a window takes a name of its own and
// touches no other file.
// Each case runs in a child process, waited for on its process descriptor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/bgi/vga.hpp"
#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "platform/files/small_file.hpp"
#include "platform/files/user_dirs.hpp"
#include "platform/record/gif_recorder.hpp"
#include "tests/support/harness.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// What a kind of file may add to the run that the regular file gives: the
// work itself takes what the machine's load makes it take, a wait for
// something that never comes is what is caught.
constexpr auto kInTime = std::chrono::seconds(2);
// The regular file's run, the measure of the others: only a hang fails it.
constexpr auto kRegularRun = std::chrono::seconds(60);

// --- Running a case -----------------------------------------------------------

struct Child {
    std::string cwd;
    std::vector<std::pair<std::string, std::string>> env;  // value "-": unset
    unsigned long long size_limit = 0;                     // a full disk
    bool quit = false;  // SIGTERM once the program listens for it
};

struct Ended {
    bool in_time = false;
    Clock::duration took{};
    int status = -1;
    std::string err;     // standard error
    std::string result;  // what in-process work returned
};

std::string drain(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

// True once the process has its SIGTERM handler in place.
bool catches_sigterm(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Runs work in a child (it may exec), standard error and what it returns
// caught in pipes, and waits until it ends or the budget has passed.
Ended bounded(const Child& c, Clock::duration budget, const std::function<std::string()>& work,
              const std::function<void()>& after_fork) {
    int err[2], res[2];
    if (::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(res, O_CLOEXEC) != 0) return {};
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& [name, value] : c.env) {
            if (value == "-")
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        platform::reset();  // the faults of this case
        if (!c.cwd.empty() && ::chdir(c.cwd.c_str()) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err[1], 2);
        if (c.size_limit) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit lim{};
            ::getrlimit(RLIMIT_FSIZE, &lim);
            lim.rlim_cur = c.size_limit;
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
        const std::string out = work();
        const bool sent = ::write(res[1], out.data(), out.size()) == ssize_t(out.size());
        ::_exit(sent ? 0 : 125);
    }
    ::close(err[1]);
    ::close(res[1]);
    // Threads of the case start here: the child has none.
    after_fork();
    Ended e;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    auto left_ms = [&] {
        const auto left = budget - (Clock::now() - start);
        return std::max<int>(
            0, int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
    };
    pollfd p{pidfd, POLLIN, 0};
    if (c.quit) {
        // The quit arrives as soon as it can be heard; until then the wait
        // is on the process's end.
        while (left_ms() > 0 && !catches_sigterm(pid) && ::poll(&p, 1, 1) == 0) {}
        ::kill(pid, SIGTERM);
    }
    e.in_time = ::poll(&p, 1, left_ms()) == 1;
    e.took = Clock::now() - start;
    if (!e.in_time) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pidfd);
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    e.err = drain(err[0]);
    e.result = drain(res[0]);
    return e;
}

std::string exec_belvo(std::vector<std::string> args) {
    args.insert(args.begin(), BELVO_EXE);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(BELVO_EXE, argv.data());
    ::_exit(127);
}

// --- The kinds of file ----------------------------------------------------------

enum Kind {
    Regular,
    Missing,
    Directory,
    PipeWithoutPeer,
    PipeWhosePeerQuits,
    DevZero,
    DevFull,
    LinkLoop,
    DanglingLink,
    Unreadable,
    ReadOnlyFolder,
    FullDisk,
    kKinds
};

const char* const kKindNames[kKinds] = {"regular file",
                                        "missing",
                                        "directory",
                                        "FIFO without a reader",
                                        "FIFO whose reader quits",
                                        "link to /dev/zero",
                                        "link to /dev/full",
                                        "link loop",
                                        "dangling link",
                                        "unreadable",
                                        "read-only folder",
                                        "full disk"};

bool as_root() {
    return ::geteuid() == 0;
}

// The other end of a pipe: opens it (blocking until the program opens its
// end) and closes it at once. Released at the end of the case if the
// program never came.
class Peer {
  public:
    Peer(const std::string& path, bool reader) : path_(path), reader_(reader) {
        thread_ = std::thread([this] {
            const int fd = ::open(path_.c_str(), reader_ ? O_RDONLY : O_WRONLY);
            if (fd >= 0) ::close(fd);
        });
    }
    ~Peer() {
        // Whatever opens the other end lets a waiting open return.
        const int fd = ::open(path_.c_str(), (reader_ ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
        thread_.join();
        if (fd >= 0) ::close(fd);
    }

  private:
    std::string path_;
    bool reader_;
    std::thread thread_;
};

// Makes a file of kind k at path (in its own folder), content for the
// kinds that hold some; sets up the child for the kinds that need it.
void make(Kind k, const std::string& path, const std::string& content, Child& c) {
    const std::string dir = path.substr(0, path.rfind('/'));
    auto put = [&](mode_t mode) {
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), mode);
    };
    switch (k) {
        case Regular:
        case FullDisk:
            put(0644);
            if (k == FullDisk) c.size_limit = 100;
            break;
        case Missing:
            break;
        case Directory:
            ::mkdir(path.c_str(), 0755);
            break;
        case PipeWithoutPeer:
        case PipeWhosePeerQuits:
            ::mkfifo(path.c_str(), 0644);
            break;
        case DevZero:
            ::symlink("/dev/zero", path.c_str());
            break;
        case DevFull:
            ::symlink("/dev/full", path.c_str());
            break;
        case LinkLoop:
            ::symlink((path + ".loop").c_str(), path.c_str());
            ::symlink(path.c_str(), (path + ".loop").c_str());
            break;
        case DanglingLink:
            ::symlink((dir + "/pointed-at").c_str(), path.c_str());
            break;
        case Unreadable:
            // Writable, not readable; root reads anything, so the read fails
            // by injection there.
            put(0200);
            if (as_root()) c.env.push_back({"BELVO_FAULTS", "read"});
            break;
        case ReadOnlyFolder:
            put(0644);
            if (as_root())
                c.env.push_back({"BELVO_FAULTS", "temporary,create"});
            else
                ::chmod(dir.c_str(), 0555);
            break;
        case kKinds:
            break;
    }
}

// --- What each place does with each kind -----------------------------------------

struct Expect {
    int status = 0;
    std::set<std::string> err;  // one of these on standard error
    // Or this status with nothing said: what a race may decide as well.
    std::optional<int> or_quietly = std::nullopt;
};

// What a read place refuses with, by kind; empty: read; "missing".
std::string read_reason(Kind k) {
    switch (k) {
        case Regular:
        case ReadOnlyFolder:
        case FullDisk:
            return "";
        case Missing:
        case DanglingLink:
            return "missing";
        case Directory:
            return "Is a directory";
        case LinkLoop:
            return "Too many levels of symbolic links";
        case Unreadable:
            return "Permission denied";
        default:
            return "not a regular file";
    }
}

// Why a write of a file given by name fails, by kind; empty: written.
std::string write_reason(Kind k) {
    switch (k) {
        case Directory:
            return "Is a directory";
        case PipeWithoutPeer:
            return "no reader came before the quit";
        case PipeWhosePeerQuits:
            return "Broken pipe";
        case DevFull:
            return "No space left on device";
        case LinkLoop:
            return "Too many levels of symbolic links";
        case FullDisk:
            return "File too large";
        default:
            return "";
    }
}

const std::string kQuit = "@1s ENTER @2s X";

struct Place {
    const char* name;
    // Where the file of the case is, in the case's folder.
    std::string file;
    // Contents for the kinds that hold some.
    std::string content;
    bool writes;
    bool more_may_follow;  // standard error may go on after the expected line
    // Runs the case in the child.
    std::function<std::string(const std::string& dir, const std::string& path)> run;
    // The outcome its rule gives, and the files afterwards.
    std::function<Expect(Kind, const std::string& path)> expect;
    std::function<void(Kind, const std::string& dir, const std::string& path, const Ended&)> check;
};

// The new files' names the program may give in dir/ this second or the next.
std::vector<std::string> stamped(const std::string& dir, std::time_t at, const char* ext) {
    return {platform::timestamped_name(dir, at, ext), platform::timestamped_name(dir, at + 1, ext)};
}

std::string second_name(const std::string& first) {
    const std::size_t dot = first.rfind('.');
    return first.substr(0, dot) + "-2" + first.substr(dot);
}

bool is_regular(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

mode_t kind_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// A screenshot or a recording: saved under a new name in the home folder,
// else why not.
std::string new_file_failure(Kind k) {
    if (k == ReadOnlyFolder) return "Permission denied";
    if (k == FullDisk) return "File too large";
    return "";
}

void new_file_check(Kind k, const std::string& home, const std::string& saved,
                    const std::vector<std::string>& offered, mode_t offered_kind) {
    if (k == ReadOnlyFolder || k == FullDisk) {
        EXPECT_EQ(saved, "");
        return;
    }
    // The first name where it was free, else the next; the file there
    // before is as it was.
    const bool free = k == Missing;
    bool one_of = false;
    for (const std::string& o : offered) one_of = one_of || saved == (free ? o : second_name(o));
    EXPECT_TRUE(one_of) << saved;
    EXPECT_TRUE(is_regular(saved)) << saved;
    if (!free) {
        for (const std::string& o : offered) EXPECT_EQ(kind_of(o), offered_kind) << o;
    }
    EXPECT_FALSE(is_regular(home + "/pointed-at")) << "a dangling link's file was made";
}

std::vector<Place> places() {
    std::vector<Place> p;

    p.push_back({"--config FILE", "belvo.conf", "seed = 3\n", false, false,
                 [](const std::string&, const std::string& path) {
                     return exec_belvo({"--headless", "--config", path, "--keys", kQuit});
                 },
                 [](Kind k, const std::string& path) -> Expect {
                     const std::string why = read_reason(k);
                     if (why.empty()) return {0, {""}};
                     return {64,
                             {"belvo: cannot read " + path + ": " +
                              (why == "missing" ? "No such file or directory" : why) + "\n"}};
                 },
                 nullptr});

    // Read by a window run before the window opens; without a display the
    // run then stops with 6.
    p.push_back(
        {"belvo.conf", "cfg/belvo/belvo.conf", "seed = 3\n", false, true,
         [](const std::string& dir, const std::string&) {
             ::setenv("XDG_CONFIG_HOME", (dir + "/cfg").c_str(), 1);
             ::unsetenv("DISPLAY");
             ::unsetenv("WAYLAND_DISPLAY");
             return exec_belvo({"--mute", "--keys", kQuit});
         },
         [](Kind k, const std::string& path) -> Expect {
             const std::string why = read_reason(k);
             if (why.empty() || why == "missing") return {6, {""}};
             return {6, {"belvo: cannot read " + path + ": " + why + "; no settings read\n"}};
         },
         nullptr});

    p.push_back(
        {"user-dirs.dirs", "home/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/pics\"\n",
         false, false,
         [](const std::string& dir, const std::string&) {
             ::setenv("HOME", (dir + "/home").c_str(), 1);
             ::unsetenv("XDG_CONFIG_HOME");
             return platform::user_dir("PICTURES");
         },
         [](Kind k, const std::string& path) -> Expect {
             const std::string why = read_reason(k);
             if (why.empty() || why == "missing") return {0, {""}};
             return {0, {"belvo: cannot read " + path + ": " + why + "; using the home folder\n"}};
         },
         [](Kind k, const std::string& dir, const std::string&, const Ended& e) {
             EXPECT_EQ(e.result, read_reason(k).empty() ? dir + "/home/pics" : dir + "/home");
         }});

    auto written = [](Kind k, const std::string& dir, const std::string& path, const Ended&) {
        if (!write_reason(k).empty()) return;
        const std::string file = k == DanglingLink ? dir + "/pointed-at" : path;
        if (k == DevZero) return;
        struct stat st {};
        EXPECT_TRUE(is_regular(file)) << file;
        EXPECT_GT(::lstat(file.c_str(), &st) == 0 ? st.st_size : 0, 100) << "not the new contents";
    };

    p.push_back(
        {"BELVO.PIC", "BELVO.PIC", "old", true, false,
         [](const std::string&, const std::string&) {
             return exec_belvo({"--headless", "--seed", "1", "--keys", "@1s ENTER @3s F @4s X"});
         },
         [](Kind k, const std::string&) -> Expect {
             const std::string why = write_reason(k);
             if (why.empty()) return {0, {""}};
             const std::string line = "belvo: cannot save BELVO.PIC: " + why + "\n";
             // The quit may come before the F.
             if (k == PipeWithoutPeer) return {0, {line, ""}};
             return {0, {line}};
         },
         written});

    p.push_back(
        {"--png", "out.png", "old", true, false,
         [](const std::string&, const std::string& path) {
             return exec_belvo({"--headless", "--seed", "1", "--keys", kQuit, "--png", path});
         },
         [](Kind k, const std::string& path) -> Expect {
             const std::string why = write_reason(k);
             if (why.empty()) return {0, {""}};
             return {74, {"belvo: cannot save " + path + ": " + why + "\n"}};
         },
         written});

    p.push_back(
        {"--trace", "out.trace", "old", true, false,
         [](const std::string&, const std::string& path) {
             return exec_belvo({"--headless", "--seed", "1", "--keys", kQuit, "--trace", path});
         },
         [](Kind k, const std::string& path) -> Expect {
             const std::string why = write_reason(k);
             if (why.empty()) return {0, {""}};
             const std::string line = "belvo: cannot write the trace file " + path + ": " + why;
             // Opened before the run: what cannot be opened is the
             // command line's fault, a quit ends the run as it does.
             if (k == Directory || k == LinkLoop) return {64, {line + "\n"}};
             if (k == PipeWithoutPeer) return {0, {line + "\n"}};
             return {74, {line + "\n"}};
         },
         written});

    p.push_back(
        {"--record", "out.gif", "old", true, false,
         [](const std::string&, const std::string& path) {
             return exec_belvo({"--headless", "--seed", "1", "--keys", kQuit, "--record", path});
         },
         [](Kind k, const std::string& path) -> Expect {
             const std::string why = write_reason(k);
             if (why.empty()) return {0, {""}};
             // The run goes on unrecorded, or stops recording.
             if (k == Directory || k == LinkLoop || k == PipeWithoutPeer)
                 return {0, {"belvo: cannot record to " + path + ": " + why + "\n"}};
             return {0, {"belvo: recording to " + path + " stopped: " + why + "\n"}};
         },
         written});

    p.push_back(
        {"--session", "out.belvo", "old", true, false,
         [](const std::string&, const std::string& path) {
             return exec_belvo({"--headless", "--seed", "1", "--keys", kQuit, "--session", path});
         },
         [](Kind k, const std::string& path) -> Expect {
             const std::string why = write_reason(k);
             if (why.empty()) return {0, {""}};
             const std::string line =
                 "belvo: cannot write the session file " + path + ": " + why + "\n";
             // A folder or a loop is the command line's fault, found first.
             if (k == Directory || k == LinkLoop) return {64, {line}};
             // The session's few hundred bytes fit in the pipe: when the
             // reader still had its end open at the write, they went in.
             if (k == PipeWhosePeerQuits) return {74, {line}, 0};
             return {74, {line}};
         },
         written});

    p.push_back(
        {"--replay", "in.belvo",
         "## belvo session 1\n## clock virtual\n## seed 1\n@1s ENTER\n@2s X\n", false, false,
         [](const std::string&, const std::string& path) {
             return exec_belvo({"--headless", "--replay", path});
         },
         [](Kind k, const std::string& path) -> Expect {
             const std::string why = read_reason(k);
             if (why.empty()) return {0, {""}};
             return {64,
                     {"belvo: " + path + ": " + (why == "missing" ? "no such file" : why) + "\n"}};
         },
         nullptr});

    // F12 and F9: the kind sits at the name a new file is first offered.
    p.push_back({"F12", "home/belvo-stamp.png", "old", true, false,
                 [](const std::string& dir, const std::string&) {
                     ::setenv("HOME", (dir + "/home").c_str(), 1);
                     ::unsetenv("XDG_CONFIG_HOME");
                     std::string error;
                     const std::string saved = platform::save_screenshot(error);
                     return saved.empty() ? "error:" + error : "saved:" + saved;
                 },
                 nullptr, nullptr});

    p.push_back({"F9", "home/belvo-stamp.gif", "old", true, false,
                 [](const std::string& dir, const std::string&) {
                     ::setenv("HOME", (dir + "/home").c_str(), 1);
                     ::unsetenv("XDG_CONFIG_HOME");
                     std::string error;
                     const std::string path =
                         platform::new_file_name("VIDEOS", "gif", "recording", error);
                     platform::GifRecorder rec;
                     if (path.empty()) return "error:" + error;
                     if (!rec.start(path, {}, {}, true) || !rec.finish(platform::vga(), 1000000))
                         return "error:" + rec.take_error();
                     return "saved:" + rec.path();
                 },
                 nullptr, nullptr});
    return p;
}

bool err_matches(const std::string& got, const std::string& want, bool more_may_follow) {
    if (want.empty())
        return more_may_follow ? got.find("cannot") == std::string::npos : got.empty();
    if (more_may_follow) return got.rfind(want, 0) == 0;
    return got == want;
}

TEST(FileKinds, EveryPlaceGivesEveryKindItsRulesOutcomeInTime) {
    std::signal(SIGPIPE, SIG_IGN);
    for (const Place& place : places()) {
        Clock::duration regular_took{};
        for (int ki = 0; ki < kKinds; ++ki) {
            const Kind k = static_cast<Kind>(ki);
            SCOPED_TRACE(std::string(place.name) + ", " + kKindNames[k]);
            harness::TempDir tmp;
            const std::string dir = tmp.path();
            for (const char* sub : {"home", "home/pics", "home/.config", "cfg", "cfg/belvo"})
                ::mkdir((dir + "/" + sub).c_str(), 0755);
            Child child;
            child.cwd = dir;
            const bool new_file = place.file.find("stamp") != std::string::npos;
            std::vector<std::string> paths = {dir + "/" + place.file};
            if (new_file) {
                const std::string ext = place.file.substr(place.file.size() - 3);
                paths = stamped(dir + "/home", std::time(nullptr), ext.c_str());
            }
            for (const std::string& path : paths) make(k, path, place.content, child);
            // A quit ends the wait for a reader that never comes.
            child.quit = k == PipeWithoutPeer && place.writes && !new_file;
            const std::string path = paths.front();
            const mode_t before = kind_of(path);
            std::vector<std::unique_ptr<Peer>> peers;
            const Ended e = bounded(
                child, k == Regular ? Clock::duration(kRegularRun) : kInTime + regular_took,
                [&] { return place.run(dir, path); },
                [&] {
                    if (k == PipeWhosePeerQuits)
                        for (const std::string& p : paths)
                            peers.push_back(std::make_unique<Peer>(p, place.writes));
                });
            peers.clear();
            if (k == Regular) regular_took = e.took;
            EXPECT_TRUE(e.in_time) << "still running 2 s after the regular file's run ended";
            if (new_file) {
                const std::string saved =
                    e.result.rfind("saved:", 0) == 0 ? e.result.substr(6) : std::string();
                const std::string why = new_file_failure(k);
                if (why.empty()) {
                    EXPECT_NE(saved, "") << e.result;
                } else {
                    EXPECT_EQ(e.result.rfind("error:", 0), 0u) << e.result;
                    EXPECT_TRUE(e.result.ends_with(": " + why)) << e.result;
                }
                new_file_check(k, dir + "/home", saved, paths, before);
                EXPECT_EQ(e.err, "");
                continue;
            }
            const Expect want = place.expect(k, path);
            const bool quietly = want.or_quietly && e.status == *want.or_quietly && e.err.empty();
            if (!quietly) {
                EXPECT_EQ(e.status, want.status) << e.err;
            }
            bool matched = quietly;
            for (const std::string& w : want.err)
                matched = matched || err_matches(e.err, w, place.more_may_follow);
            EXPECT_TRUE(matched) << e.err;
            if (place.check) place.check(k, dir, path, e);
        }
    }
}

// The limit holds at its byte: a settings file may be that long, not one
// byte longer.
TEST(SmallFile, ARegularFileLongerThanTheLimitIsRefused) {
    harness::TempDir dir;
    std::string text, reason;
    std::ofstream(dir / "at", std::ios::binary) << std::string(platform::kSmallFileLimit, '#');
    std::ofstream(dir / "over", std::ios::binary)
        << std::string(platform::kSmallFileLimit + 1, '#');
    EXPECT_EQ(platform::read_small_file(dir / "at", text, reason), platform::SmallFile::Read);
    EXPECT_EQ(text.size(), platform::kSmallFileLimit);
    EXPECT_EQ(platform::read_small_file(dir / "over", text, reason), platform::SmallFile::Refused);
    EXPECT_EQ(reason, "longer than 256 KB");
    EXPECT_EQ(text, "");
}

}  // namespace
