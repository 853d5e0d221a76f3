/*
 * Starts programs with posix_spawnp, feeds and drains their standard streams, and collects how
 * they ended. Child::spawn builds the pipes, environment and signal setup and hands back an object
 * that owns the process and the parent's pipe ends. run_process drives such a Child with one poll
 * loop under a single deadline, while the open_with_default functions start xdg-open and pass the
 * Child to a detached thread. Each reap stores its result in status_, and running() reads that, so
 * no signal or second waitpid is sent to a pid already collected.
 */
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/start_failure.h"

extern char** environ;

namespace kelmo::platform {
namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Fills either code or signal: a program that returns 3 gives code 3, one ended by SIGKILL gives
// signal 9 and no code, so success() is false for it.
ExitStatus decode(int raw) {
    ExitStatus s;
    if (WIFEXITED(raw)) s.code = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw)) s.signal = WTERMSIG(raw);
    return s;
}

// Inherited entries whose name also occurs in spec.env are dropped first, then the pairs are
// appended. With PATH=/bin inherited and PATH set to /opt, the child gets just PATH=/opt. An entry
// without '=' counts as all name.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
    std::vector<std::string> env;
    for (char** e = spec.inherit_env ? environ : nullptr; e && *e; ++e) {
        std::string_view entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : spec.env) replaced = replaced || k == name;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [k, v] : spec.env) env.push_back(k + "=" + v);
    return env;
}

// Ties the two spawn objects to a scope, so they are destroyed on the failure return as well as on
// success.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Writes to a pipe whose reader may be gone without dying of SIGPIPE.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    // Blocking in this thread keeps the signal pending instead of delivered; other threads and the
    // process-wide handler stay untouched.
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    const ssize_t n = ::write(fd, data, size);
    const int saved = errno;
    if (n < 0 && saved == EPIPE) {
        const timespec zero{0, 0};
        // A failed write leaves SIGPIPE pending. It has to be taken here, since restoring the old
        // mask would otherwise deliver it. The zero timeout makes this return at once when nothing
        // is pending.
        while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The caller decides by errno whether to retry or close, and the signal calls above may have
    // changed it.
    errno = saved;
    return n;
}

}  // namespace

std::string start_failure_text(std::string_view program, std::string_view system_text) {
    return "cannot start " + std::string(program) + ": " + std::string(system_text);
}

// Undoes start_failure_text: for program "foo", "cannot start foo: No such file or directory"
// gives "No such file or directory". Text without that lead comes back whole.
std::string system_text_of_start_failure(const Error& failed, std::string_view program) {
    const std::string said = failed.chain(), lead = start_failure_text(program, "");
    return said.starts_with(lead) ? said.substr(lead.size()) : said;
}

Result<Child> Child::spawn(const ProcessSpec& spec) {
    if (spec.argv.empty() || spec.argv[0].empty()) return Error("no program to start");
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    const auto cleanup = [&] {
        for (int* p : {in, out, err}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
    };
    // Close-on-exec keeps these ends out of programs started by other threads; the dup2 below
    // makes copies without the flag for this child.
    if ((spec.pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0) || (spec.pipe_stdout && ::pipe2(out, O_CLOEXEC) != 0) ||
        (spec.pipe_stderr && ::pipe2(err, O_CLOEXEC) != 0)) {
        // Taken before cleanup, whose close calls may overwrite errno.
        const int e = errno;
        cleanup();
        return Error(start_failure_text(spec.argv[0], os_error_text(e)));
    }
    SpawnActions sa;
    const auto route = [&](bool piped, int child_end, int target, int open_flags) {
        if (piped) posix_spawn_file_actions_adddup2(&sa.actions, child_end, target);
        else posix_spawn_file_actions_addopen(&sa.actions, target, "/dev/null", open_flags, 0);
    };
    // File actions run in the order added, so the pipe ends must be duplicated onto 0 to 2 before
    // everything from 3 up is closed.
    route(spec.pipe_stdin, in[0], 0, O_RDONLY);
    route(spec.pipe_stdout, out[1], 1, O_WRONLY);
    route(spec.pipe_stderr, err[1], 2, O_WRONLY);
    // Nothing else of ours reaches the program: no socket, and no terminal or
    // pipe another thread is opening for a program of its own.
    posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
    if (spec.cwd) posix_spawn_file_actions_addchdir_np(&sa.actions, spec.cwd->c_str());
    // The child starts with no blocked signals and default SIGPIPE handling.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&sa.attr, &none);
    posix_spawnattr_setsigdefault(&sa.attr, &defaults);
    posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // envp points into these strings, so they must stay alive and unchanged until the spawn call
    // returns.
    auto env_strings = child_environment(spec);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &sa.actions, &sa.attr, argv.data(), envp.data());
    // posix_spawnp returns the error number itself rather than setting errno.
    if (rc != 0) {
        cleanup();
        return Error(start_failure_text(spec.argv[0], os_error_text(rc)));
    }
    Child c;
    c.pid_ = pid;
    // On failure this is -1, and wait_for then falls back to short sleeps. The pid cannot be
    // reused yet, as the child has not been reaped.
    c.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    c.in_ = in[1];
    c.out_ = out[0];
    c.err_ = err[0];
    // The Child owns these ends now, so cleanup closes just the child's ends. While the parent
    // held a write end of an output pipe, reading it would never reach end of file.
    in[1] = out[0] = err[0] = -1;
    cleanup();
    return c;
}

Child::Child(Child&& o) noexcept { *this = std::move(o); }

// Ends the program currently held before taking over the other. The source is left with pid_ and
// descriptors at -1, so its destructor has nothing to kill or close.
Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        release();
        pid_ = std::exchange(o.pid_, -1);
        pidfd_ = std::exchange(o.pidfd_, -1);
        in_ = std::exchange(o.in_, -1);
        out_ = std::exchange(o.out_, -1);
        err_ = std::exchange(o.err_, -1);
        status_ = std::exchange(o.status_, std::nullopt);
    }
    return *this;
}

Child::~Child() { release(); }

void Child::release() {
    if (running()) {
        // SIGKILL cannot be ignored, so the wait that follows does not depend on the program's
        // cooperation.
        kill();
        wait();
    }
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    close_fd(pidfd_);
    pid_ = -1;
}

void Child::close_stdin() { close_fd(in_); }

void Child::kill() {
    if (running()) ::kill(pid_, SIGKILL);
}

ExitStatus Child::wait() {
    // A pid can be reaped once; later calls answer from the stored status.
    if (status_) return *status_;
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = decode(raw);
    return *status_;
}

// Checks the child before the clock, so a limit of zero still collects a program that has already
// ended.
std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds limit) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int raw = 0;
        const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            status_ = decode(raw);
            return status_;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        // A pidfd becomes readable when the process ends, which wakes the poll early. The result
        // is not needed, since the loop asks waitpid again.
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
}

Result<ProcessOutput> run_process(const ProcessSpec& spec, std::string_view input, std::chrono::milliseconds limit,
                                  std::size_t output_limit) {
    auto started = Child::spawn(spec);
    if (!started) return started.error();
    Child child = std::move(started).value();
    ProcessOutput result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (child.stdin_fd() >= 0) {
        // The program may read until end of file, so empty input closes the pipe at once.
        // Otherwise writes must not block: a large input could stall here while the program stalls
        // on its own full output pipe.
        if (input.empty()) child.close_stdin();
        else ::fcntl(child.stdin_fd(), F_SETFL, O_NONBLOCK);
    }
    int out_fd = child.stdout_fd(), err_fd = child.stderr_fd();
    char buf[16384];
    while (child.stdin_fd() >= 0 || out_fd >= 0 || err_fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fds[3];
        int n = 0;
        int in_at = -1, out_at = -1, err_at = -1;
        if (child.stdin_fd() >= 0) fds[in_at = n++] = {child.stdin_fd(), POLLOUT, 0};
        if (out_fd >= 0) fds[out_at = n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[err_at = n++] = {err_fd, POLLIN, 0};
        if (::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) continue;
            // Returning here drops the Child, which kills and reaps the program.
            return Error("waiting for " + spec.argv[0] + " failed: " + os_error_text(errno));
        }
        // Any event counts, including the error reported when the reader is gone; the write then
        // fails with EPIPE and the pipe is closed.
        if (in_at >= 0 && fds[in_at].revents) {
            const ssize_t w = write_no_sigpipe(child.stdin_fd(), input.data(), input.size());
            if (w > 0) input.remove_prefix(static_cast<std::size_t>(w));
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) child.close_stdin();
        }
        const auto drain = [&](int at, int& fd, std::string& sink) {
            if (at < 0 || !fds[at].revents) return;
            const ssize_t r = ::read(fd, buf, sizeof buf);
            if (r > 0) {
                const auto got = static_cast<std::size_t>(r);
                // With a limit of 10 and 8 bytes held, a read of 5 keeps 2 and sets the flag; a
                // read of 2 reaches 10 exactly and passes.
                if (output_limit && sink.size() + got > output_limit) {
                    sink.append(buf, output_limit - sink.size());
                    result.too_much_output = true;
                } else {
                    sink.append(buf, got);
                }
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                // Only stops polling this stream; the Child still owns the descriptor and closes
                // it.
                fd = -1;
            }
        };
        drain(out_at, out_fd, result.out);
        drain(err_at, err_fd, result.err);
        // Collecting without end would only end in running out of memory.
        if (result.too_much_output) {
            child.kill();
            break;
        }
    }
    // The streams may close while the program runs on, so its exit is awaited within what remains
    // of the same deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto status = child.wait_for(std::max(left, std::chrono::milliseconds(0)));
    if (!status) {
        child.kill();
        result.timed_out = true;
        status = child.wait();
    }
    result.status = *status;
    return result;
}

namespace {

Result<Child> spawn_opener(std::string_view target) {
    if (target.empty()) return Error("nothing to open");
    ProcessSpec spec;
    // A leading dash would read as an option of xdg-open.
    std::string arg = target.front() == '-' ? "./" + std::string(target) : std::string(target);
    spec.argv = {"xdg-open", arg};
    spec.pipe_stdin = spec.pipe_stdout = spec.pipe_stderr = false;
    return Child::spawn(spec);
}

// Reaps it whenever it ends; the opened program outlives it.
void reap_detached(Child child) {
    // The thread owns the Child, so its destructor runs after the wait, when there is nothing left
    // to kill.
    std::thread([c = std::move(child)]() mutable { c.wait(); }).detach();
}

}  // namespace

Status open_with_default(std::string_view target) {
    auto child = spawn_opener(target);
    if (!child) return child.error();
    reap_detached(std::move(child).value());
    return {};
}

Result<std::optional<ExitStatus>> open_with_default_wait(std::string_view target, std::chrono::milliseconds limit) {
    auto child = spawn_opener(target);
    if (!child) return child.error();
    if (auto status = child->wait_for(limit)) return std::optional<ExitStatus>(*status);
    // Still running at the limit: dropping the Child here would kill the opener, so it is handed
    // over instead.
    reap_detached(std::move(child).value());
    return std::optional<ExitStatus>();
}

}  // namespace kelmo::platform
