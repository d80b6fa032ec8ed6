// Test support: an in-process headless platform with the trace recorded in
// memory, and runners for the executables.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Backend;
}

namespace harness {

// run_main: what becomes of the run's headless backend before it is
// installed (a test wraps it in one that records or observes).
using WrapBackend =
    std::function<std::unique_ptr<platform::Backend>(std::unique_ptr<platform::Backend>)>;

struct Config {
    std::string keys{};                // key script, the syntax of --keys
    unsigned seed = 1;                 // random seed (srand is given this)
    int adapter = 8;                   // display combination code
    double speed = 1.0;                // pacing (0 = max)
    bool graphics = true;              // start graphics (initgraph) right away
    std::optional<long long> epoch{};  // wall-clock start of the virtual clock (default: now)
    double timeout_s = 600;            // virtual seconds before the run is ended with 70
    bool screensaver = false;          // run_main: a screensaver run (on the headless backend)
    WrapBackend wrap{};                // run_main: wraps the headless backend
};

// One in-process session: the headless backend, a fresh VGA, the program
// state at its load values (with the VGAHI layout filled in), the trace
// recorded from the start. With graphics on, the main window is the
// viewport (1, 1, 479, 478, clip on), colour 15, COPY_PUT, as a pass
// finds them.
class Session {
  public:
    explicit Session(const Config& config = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The trace lines recorded since the last take (or the start).
    std::vector<std::string> take_trace();
    // Microseconds on the virtual clock since the session started, the
    // drawing not yet settled included.
    unsigned long long now_us() const;

    // Runs the whole program in this session through the process entry,
    // with the session's configuration as options followed by args, and
    // returns its exit status.
    int run_main(const std::vector<std::string>& args = {});

  private:
    Config config_;
    std::vector<std::string> trace_;
    unsigned long long start_us_ = 0;
};

// The lines whose call name (the first word) is one of names.
std::vector<std::string> only(const std::vector<std::string>& lines,
                              std::initializer_list<const char*> names);

struct RunResult {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};
// Runs the belvo executable (BELVO_EXE) with these arguments in cwd (empty:
// the current directory); standard input is /dev/null. With stdout_path
// standard output goes there instead (RunResult::out stays empty).
RunResult run_belvo(const std::vector<std::string>& args, const std::string& cwd = "",
                    const std::string& stdout_path = "");
// Runs belvo-pic (BELVO_PIC_EXE).
RunResult run_pic(const std::vector<std::string>& args, const std::string& cwd = "");
// Runs work in a child process under a file-size limit of limit bytes, as
// on a full disk (root is not exempt from it), with SIGXFSZ ignored so that
// writes fail instead; returns what work returned, or nothing when the
// child did not get it back.
std::optional<std::string> under_file_size_limit(unsigned long long limit,
                                                 const std::function<std::string()>& work);

// A new folder under TMPDIR (or /tmp), removed when the process ends.
std::string temp_dir();
// A temp_dir() removed with all it holds when the object goes, a test that
// fails half-way included; directories made read-only are opened first.
class TempDir {
  public:
    TempDir() : path_(temp_dir()) {}
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};
std::string read_file(const std::string& path);

}  // namespace harness
