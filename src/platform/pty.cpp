#include "platform/pty.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <linux/close_range.h>

#include "platform/os_error.h"

extern char** environ;

namespace kelmo::platform {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// The inherited environment with the pairs set over it, in order; names match case-sensitively, as
// this platform keeps them.
std::vector<std::string> child_environment(const Env& pairs) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : pairs) {
        const std::string prefix = name + "=";
        std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
        env.push_back(prefix + value);
    }
    return env;
}

std::string env_lookup(const std::vector<std::string>& env, std::string_view name) {
    const std::string prefix = std::string(name) + "=";
    for (const auto& entry : env)
        if (entry.starts_with(prefix)) return entry.substr(prefix.size());
    return {};
}

bool executable_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program as exec sees it: a name without a slash is searched in the
// child's PATH (not ours), as the shell would.
Result<std::string> resolve_program(const std::string& program, const std::vector<std::string>& env) {
    if (program.empty()) return Error("no program to start");
    if (program.find('/') != std::string::npos) return program;
    const std::string path = env_lookup(env, "PATH");
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        const std::string_view dir =
            std::string_view(path).substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (std::filesystem::path(dir.empty() ? "." : dir) / program).string();
        if (executable_file(candidate)) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return Error(os_error_text(ENOENT));
}

std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> out;
    out.reserve(items.size() + 1);
    for (auto& s : items) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The processes of session `sid` that still run (zombies are past signals).
std::vector<pid_t> session_members(pid_t sid) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid pgrp session ...": comm may hold anything but ends at the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 1));
        char state = 0;
        long ppid = 0, pgrp = 0, session = 0;
        if (!(fields >> state >> ppid >> pgrp >> session)) continue;
        if (session == sid && state != 'Z') out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

void signal_session(pid_t sid, int sig) {
    for (pid_t p : session_members(sid)) ::kill(p, sig);
}

// The sessions hung up and not yet ended, so that the program's exit kills
// what is left of them at once instead of leaving it behind its detached
// waiters. Process-wide by nature (the exit hook has no owner to ask);
// never destroyed, so a waiter still running during exit finds it intact.
class PendingSessionEnds {
public:
    static PendingSessionEnds& get() {
        static auto* pending = [] {
            auto* p = new PendingSessionEnds;
            std::atexit([] { get().kill_all(); });
            return p;
        }();
        return *pending;
    }
    void add(pid_t pid, bool reaped) {
        std::lock_guard lock(mutex_);
        sessions_.emplace_back(pid, reaped);
    }
    void done(pid_t pid) {
        std::lock_guard lock(mutex_);
        std::erase_if(sessions_, [pid](const auto& s) { return s.first == pid; });
    }

private:
    void kill_all() {
        std::lock_guard lock(mutex_);
        for (const auto& [pid, reaped] : sessions_) {
            signal_session(pid, SIGKILL);
            if (!reaped) {
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
            }
        }
        sessions_.clear();
    }
    std::mutex mutex_;
    std::vector<std::pair<pid_t, bool>> sessions_;
};

// Hangs up the terminal's session as a closed terminal does: SIGHUP (and
// SIGCONT, for a stopped job) to every process of it, SIGTERM to the
// program's group; 2 s later (or at the program's exit, if that comes
// first) SIGKILL to whatever of the session is left, and the program's
// reap. The kernel's own hangup reaches only the session's leader, and a
// shell's jobs have groups of their own. Once the program was reaped its
// number is only the session's while a member lives: nothing is sent to it,
// and nothing waited for.
void end_session_later(pid_t pid, bool reaped) {
    if (reaped && session_members(pid).empty()) return;
    signal_session(pid, SIGHUP);
    signal_session(pid, SIGCONT);
    if (!reaped) {
        ::kill(-pid, SIGTERM);
        ::kill(pid, SIGTERM);
    }
    auto& pending = PendingSessionEnds::get();
    pending.add(pid, reaped);
    std::thread([pid, reaped, &pending]() mutable {
        // By the clock: a scan of /proc takes tens of milliseconds on a busy
        // machine, so counting polls stretched the 2 s to several.
        const auto kill_at = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < kill_at) {
            if (!reaped) {
                int raw = 0;
                const pid_t r = ::waitpid(pid, &raw, WNOHANG);
                reaped = r == pid || (r < 0 && errno == ECHILD);
            }
            if (reaped && session_members(pid).empty()) return pending.done(pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        signal_session(pid, SIGKILL);
        if (!reaped) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            int raw = 0;
            while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
            }
        }
        pending.done(pid);
    }).detach();
}

}  // namespace

void pty_reader_loop(int fd, core::Sender<std::string> sender, int stop_fd) {
    std::vector<char> buffer(kPtyReadSize, 0);
    for (;;) {
        // The master is non-blocking for the writer's sake: wait here, for
        // output or for the terminal's owner letting go.
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[1].revents) break;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            break;
        }
        if (n == 0) break;
        if (!sender.send(std::string(buffer.data(), static_cast<std::size_t>(n)))) break;
    }
    ::close(fd);
    if (stop_fd >= 0) ::close(stop_fd);
}

namespace {

// Where the fallback below stops; worked out before the fork.
int inherited_fd_limit() {
    const long open_max = ::sysconf(_SC_OPEN_MAX);
    return static_cast<int>(open_max > 0 ? std::min(open_max, 65536L) : 1024L);
}

// The program gets the terminal and nothing else of ours: no socket, and no
// other terminal opened by a spawn running on another thread at the same
// moment (a copy of its end would keep that terminal open after its program
// ended). Async-signal-safe.
void close_inherited_on_exec(int max_fd) {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    for (int fd = 3; fd < max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

Result<PluginPty> PluginPty::spawn(const PtySpec& spec, core::Sender<std::string> output) {
    Env pairs{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}};
    pairs.insert(pairs.end(), spec.env.begin(), spec.env.end());
    std::vector<std::string> env = child_environment(pairs);
    auto program = resolve_program(spec.program, env);
    if (!program) return program.error();
    std::vector<std::string> argv{spec.program};
    argv.insert(argv.end(), spec.args.begin(), spec.args.end());
    auto argv_c = c_strings(argv);
    auto env_c = c_strings(env);
    const std::string cwd = spec.cwd ? spec.cwd->string() : std::string();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return Error(os_error_text(errno));
    winsize ws{};
    ws.ws_col = std::max<std::uint16_t>(spec.cols, 1);
    ws.ws_row = std::max<std::uint16_t>(spec.rows, 1);
    const int max_fd = inherited_fd_limit();
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        return Error(os_error_text(e));
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        close_inherited_on_exec(max_fd);
        int e = 0;
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) e = errno;
        if (e == 0) {
            ::execve(program->c_str(), argv_c.data(), env_c.data());
            e = errno;
        }
        (void)!::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    int child_error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    PluginPty pty;
    pty.master_ = master;
    pty.pid_ = pid;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    if (got == static_cast<ssize_t>(sizeof child_error)) {
        ::close(master);
        pty.master_ = -1;
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        pty.pid_ = -1;
        return Error(os_error_text(child_error));
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // The reader has a copy of the master and the read end of a pipe whose
    // write end the terminal keeps: closing that (on drop) ends the reader,
    // which closes its copy, so the terminal is closed for good.
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) return Error(os_error_text(errno));  // pty's destructor ends the child
    pty.stop_ = stop[1];
    const int reader = ::fcntl(master, F_DUPFD_CLOEXEC, 0);
    if (reader < 0) {
        const int e = errno;
        ::close(stop[0]);
        return Error(os_error_text(e));
    }
    try {
        std::thread thread(pty_reader_loop, reader, std::move(output), stop[0]);
        // Linux keeps 15 bytes of a thread's name; a longer one is refused.
        pthread_setname_np(thread.native_handle(), "kelmo-plugin-pt");
        thread.detach();
    } catch (const std::system_error& e) {
        ::close(reader);
        ::close(stop[0]);
        return Error(std::string(e.what()));
    }
    return pty;
}

PluginPty::PluginPty(PluginPty&& o) noexcept
    : master_(std::exchange(o.master_, -1)),
      stop_(std::exchange(o.stop_, -1)),
      pid_(std::exchange(o.pid_, -1)),
      reaped_(o.reaped_),
      queued_(std::move(o.queued_)),
      queued_pos_(std::exchange(o.queued_pos_, 0)) {}

PluginPty& PluginPty::operator=(PluginPty&& o) noexcept {
    if (this != &o) {
        release();
        master_ = std::exchange(o.master_, -1);
        stop_ = std::exchange(o.stop_, -1);
        pid_ = std::exchange(o.pid_, -1);
        reaped_ = o.reaped_;
        queued_ = std::move(o.queued_);
        queued_pos_ = std::exchange(o.queued_pos_, 0);
    }
    return *this;
}

PluginPty::~PluginPty() { release(); }

void PluginPty::release() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    if (stop_ >= 0) ::close(stop_);
    stop_ = -1;
    // An exited program's session may still hold jobs it left running.
    if (pid_ > 0) end_session_later(pid_, reaped_);
    pid_ = -1;
}

void PluginPty::write(std::string_view bytes) {
    queued_.append(bytes);
    flush();
}

void PluginPty::flush() {
    while (master_ >= 0 && queued_pos_ < queued_.size()) {
        const ssize_t n = ::write(master_, queued_.data() + queued_pos_, queued_.size() - queued_pos_);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) queued_pos_ = queued_.size();  // the child is gone
            break;
        }
        queued_pos_ += static_cast<std::size_t>(n);
    }
    if (queued_pos_ >= queued_.size()) {
        queued_.clear();
        queued_pos_ = 0;
    }
}

std::size_t PluginPty::pending_input() const { return queued_.size() - queued_pos_; }

Status PluginPty::resize(std::uint16_t cols, std::uint16_t rows) {
    if (master_ < 0) return Error("the terminal is closed");
    winsize ws{};
    ws.ws_col = std::max<std::uint16_t>(cols, 1);
    ws.ws_row = std::max<std::uint16_t>(rows, 1);
    if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) return Error(os_error_text(errno));
    return {};
}

std::optional<ExitStatus> PluginPty::poll_exit() {
    if (pid_ <= 0 || reaped_) return std::nullopt;
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r != pid_) return std::nullopt;
    reaped_ = true;
    ExitStatus s;
    if (WIFEXITED(raw)) s.code = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw)) s.signal = WTERMSIG(raw);
    return s;
}

}  // namespace kelmo::platform
