#pragma once
// The user's SSH agent over the Unix socket named by SSH_AUTH_SOCK: opening a
// connection and listing identities (agent messages 11 and 12).
#include <string>
#include <vector>

#include "core/result.h"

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

private:
    int fd_ = -1;
};

// Reads SSH_AUTH_SOCK afresh; "the ssh-agent socket stayed busy" after 50
// busy answers with 20 ms waits.
Result<AgentConnection> connect_agent_socket();

}  // namespace kelmo::ssh
