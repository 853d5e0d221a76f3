#pragma once
// Restarts a workload's pods by stamping its pod template with the time.
#include <chrono>
#include <memory>
#include <string>

#include "core/result.h"
#include "core/task.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {

class KubeClient;

// "2026-01-05T15:03:07.123+00:00": fraction only when non-zero, 3/6/9 digits, never Z.
std::string restart_timestamp(std::chrono::system_clock::time_point now);
// The merge patch body that sets kubectl.kubernetes.io/restartedAt.
std::string restart_patch_body(const std::string& timestamp);

core::Task<Status> rollout_restart(std::string context, bool demo, ResourceKind kind, std::string ns, std::string name);
// The same against a given client (the cache's in the program, a test server's in tests).
core::Task<Status> rollout_restart_with(std::shared_ptr<KubeClient> client, ResourceKind kind, std::string ns,
                                        std::string name, std::chrono::system_clock::time_point now);

}  // namespace kelmo::kube
