#pragma once
// The demo cluster's fifteen Argo CD applications, read through the same
// summary and row code as real ones.
#include <chrono>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube::demo {

std::vector<ResourceRow> demo_argo_applications();
nlohmann::ordered_json demo_argo_application_object(std::size_t index, std::chrono::system_clock::time_point now);
nlohmann::ordered_json demo_child_app_resource(const std::string& name);
nlohmann::ordered_json demo_child_appset_resource(const std::string& name);

}  // namespace kelmo::kube::demo
