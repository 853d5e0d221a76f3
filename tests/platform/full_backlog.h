#pragma once
// A Unix socket that listens and never accepts, its listen queue already
// full: every further connect is answered "busy" (EAGAIN).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace kelmo::platform::test {

class FullBacklog {
public:
    explicit FullBacklog(const std::string& path) : path_(path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) return;
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        ::unlink(path.c_str());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A queue of length 0 holds one connection; that one fills it.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 0) != 0)
            return;
        filler_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ok_ = filler_ >= 0 && ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~FullBacklog() {
        if (filler_ >= 0) ::close(filler_);
        if (listener_ >= 0) ::close(listener_);
        ::unlink(path_.c_str());
    }
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int listener_ = -1, filler_ = -1;
    bool ok_ = false;
};

}  // namespace kelmo::platform::test
