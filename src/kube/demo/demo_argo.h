#pragma once
// The demo cluster's fifteen Argo CD applications, read through the same
// summary and row code as real ones.
#include <chrono>
#include <string>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube::demo {

std::vector<ResourceRow> demo_argo_applications();
nlohmann::ordered_json demo_argo_application_object(std::size_t index, std::chrono::system_clock::time_point now);
// Resource references of an application's children, appended in order:
// kind Application, then (second call) kind ApplicationSet.
void argo_application_refs(const std::vector<std::string>& names, std::vector<nlohmann::ordered_json>& out);
void argo_application_set_refs(const std::vector<std::string>& names, std::vector<nlohmann::ordered_json>& out);

}  // namespace kelmo::kube::demo
