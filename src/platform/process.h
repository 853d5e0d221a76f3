#pragma once
// Starting programs with an argument vector (never through a shell), with
// pipes for the standard streams and waits with a time limit.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace kelmo::platform {

struct ExitStatus {
    std::optional<int> code;    // set when the program exited
    std::optional<int> signal;  // set when a signal ended it
    bool success() const { return code && *code == 0; }
};

struct ProcessSpec {
    std::vector<std::string> argv;  // argv[0] without a slash is looked up in PATH
    std::optional<std::filesystem::path> cwd;
    std::vector<std::pair<std::string, std::string>> env;  // set over the inherited environment
    bool inherit_env = true;  // else `env` is the whole environment
    bool pipe_stdin = true;   // else /dev/null
    bool pipe_stdout = true;  // else /dev/null
    bool pipe_stderr = true;  // else /dev/null
};

// A started program. Dropping it while it still runs kills it and reaps it.
class Child {
public:
    static Result<Child> spawn(const ProcessSpec& spec);

    Child(Child&& o) noexcept;
    Child& operator=(Child&& o) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    // Parent ends of the pipes, or -1.
    int stdin_fd() const { return in_; }
    int stdout_fd() const { return out_; }
    int stderr_fd() const { return err_; }
    void close_stdin();

    // The exit status once the program ended within the limit, else none.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
    ExitStatus wait();
    // SIGKILL; the status is still collected by a wait.
    void kill();
    bool running() const { return pid_ > 0 && !status_; }

private:
    Child() = default;
    void release();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::optional<ExitStatus> status_;
};

struct ProcessOutput {
    ExitStatus status;
    std::string out;
    std::string err;
    bool timed_out = false;  // the limit passed and the program was killed
    bool too_much_output = false;  // a stream passed the output limit and the program was killed
};

// Runs to the end: writes `input` to standard input (then closes it), collects
// both output streams and kills the program when `limit` passes. With an
// `output_limit` (0: none) a program that writes more than that to either
// stream is killed there, and the streams hold what came up to the limit.
Result<ProcessOutput> run_process(const ProcessSpec& spec, std::string_view input, std::chrono::milliseconds limit,
                                  std::size_t output_limit = 0);

// Opens a file or link with the user's default program (xdg-open), detached.
Status open_with_default(std::string_view target);
// The same, waiting up to `limit` for the opener: its exit status, or none
// when it still runs then (some fallbacks block while the program runs; it
// is left running).
Result<std::optional<ExitStatus>> open_with_default_wait(std::string_view target, std::chrono::milliseconds limit);

}  // namespace kelmo::platform
