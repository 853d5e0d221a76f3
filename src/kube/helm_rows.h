#pragma once
// Helm release rows read straight from the release storage Secrets.
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube {

// One row per release (its highest revision), ordered by namespace then name.
// Secrets are as the API returns them: data values base64-encoded.
std::vector<ResourceRow> helm_release_rows(const std::vector<nlohmann::ordered_json>& secrets);

}  // namespace kelmo::kube
