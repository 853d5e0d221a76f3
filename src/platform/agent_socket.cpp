#include "platform/agent_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/data_dir.h"
#include "platform/os_error.h"

namespace kelmo::platform {
namespace {

constexpr std::size_t kSunPathMax = sizeof(sockaddr_un{}.sun_path) - 1;

Error os_error(int err) { return Error(os_error_text(err)); }

// Creates the folder (mode 0700) when missing and checks that it is ours.
Status private_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return os_error(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return Error(dir.string() + " is not a private folder of this user");
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return os_error(errno);
    return {};
}

// Whether the descriptor is still the file at `path`: a lock file removed by
// its last holder may be locked by a late opener, whose lock then guards nothing.
bool same_file(int fd, const std::filesystem::path& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

sockaddr_un address_of(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.native().size());
    return addr;
}

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        reset();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}
Fd::~Fd() { reset(); }
void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<std::filesystem::path> agent_socket_path(std::string_view pipe_name) {
    std::filesystem::path dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') dir = std::filesystem::path(runtime) / "kelmo";
    else dir = data_dir();
    if ((dir / pipe_name).native().size() > kSunPathMax)
        dir = std::filesystem::path("/tmp") / ("kelmo-" + std::to_string(::geteuid()));
    auto made = private_folder(dir);
    if (!made) return std::move(made).error();
    return dir / pipe_name;
}

void remove_stale_agent_sockets(const std::filesystem::path& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        constexpr std::string_view kPrefix = "kelmo-agent-", kSuffix = ".lock";
        if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix) || name.size() == kPrefix.size() + kSuffix.size())
            continue;
        Fd lock(::open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 || !same_file(lock.get(), entry.path())) continue;
        // Under its lock: the socket first, so no one finds a socket without its lock.
        auto socket = entry.path();
        socket.replace_extension();
        struct stat st {};
        if (::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(socket.c_str());
        ::unlink(entry.path().c_str());
    }
}

Result<AgentListener> AgentListener::bind(std::string_view pipe_name) {
    auto path = agent_socket_path(pipe_name);
    if (!path) return Error("creating " + std::string(pipe_name)).with_cause(path.error().chain());
    remove_stale_agent_sockets(path->parent_path());
    AgentListener l;
    l.path_ = *path;
    const auto lock_path = l.path_.string() + ".lock";
    // A lock file its holder removed meanwhile is opened afresh: the lock is on the file the path names.
    for (int attempt = 0;; ++attempt) {
        l.lock_ = Fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!l.lock_) return Error("creating " + std::string(pipe_name)).with_cause(os_error_text(errno));
        if (::flock(l.lock_.get(), LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            l.lock_.reset();
            if (err != EWOULDBLOCK) return Error("creating " + std::string(pipe_name)).with_cause(os_error_text(err));
        } else if (same_file(l.lock_.get(), lock_path)) {
            break;
        } else {
            l.lock_.reset();
        }
        // Another start's sweep holds a lock for a moment only; a serving copy holds it on.
        if (attempt == 5) return Error("another copy of Kelmo is already serving " + std::string(pipe_name));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Under the lock a socket file left behind is stale.
    ::unlink(l.path_.c_str());
    l.socket_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!l.socket_) return Error("creating " + std::string(pipe_name)).with_cause(os_error_text(errno));
    const auto addr = address_of(l.path_);
    const mode_t old_mask = ::umask(077);
    const int bound = ::bind(l.socket_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int bind_errno = errno;
    ::umask(old_mask);
    if (bound != 0 || ::listen(l.socket_.get(), 128) != 0)
        return Error("creating " + std::string(pipe_name)).with_cause(os_error_text(bound != 0 ? bind_errno : errno));
    return l;
}

void AgentListener::remove_files() {
    if (!lock_) return;
    if (socket_) ::unlink(path_.c_str());
    ::unlink((path_.string() + ".lock").c_str());
    socket_.reset();
    lock_.reset();
}

AgentListener& AgentListener::operator=(AgentListener&& o) noexcept {
    if (this != &o) {
        remove_files();
        lock_ = std::move(o.lock_);
        socket_ = std::move(o.socket_);
        path_ = std::move(o.path_);
    }
    return *this;
}

AgentListener::~AgentListener() { remove_files(); }

Result<Fd> AgentListener::accept() const {
    for (;;) {
        int fd = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return Fd(fd);
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return os_error(errno);
    }
}

void AgentListener::shutdown() const { ::shutdown(socket_.get(), SHUT_RDWR); }

Result<PeerCredentials> peer_credentials(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return os_error(errno);
    return PeerCredentials{cred.uid, cred.pid};
}

UnixConnectAttempt connect_unix_once(const std::filesystem::path& path) {
    UnixConnectAttempt out;
    if (path.native().size() > kSunPathMax) {
        out.error = ENAMETOOLONG;
        return out;
    }
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        out.error = errno;
        return out;
    }
    const auto addr = address_of(path);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // A Unix socket never answers "in progress"; should one, it is as busy as a full backlog.
        out.error = errno == EINPROGRESS ? EAGAIN : errno;
        return out;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        out.error = errno;
        return out;
    }
    out.fd = std::move(fd);
    return out;
}

Result<Fd> connect_agent_socket(std::string_view pipe_name) {
    auto path = agent_socket_path(pipe_name);
    if (!path) return std::move(path).error();
    for (int attempt = 1;; ++attempt) {
        auto got = connect_unix_once(*path);
        if (got.fd) return std::move(got.fd);
        if (!got.busy() || attempt == kAgentSocketTries) return os_error(got.error);
        std::this_thread::sleep_for(kAgentSocketSpacing);
    }
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool write_all_pieces(int fd, std::span<const std::string_view> pieces) {
    constexpr std::size_t kMost = 8;
    std::array<std::string_view, kMost> left{};
    if (pieces.size() > kMost) {
        for (auto piece : pieces)
            if (!write_all(fd, piece)) return false;
        return true;
    }
    std::copy(pieces.begin(), pieces.end(), left.begin());
    std::size_t first = 0;
    const std::size_t count = pieces.size();
    while (first < count) {
        std::array<iovec, kMost> iov{};
        std::size_t n = 0;
        for (std::size_t i = first; i < count; ++i) iov[n++] = iovec{const_cast<char*>(left[i].data()), left[i].size()};
        msghdr msg{};
        msg.msg_iov = iov.data();
        msg.msg_iovlen = n;
        const ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return false;
        for (auto done = static_cast<std::size_t>(sent); first < count; ++first) {
            if (done < left[first].size()) {
                left[first].remove_prefix(done);
                break;
            }
            done -= left[first].size();
        }
    }
    return true;
}

}  // namespace kelmo::platform
