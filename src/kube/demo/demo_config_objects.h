#pragma once
// Builders of the demo cluster's config maps and secrets. Secrets hold no
// real material: every value is the placeholder "redacted".
#include <string>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube::demo {

ResourceRow demo_config_map_objects(const std::string& name, const std::string& ns, const TextPairs& entries, double age_days);
ResourceRow demo_secret_objects(const std::string& name, const std::string& ns, const std::string& type,
                                const std::vector<std::string>& keys, double age_days);

}  // namespace kelmo::kube::demo
