#pragma once
// The read-only answers the desktop program computes itself: status, the
// vault's hosts with their access, the kubeconfig contexts with theirs.
#include <memory>

#include "agent/policy.h"
#include "app/agents/agent_request.h"
#include "core/task.h"
#include "kube/agent_ops/agent_contexts.h"
#include "vault/account_records.h"
#include "vault/store_file.h"

namespace kelmo::app {

HandlerResult build_status_reply(const std::shared_ptr<AgentBackend>& backend, RequestContext& context);
core::Task<HandlerResult> list_agent_hosts(std::shared_ptr<AgentBackend> backend, RequestContext& context);
HandlerResult list_agent_contexts(const std::shared_ptr<AgentBackend>& backend, RequestContext& context);

// The hosts table and its data: hosts sorted by name, their access from the
// policy, the login user and jump of each host's connection plan.
agent::frame::Result hosts_reply(const agent::Policy& policy,
                                 const std::vector<std::pair<vault::Uuid, vault::LocalItem>>& items,
                                 const std::vector<vault::VaultInfo>& vaults = {});
// The contexts table and its data, for the listing and its tests.
agent::frame::Result contexts_reply(const agent::Policy& policy, const std::vector<kube::AgentKubeContext>& contexts);

}  // namespace kelmo::app
