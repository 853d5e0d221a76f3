#pragma once
// Objects listed without a typed record: Argo CD applications and the
// instances of a custom resource kind.
#include <optional>
#include <string>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube {

struct CrdInstanceRow {
    std::string name;  // "unnamed" when the object has none
    std::optional<std::string> ns;
    std::string age;
    nlohmann::ordered_json object;
};

std::vector<CrdInstanceRow> crd_instance_rows(std::vector<nlohmann::ordered_json> objects);
// Listed objects are JSON already; only objects (not other values) are kept.
std::vector<nlohmann::ordered_json> argo_objects_to_json(std::vector<nlohmann::ordered_json> objects);

}  // namespace kelmo::kube
