#include "kube/actions/ownership.h"

#include <string_view>

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

std::optional<std::string> owner_of(const ResourceRow& pod) {
    const Json::json_pointer p("/metadata/ownerReferences/0");
    if (pod.object->is_object() && pod.object->contains(p)) {
        const Json& ref = (*pod.object)[p];
        if (ref.is_object() && ref.contains("kind") && ref["kind"].is_string() && ref.contains("name") &&
            ref["name"].is_string())
            return ref["kind"].get<std::string>() + "/" + ref["name"].get<std::string>();
    }
    return pod.owner;
}

}  // namespace

bool pod_owned_by_deployment(const ResourceRow& deployment, const ResourceRow& pod) {
    if (deployment.ns != pod.ns) return false;
    const auto owner = owner_of(pod);
    constexpr std::string_view kPrefix = "ReplicaSet/";
    if (!owner || owner->size() <= 10 || !owner->starts_with(kPrefix)) return false;
    const std::string_view replica_set = std::string_view(*owner).substr(kPrefix.size());
    const auto dash = replica_set.rfind('-');
    if (dash == std::string_view::npos) return false;
    return replica_set.substr(0, dash) == deployment.name;
}

std::optional<std::pair<std::string, std::string>> string_value_pairs(const std::string& key, const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return std::pair{key, value.get<std::string>()};
}

}  // namespace kelmo::kube
