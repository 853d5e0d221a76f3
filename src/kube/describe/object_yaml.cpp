#include "kube/describe/object_yaml.h"

#include <exception>

#include "core/json_object.h"
#include "core/yaml.h"

namespace kelmo::kube {

namespace {

constexpr const char* kSlim = "kelmo.slim";

bool has_managed_fields(const nlohmann::ordered_json& object) {
    const auto it = object.find("metadata");
    return it != object.end() && it->is_object() && it->contains("managedFields");
}

std::string yaml_of(const nlohmann::ordered_json& object) {
    try {
        return core::to_yaml(object);
    } catch (const std::exception& e) {
        return std::string("# YAML serialization error: ") + e.what();
    }
}

}  // namespace

// The row's object is shared: it is written as it is unless a member has to go.
std::string resource_yaml(const ResourceRow& row, bool clean) {
    const nlohmann::ordered_json& shared = row.object;
    if (!shared.is_object() || (!shared.contains(kSlim) && !(clean && has_managed_fields(shared))))
        return yaml_of(shared);
    nlohmann::ordered_json object = shared;
    core::json_swap_remove(object, kSlim);
    if (clean)
        if (auto it = object.find("metadata"); it != object.end() && it->is_object())
            core::json_swap_remove(*it, "managedFields");
    return yaml_of(object);
}

}  // namespace kelmo::kube
