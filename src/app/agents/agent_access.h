#pragma once
// The two gates before an agent request touches a host or a cluster: the
// vault must be unlocked, and the owner's access policy must let it through
// (asking the owner on the agents page when it says ask).
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "agent/policy.h"
#include "app/agents/agent_request.h"
#include "core/task.h"

namespace kelmo::vault {
class Vault;
}

namespace kelmo::app {

struct AccessAsk {
    std::string question;
    std::string detail;
    std::string target_line;
    agent::AccessTarget target;
};

// Success, or the refusal; sets the context's verdict on every decision.
core::Task<std::optional<AgentError>> check_agent_access(AccessAsk ask, std::shared_ptr<AgentBackend> backend,
                                                         RequestContext& context);

// The policy's refusal of the target as it stands now, with the verdict set;
// none when the request may go on to be prepared and then asked or allowed.
// Taken before anything of the request reaches a host or a cluster, so that a
// target that is off learns nothing and has nothing run for it.
std::optional<AgentError> refused_by_policy(const agent::AccessTarget& target, AgentBackend& backend,
                                            RequestContext& context);

core::Task<std::variant<std::shared_ptr<vault::Vault>, AgentError>> wait_for_vault_unlock(
    std::shared_ptr<AgentBackend> backend, RequestContext& context);

// 0 Claude Code, 1 Codex, 2 Ridu, 255 another caller.
std::uint8_t agent_kind_of(const std::string& agent_id);

}  // namespace kelmo::app
