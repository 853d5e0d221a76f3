#pragma once
// While it lives no file can grow, as on a full disk: a write fails with
// "File too large" (the process's file-size limit, which binds root too).
#include <signal.h>
#include <sys/resource.h>

namespace kelmo::vault::test {

class FullDisk {
public:
    FullDisk() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        handler_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, handler_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit saved_{};
    sighandler_t handler_ = SIG_DFL;
};

}  // namespace kelmo::vault::test
