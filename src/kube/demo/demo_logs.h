#pragma once
// The thirteen log lines every demo container tells.
#include <string>
#include <vector>

namespace kelmo::kube::demo {

std::vector<std::string> demo_pod_log_lines(const std::string& pod_name);

}  // namespace kelmo::kube::demo
