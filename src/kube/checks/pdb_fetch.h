#pragma once
// The PodDisruptionBudget objects of a context, for the budget check.
#include <string>

#include "core/result.h"
#include "core/task.h"
#include "kube/checks/cluster_checks.h"
#include "kube/kube_api.h"

namespace kelmo::kube {

inline constexpr const char* kPdbListPath = "/apis/policy/v1/poddisruptionbudgets";

// The "items" objects of a list answer; anything else is an error.
Result<PdbList> pdb_items(const nlohmann::ordered_json& list);
core::Task<Result<PdbList>> fetch_pod_disruption_budgets(std::shared_ptr<KubeApi> api);
core::Task<Result<PdbList>> fetch_context_pod_disruption_budgets(std::string context);

}  // namespace kelmo::kube
