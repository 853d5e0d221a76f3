#include "ssh/single_identity_agent.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "core/blocking.h"
#include "platform/os_error.h"
#include "ssh/agent_protocol.h"
#include "ssh/wire.h"

namespace kelmo::ssh::detail {
namespace {

using namespace agent_protocol;

bool read_exact(int fd, char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::recv(fd, buf + done, n - done, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

// The next message without its length; nothing once libssh's end is closed.
std::optional<std::string> read_message(int fd) {
    unsigned char len[4];
    if (!read_exact(fd, reinterpret_cast<char*>(len), 4)) return std::nullopt;
    const auto n = message_length(len);
    if (!n) return std::nullopt;
    std::string body(*n, '\0');
    if (!read_exact(fd, body.data(), *n)) return std::nullopt;
    return body;
}

void serve_messages(int fd, AgentConnection& agent, const AgentIdentity& identity) {
    while (auto message = read_message(fd)) {
        std::string answer(1, char(kFailure));
        const auto kind = uint8_t((*message)[0]);
        if (kind == kRequestIdentities) {
            WireWriter w;
            w.byte(kIdentitiesAnswer);
            w.u32(1);
            w.string(identity.blob);
            w.string(identity.comment);
            answer = w.take();
        } else if (kind == kSignRequest) {
            if (auto signed_ = agent.exchange(*message)) answer = std::move(*signed_);
        }
        WireWriter framed;
        framed.string(answer);
        if (!platform::write_all(fd, framed.data())) return;
    }
}

}  // namespace

Result<SingleIdentityAgent> SingleIdentityAgent::serve(std::shared_ptr<AgentConnection> agent, AgentIdentity identity) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return make_error("agent socket: " + platform::os_error_text(errno));
    platform::Fd near(fds[0]);
    auto far = std::make_shared<platform::Fd>(fds[1]);
    core::spawn_blocking(std::function<void()>([far, agent = std::move(agent), identity = std::move(identity)] {
        serve_messages(far->get(), *agent, identity);
    }));
    return SingleIdentityAgent(std::move(near));
}

}  // namespace kelmo::ssh::detail
