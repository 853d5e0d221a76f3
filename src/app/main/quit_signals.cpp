/*
 * Turns the first SIGTERM, SIGINT or SIGHUP into a plain function call on a thread. The handler
 * writes one byte into a pipe, and a watcher thread blocked on the read end wakes and runs the
 * callback. Destruction takes the handlers out first, then sends a different byte so the watcher
 * returns without calling back.
 */
#include "app/main/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace kelmo::app {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr char kSignalled = 's', kStop = 'x';

// A handler can reach nothing but a static: the write end of the pipe.
std::atomic<int> signal_pipe{-1};

void on_signal(int) {
    // The write may change errno while the interrupted code has yet to read its own.
    const int saved = errno;
    if (const int fd = signal_pipe.load(); fd >= 0) (void)::write(fd, &kSignalled, 1);
    errno = saved;
}

}  // namespace

QuitOnSignals::QuitOnSignals(std::function<void()> on_first) {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
    signal_pipe.store(pipe_[1]);
    struct sigaction action {};
    action.sa_handler = on_signal;
    // SA_RESETHAND restores the default action on entry, so the same signal sent again is not
    // caught; SA_RESTART resumes interrupted system calls.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) {
        struct sigaction earlier {};
        // A signal the caller ignores (nohup) stays ignored.
        if (::sigaction(sig, nullptr, &earlier) == 0 && earlier.sa_handler != SIG_IGN) ::sigaction(sig, &action, nullptr);
    }
    watcher_ = std::thread([fd = pipe_[0], on_first = std::move(on_first)] {
        char c = 0;
        for (;;) {
            const ssize_t n = ::read(fd, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == kStop) return;
            on_first();
            return;
        }
    });
}

QuitOnSignals::~QuitOnSignals() {
    if (pipe_[1] < 0) return;
    for (int sig : kSignals) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == on_signal) ::signal(sig, SIG_DFL);
    }
    signal_pipe.store(-1);
    (void)::write(pipe_[1], &kStop, 1);
    // A callback still running is waited for here.
    if (watcher_.joinable()) watcher_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

}  // namespace kelmo::app
