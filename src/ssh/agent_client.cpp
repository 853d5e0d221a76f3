#include "ssh/agent_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ssh/wire.h"

namespace kelmo::ssh {
namespace {

constexpr uint8_t kRequestIdentities = 11;
constexpr uint8_t kIdentitiesAnswer = 12;

bool io_all(int fd, char* buf, size_t n, bool writing, int timeout_ms) {
    size_t done = 0;
    while (done < n) {
        pollfd p{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
        int pr = ::poll(&p, 1, timeout_ms);
        if (pr <= 0) return false;
        ssize_t r = writing ? ::send(fd, buf + done, n - done, MSG_NOSIGNAL) : ::recv(fd, buf + done, n - done, 0);
        if (r <= 0) {
            if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

std::string AgentIdentity::key_type() const {
    WireReader r(blob);
    auto t = r.string();
    return t ? std::string(*t) : std::string();
}

AgentConnection& AgentConnection::operator=(AgentConnection&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

AgentConnection::~AgentConnection() {
    if (fd_ >= 0) ::close(fd_);
}

Result<AgentConnection> connect_agent_socket() {
    const char* path = std::getenv("SSH_AUTH_SOCK");
    if (!path || !*path) return make_error("SSH_AUTH_SOCK is not set");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof addr.sun_path) return make_error("the agent socket path is too long");
    std::strcpy(addr.sun_path, path);
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return make_error(std::strerror(errno));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return AgentConnection(fd);
        int err = errno;
        ::close(fd);
        // A full listen queue is the socket's form of a busy pipe.
        if (err != EAGAIN) return make_error(std::strerror(err));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return make_error("the ssh-agent socket stayed busy");
}

Result<std::vector<AgentIdentity>> AgentConnection::request_identities(int timeout_ms) {
    if (fd_ < 0) return make_error("no agent connection");
    char req[5] = {0, 0, 0, 1, static_cast<char>(kRequestIdentities)};
    if (!io_all(fd_, req, sizeof req, true, timeout_ms)) return make_error("could not send to the agent");
    char len_buf[4];
    if (!io_all(fd_, len_buf, 4, false, timeout_ms)) return make_error("the agent did not answer");
    uint32_t len = (uint8_t(len_buf[0]) << 24) | (uint8_t(len_buf[1]) << 16) | (uint8_t(len_buf[2]) << 8) |
                   uint8_t(len_buf[3]);
    if (len == 0 || len > 256 * 1024) return make_error("invalid agent answer");
    std::string body(len, '\0');
    if (!io_all(fd_, body.data(), len, false, timeout_ms)) return make_error("the agent answer was cut short");
    if (static_cast<uint8_t>(body[0]) != kIdentitiesAnswer) return make_error("the agent refused to list its keys");
    WireReader r(std::string_view(body).substr(1));
    auto n = r.u32();
    if (!n) return make_error("invalid agent answer");
    std::vector<AgentIdentity> ids;
    for (uint32_t i = 0; i < *n; ++i) {
        auto blob = r.string();
        auto comment = r.string();
        if (!blob || !comment) return make_error("invalid agent answer");
        ids.push_back(AgentIdentity{std::string(*blob), std::string(*comment)});
    }
    return ids;
}

}  // namespace kelmo::ssh
