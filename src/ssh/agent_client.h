#pragma once
// The user's SSH agent over its Unix socket: where it listens, opening a
// connection without ever blocking the caller, and listing identities (agent
// messages 11 and 12).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/task.h"

namespace kelmo::ssh {

struct AgentIdentity {
    std::string blob;
    std::string comment;
    std::string key_type() const;  // algorithm name from the blob
};

// An open connection to the agent; closes the socket when dropped.
class AgentConnection {
public:
    AgentConnection() = default;
    explicit AgentConnection(int fd) : fd_(fd) {}
    AgentConnection(AgentConnection&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    AgentConnection& operator=(AgentConnection&& o) noexcept;
    ~AgentConnection();

    int fd() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    // Blocking request and answer, with a time limit for an agent that never answers.
    Result<std::vector<AgentIdentity>> request_identities(int timeout_ms = 10000);
    // One message (without its length) sent and the agent's answer read, the same way.
    Result<std::string> exchange(std::string_view message, int timeout_ms = 10000);

private:
    int fd_ = -1;
};

// SSH_AUTH_SOCK, read afresh, when it is set and not empty; otherwise the
// first socket of the usual agents' places that exists (the systemd user
// ssh-agent, GNOME's, gpg-agent's); nothing when there is none.
std::optional<std::string> agent_socket_path();

// An agent socket whose listen queue stays full is tried 50 times, 20 ms apart.
inline constexpr int kAgentTries = 50;
inline constexpr std::chrono::milliseconds kAgentSpacing{20};
inline constexpr const char* kAgentBusyText = "the ssh-agent pipe stayed busy";
inline constexpr const char* kNoAgentText = "no SSH agent is running (SSH_AUTH_SOCK is not set)";

namespace detail {
class Scope;
// Opens a connection to the agent; the waits between busy answers are timer
// waits on the scope's strand, which hold no thread.
core::Task<Result<AgentConnection>> connect_agent(Scope& scope);
}  // namespace detail

}  // namespace kelmo::ssh
