#pragma once
// An agent's `ssh put`, run by the upload handler with the backend's own
// vault wait, host lookup, access gate and connection plan.
#include <memory>

#include "agent/ops.h"
#include "app/agents/agent_request.h"
#include "core/task.h"

namespace kelmo::app {

core::Task<HandlerResult> handle_ssh_put(std::shared_ptr<AgentBackend> backend, agent::op::SshPut put,
                                         RequestContext& context);

}  // namespace kelmo::app
