#pragma once
// A private agent socket that shows libssh one identity of the user's agent
// and passes libssh's sign requests on to that agent. libssh only signs
// through an agent by walking every identity the agent lists; lending it one
// identity at a time lets the sign-in decide, between identities, whether to
// go on.
#include <memory>

#include "core/result.h"
#include "platform/agent_socket.h"
#include "ssh/agent_client.h"

namespace kelmo::ssh::detail {

class SingleIdentityAgent {
public:
    // The far end is served on the blocking pool until the end given to
    // libssh closes.
    static Result<SingleIdentityAgent> serve(std::shared_ptr<AgentConnection> agent, AgentIdentity identity);

    // The end for libssh; it stays owned here and closes with this object.
    int fd() const { return near_.get(); }

private:
    explicit SingleIdentityAgent(platform::Fd near) : near_(std::move(near)) {}
    platform::Fd near_;
};

}  // namespace kelmo::ssh::detail
