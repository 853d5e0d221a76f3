#include "ssh/agent_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/agent_socket.h"
#include "platform/os_error.h"
#include "ssh/agent_protocol.h"
#include "ssh/scope.h"
#include "ssh/wire.h"

namespace kelmo::ssh {
namespace {

using namespace agent_protocol;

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

std::optional<std::string> agent_socket_path() {
    const char* set = std::getenv("SSH_AUTH_SOCK");
    if (set && *set) return std::string(set);
    std::vector<std::string> places;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        const std::string r(runtime);
        for (const char* rest : {"/ssh-agent.socket", "/openssh_agent", "/gcr/ssh", "/keyring/ssh", "/gnupg/S.gpg-agent.ssh"})
            places.push_back(r + rest);
    }
    const char* home = std::getenv("HOME");
    if (home && *home) places.push_back(std::string(home) + "/.gnupg/S.gpg-agent.ssh");
    for (const auto& p : places) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return p;
    }
    return std::nullopt;
}

namespace detail {

core::Task<Result<AgentConnection>> connect_agent(Scope& scope) {
    const auto path = agent_socket_path();
    if (!path) co_return Error(kNoAgentText);
    for (int attempt = 1;; ++attempt) {
        auto got = platform::connect_unix_once(*path);
        if (got.fd) co_return AgentConnection(got.fd.release());
        if (!got.busy()) co_return Error(platform::os_error_text(got.error));
        if (attempt == kAgentTries) co_return Error(kAgentBusyText);
        co_await scope.sleep(kAgentSpacing);
    }
}

}  // namespace detail

Result<std::string> AgentConnection::exchange(std::string_view message, int timeout_ms) {
    if (fd_ < 0) return make_error("no agent connection");
    WireWriter w;
    w.string(message);
    std::string req = w.take();
    if (!io_all(fd_, req.data(), req.size(), true, timeout_ms)) return make_error("could not send to the agent");
    unsigned char len_buf[4];
    if (!io_all(fd_, reinterpret_cast<char*>(len_buf), 4, false, timeout_ms)) return make_error("the agent did not answer");
    const auto len = message_length(len_buf);
    if (!len) return make_error("invalid agent answer");
    std::string body(*len, '\0');
    if (!io_all(fd_, body.data(), *len, false, timeout_ms)) return make_error("the agent answer was cut short");
    return body;
}

Result<std::vector<AgentIdentity>> AgentConnection::request_identities(int timeout_ms) {
    auto answer = exchange(std::string(1, static_cast<char>(kRequestIdentities)), timeout_ms);
    if (!answer) return std::move(answer).error();
    const std::string& body = *answer;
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
