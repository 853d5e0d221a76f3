#pragma once
// The label selector that picks the pods of a workload or a Service.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/result.h"
#include "core/task.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {

class KubeClient;

// matchLabels "k=v" in key order, then matchExpressions in order
// ("k in (a,b)", "k notin (a,b)", "k", "!k"); unknown operators are left out.
std::string pod_selector_text(const nlohmann::ordered_json& selector);

// Reads the object and writes its selector. Kinds without pods fail with
// "{kind title} has no pods to read logs from" before any request.
core::Task<Result<std::string>> resolve_pod_selector(std::shared_ptr<KubeClient> client, std::string ns,
                                                    std::string name, ResourceKind kind);

}  // namespace kelmo::kube
