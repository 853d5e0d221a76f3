#pragma once
// The agent's scale (through the scale subresource) and rollout restart (a
// restartedAt stamp in the pod template).
#include <memory>
#include <string>

#include "core/task.h"
#include "kube/agent_ops/agent_get.h"
#include "kube/agent_ops/api_discovery.h"

namespace kelmo::kube {

core::Task<OpResult<ApiResourceInfo>> resolve_scale_target(std::shared_ptr<KubeClient> client, std::string context,
                                                           std::string kind);
core::Task<OpResult<ApiResourceInfo>> resolve_restart_target(std::shared_ptr<KubeClient> client, std::string context,
                                                             std::string kind);

core::Task<OpResult<OpReply>> agent_scale(std::shared_ptr<KubeClient> client, std::string context, std::string kind,
                                          std::string ns, std::string name, std::int32_t replicas);
core::Task<OpResult<OpReply>> agent_restart(std::shared_ptr<KubeClient> client, std::string context, std::string kind,
                                            std::string ns, std::string name);

// Now in UTC with the offset written +00:00 and the fewest fraction digits.
std::string restart_time_text();

}  // namespace kelmo::kube
