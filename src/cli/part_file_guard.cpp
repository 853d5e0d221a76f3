#include "cli/part_file_guard.h"

#include <unistd.h>

#include <atomic>
#include <cassert>

namespace kelmo::cli {

namespace {

// What the handler may read: a signal handler can reach nothing else. The
// process that armed it is kept too, so that a child forked to start the
// desktop program never removes its parent's file.
std::atomic<const char*> armed_path{nullptr};
std::atomic<pid_t> armed_by{0};
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

void remove_part_and_die(int sig) {
    if (armed_by.load() == ::getpid())
        if (const char* path = armed_path.exchange(nullptr)) ::unlink(path);
    // Dies of the signal itself once the handler returns (it is blocked until then).
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

PartFileGuard::PartFileGuard(std::string path) : path_(std::move(path)) {
    assert(armed_path.load() == nullptr);
    armed_by.store(::getpid());
    armed_path.store(path_.c_str());
    struct sigaction on {};
    on.sa_handler = remove_part_and_die;
    sigemptyset(&on.sa_mask);
    for (int sig : kSignals) sigaddset(&on.sa_mask, sig);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (::sigaction(kSignals[i], nullptr, &earlier_[i]) != 0 || earlier_[i].sa_handler == SIG_IGN) continue;
        installed_[i] = ::sigaction(kSignals[i], &on, nullptr) == 0;
    }
}

PartFileGuard::~PartFileGuard() {
    release();
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (installed_[i]) ::sigaction(kSignals[i], &earlier_[i], nullptr);
}

void PartFileGuard::release() { armed_path.store(nullptr); }

}  // namespace kelmo::cli
