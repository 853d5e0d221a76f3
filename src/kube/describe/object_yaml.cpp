#include "kube/describe/object_yaml.h"

#include <exception>

#include "core/json_object.h"
#include "core/yaml.h"

namespace kelmo::kube {

std::string resource_yaml(const ResourceRow& row, bool clean) {
    nlohmann::ordered_json object = row.object;
    if (object.is_object()) {
        core::json_swap_remove(object, "kelmo.slim");
        if (clean)
            if (auto it = object.find("metadata"); it != object.end() && it->is_object())
                core::json_swap_remove(*it, "managedFields");
    }
    try {
        return core::to_yaml(object);
    } catch (const std::exception& e) {
        return std::string("# YAML serialization error: ") + e.what();
    }
}

}  // namespace kelmo::kube
