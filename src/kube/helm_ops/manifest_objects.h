#pragma once
// The objects of a release manifest, the marks put on every object applied
// for a release, and the three-way merge patch that brings a live object to
// the manifest's state.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelmo::kube {

struct ManifestObject {
    std::string api_version;
    std::string kind;
    std::string name;
    std::optional<std::string> ns;  // present when the manifest gives one, even empty
    nlohmann::ordered_json object;
};

// Documents in order, List items flattened in place; blank documents and
// objects without a kind are skipped.
Result<std::vector<ManifestObject>> split_manifest(std::string_view text);
Status collect_manifest_object(const nlohmann::ordered_json& value, std::vector<ManifestObject>& out);
// managed-by Helm and the release name and namespace annotations.
void stamp_release_ownership(nlohmann::ordered_json& object, std::string_view release, std::string_view ns);
// Whether the object's "helm.sh/resource-policy" annotation says "keep"
// (trimmed, any case): such objects outlive a rollback or an uninstall.
bool kept_by_policy(const nlohmann::ordered_json& object);
// A JSON merge patch from `live` to `desired`; keys `old` had and `desired`
// dropped are removed, keys only `live` has are left alone.
nlohmann::ordered_json three_way_merge_patch(const nlohmann::ordered_json* old, const nlohmann::ordered_json& desired,
                                             const nlohmann::ordered_json* live);

}  // namespace kelmo::kube
