/*
 * Runs the program for tests in two ways: inside the test's process on a headless platform, or as
 * a child process whose exit status and output are collected. A Session works through global
 * platform state, which its constructor resets and fills and its destructor resets again, so only
 * one can be in use at a time. The child runners capture output in files inside a fresh temporary
 * folder and delete them after reading. Temporary folders are also entered in one shared list,
 * which is cleared when the process that owns it ends.
 */
#include "tests/support/harness.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "control/belvo.hpp"
#include "platform/backends/headless/headless.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/core/core.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/trace.hpp"
#include "platform/entry/program_setup.hpp"
#include "platform/entry/run.hpp"
#include "platform/present/keyscript.hpp"

namespace harness {

Session::Session(const Config& config) : config_(config) {
    std::vector<platform::ScriptedKey> keys;
    // Parsed here only to reject a bad script before any global state changes; the options below
    // carry the text, not these keys.
    const std::string err = platform::parse_key_script(config.keys, keys);
    if (!err.empty()) throw std::invalid_argument("key script: " + err);

    platform::reset();
    belvo::resetstate();

    platform::Options o;
    o.headless = true;
    o.keys = config.keys;
    o.seed = config.seed;
    if (config.epoch) o.epoch = *config.epoch;
    o.timeout_s = config.timeout_s;
    o.adapter = config.adapter;
    o.speed = config.speed;
    platform::set_options(o);
    platform::pacing::set_speed(config.speed);
    {
        std::string error;
        platform::set_backend(platform::make_headless_backend(platform::display_options(o), error));
    }

    platform::trace::to_memory(&trace_);
    dos::srand(config.seed);
    if (config.graphics) {
        int driver = bgi::DETECT;
        int mode = belvo::graphicsmode;
        bgi::initgraph(&driver, &mode, "");
        bgi::setviewport(1, 1, 479, 478, 1);
        bgi::setcolor(15);
        bgi::setwritemode(0);
    }
    // Set-up drawing is settled before the start time is taken, and its trace lines are dropped,
    // so a test counts time and calls from here on.
    platform::pacing::sync();
    start_us_ = platform::backend().now_us();
    trace_.clear();
}

Session::~Session() {
    platform::reset();
}

std::vector<std::string> Session::take_trace() {
    std::vector<std::string> out;
    // The swap empties trace_ in place, so the address given to the recorder in the constructor
    // stays good.
    out.swap(trace_);
    return out;
}

unsigned long long Session::now_us() const {
    platform::pacing::sync();
    return platform::backend().now_us() - start_us_;
}

// The configuration is turned back into command-line options, with args after them. Of the
// configuration, graphics has no effect here, while screensaver and wrap go in through the backend
// factory.
int Session::run_main(const std::vector<std::string>& args) {
    std::vector<std::string> line = {"belvo",     "--headless",
                                     "--seed",    std::to_string(config_.seed),
                                     "--adapter", std::to_string(config_.adapter),
                                     "--timeout", std::to_string(config_.timeout_s),
                                     "--keys",    config_.keys};
    line.push_back("--speed");
    // A speed of 0 is passed as the word max.
    line.push_back(config_.speed > 0 ? std::to_string(config_.speed) : "max");
    if (config_.epoch) {
        line.push_back("--epoch");
        line.push_back(std::to_string(*config_.epoch));
    }
    line.insert(line.end(), args.begin(), args.end());
    platform::RunSetup setup = platform::program_setup();
    const bool saver = config_.screensaver;
    const WrapBackend wrap = config_.wrap;
    // The lambda holds copies rather than the session, and an empty wrap passes the headless
    // backend on as it is.
    setup.make_backend = [saver, wrap](platform::Options& o) {
        // No command line makes a screensaver run without an X display.
        if (saver) o.screensaver = o.mute = true;
        std::string unused;
        std::unique_ptr<platform::Backend> b =
            platform::make_headless_backend(platform::display_options(o), unused);
        return wrap ? wrap(std::move(b)) : std::move(b);
    };
    return platform::run(line, setup);
}

std::vector<std::string> only(const std::vector<std::string>& lines,
                              std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        const std::string first = line.substr(0, line.find(' '));
        for (const char* n : names) {
            if (first == n) {
                out.push_back(line);
                // A name listed twice must not add the line twice.
                break;
            }
        }
    }
    return out;
}

namespace {

// Exit status 126 means the child could not enter cwd or open its files, 127 that the executable
// could not be started; a program may also return these itself.
RunResult run(const char* exe, const std::vector<std::string>& args, const std::string& cwd,
              const std::string& stdout_path = "") {
    RunResult result;
    const std::string dir = temp_dir();
    const std::string out_path = stdout_path.empty() ? dir + "/stdout" : stdout_path;
    const std::string err_path = dir + "/stderr";

    std::vector<std::string> argv_s;
    argv_s.push_back(exe);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argv_s, which must not grow or go away before execv has used them.
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        // A caller's stdout_path is opened without O_CREAT or O_TRUNC, so it must exist already.
        // Being opened after chdir, a relative one is looked up in cwd.
        const int out = stdout_path.empty()
                            ? ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                            : ::open(out_path.c_str(), O_WRONLY);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // A run that hangs is killed rather than hanging the test.
        ::alarm(300);
        ::execv(exe, argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal that interrupts the wait is no failure; the wait is simply repeated.
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    // Death by signal is reported as a shell does, 128 plus the signal number: a run ended by the
    // alarm (SIGALRM, 14) gives 142.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    if (stdout_path.empty()) {
        result.out = read_file(out_path);
        std::remove(out_path.c_str());
    }
    result.err = read_file(err_path);
    std::remove(err_path.c_str());
    ::rmdir(dir.c_str());
    return result;
}

}  // namespace

RunResult run_belvo(const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& stdout_path) {
    return run(BELVO_EXE, args, cwd, stdout_path);
}

RunResult run_pic(const std::vector<std::string>& args, const std::string& cwd) {
    return run(BELVO_PIC_EXE, args, cwd);
}

namespace {

// Every folder a test made goes when the test's process ends, whether the
// test passed or failed.
struct TempDirs {
    std::mutex lock;  // tests make folders from several threads
    std::vector<std::string> made;
    pid_t owner = ::getpid();  // a forked child leaves its parent's folders alone
    ~TempDirs() {
        if (::getpid() != owner) return;
        for (const std::string& d : made) {
            // Errors are swallowed because a destructor must not throw, and a folder its user has
            // already removed is no problem.
            std::error_code ignored;
            std::filesystem::remove_all(d, ignored);
        }
    }
};
TempDirs g_temp_dirs;

}  // namespace

std::optional<std::string> under_file_size_limit(unsigned long long limit,
                                                 const std::function<std::string()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The default action of SIGXFSZ would kill the child at the first write past the limit;
        // ignored, that write fails with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        ::getrlimit(RLIMIT_FSIZE, &lim);
        // Only the soft limit is lowered; the hard one keeps the value just read.
        lim.rlim_cur = static_cast<rlim_t>(limit);
        ::setrlimit(RLIMIT_FSIZE, &lim);
        const std::string out = work();
        // The limit applies to files, not to this pipe, so the result can be longer than limit.
        const bool sent =
            ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::string in;
    char buf[4096];
    // Drained to end of file before waitpid: a child whose result overfills the pipe blocks in
    // write until someone reads, and waiting first would leave both stuck.
    for (ssize_t got; (got = ::read(fds[0], buf, sizeof buf)) > 0;)
        in.append(buf, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An empty result counts as success, since writing 0 bytes returns 0; it comes back as an
    // empty string, not as nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return in;
}

std::string temp_dir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in templ itself, so templ is the final path afterwards. An empty
    // TMPDIR is treated like an unset one.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/belvo-test-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    const std::lock_guard<std::mutex> hold(g_temp_dirs.lock);
    g_temp_dirs.made.push_back(templ);
    return templ;
}

TempDir::~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    ::chmod(path_.c_str(), 0700);
    // The walk enters a directory on increment, after the body has seen it, so opening its mode
    // here is in time for the descent.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // chmod follows links, so symlinks are left out to keep directories outside the folder
        // unchanged.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace harness
