#pragma once
// A program in a pseudo-terminal of its own: started with an argument vector
// (never through a shell), read by one thread that hands its output over in
// chunks, written without ever blocking the caller.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "platform/process.h"

namespace kelmo::platform {

struct PtySpec {
    std::string program;  // without a slash: looked up in the PATH of the child's environment
    std::vector<std::string> args;
    // Set over the inherited environment after TERM and COLORTERM; a later
    // pair replaces an earlier one of the same (case-sensitive) name.
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::filesystem::path> cwd;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
};

// The reader thread's chunk size: each successful read becomes one chunk.
inline constexpr std::size_t kPtyReadSize = 16384;

// The body of a reader thread: reads `fd` until end of output (EIO once the
// child side closes), a read error, a receiver that is gone or `stop_fd`
// (when given) turning readable or hung up; retries EINTR. Closes `fd` and
// `stop_fd` and drops the sender when it ends.
void pty_reader_loop(int fd, core::Sender<std::string> sender, int stop_fd = -1);

class PluginPty {
public:
    // Opens the pair, starts the program and the reader thread
    // ("kelmo-plugin-pt"). On failure nothing is left running and the sender
    // is dropped, so the receiver sees a closed channel.
    static Result<PluginPty> spawn(const PtySpec& spec, core::Sender<std::string> output);

    PluginPty(PluginPty&& o) noexcept;
    PluginPty& operator=(PluginPty&& o) noexcept;
    PluginPty(const PluginPty&) = delete;
    PluginPty& operator=(const PluginPty&) = delete;
    // Hangs the terminal up: closes the master and ends the reader (which
    // closes its copy), sends SIGHUP to every process of the terminal's
    // session and SIGTERM to the program's group, SIGKILL after 2 s to what
    // is left of the session, and reaps the child, all off the caller's thread.
    ~PluginPty();

    // Queues input and writes what the terminal takes now; the rest goes out
    // at later flushes (a big paste never blocks the caller).
    void write(std::string_view bytes);
    // Writes queued input as far as the terminal takes it without waiting.
    void flush();
    std::size_t pending_input() const;
    // Each dimension at least 1.
    Status resize(std::uint16_t cols, std::uint16_t rows);
    // Without waiting: the exit status once, then none.
    std::optional<ExitStatus> poll_exit();
    pid_t pid() const { return pid_; }

private:
    PluginPty() = default;
    void release();

    int master_ = -1;
    int stop_ = -1;  // closing it ends the reader thread
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string queued_;
    std::size_t queued_pos_ = 0;
};

}  // namespace kelmo::platform
