#pragma once
// The Volumes section of a pod spec and the Pod Template block of a workload.
#include <nlohmann/json.hpp>
#include <vector>

#include "kube/describe/describe_text.h"

namespace kelmo::kube {

// holder: a pod or a pod template (its "/spec/volumes" is read).
void describe_volumes(DescribeLines& lines, const nlohmann::ordered_json& holder);
// "/spec/template", else a cron job's "/spec/jobTemplate/spec/template"; the row's containers without either.
void describe_pod_template(DescribeLines& lines, const nlohmann::ordered_json& object,
                           const std::vector<ContainerInfo>& row_containers);

}  // namespace kelmo::kube
