#pragma once
// An agent's `ssh get`: the file is streamed to the console program as data
// frames while it is read from the host; only the pieces the console has no
// room for yet wait in a transfer file of our own (holes elsewhere).
#include <cstdint>
#include <memory>
#include <string>

#include "agent/ops.h"
#include "app/agents/agent_request.h"
#include "core/task.h"

namespace kelmo::app {

// The payload of one data frame, at most.
inline constexpr std::size_t kTransferChunk = 262'144;

core::Task<HandlerResult> handle_ssh_get(std::shared_ptr<AgentBackend> backend, agent::op::SshGet get,
                                         RequestContext& context);

}  // namespace kelmo::app
