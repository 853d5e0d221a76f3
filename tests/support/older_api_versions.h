#pragma once
// Older versions of built-in groups that the test API server still lists, as
// a server from before their removal did: the group names both versions and
// prefers the current one, and the older version's resource list names the
// kinds it carried. Objects are stored once, in the current version; a request
// through the older one is served from there and answered in the older
// version's name.
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelmo::test {

struct OlderApiVersion {
    std::string_view group;
    std::string_view version;  // the older one, e.g. "v1beta2"
    std::string_view current;  // the version the group prefers and stores
    std::span<const std::string_view> plurals;  // the resources it listed
};

std::span<const OlderApiVersion> older_api_versions();
// The older version of `group`, or null when `version` is not one.
const OlderApiVersion* older_api_version(std::string_view group, std::string_view version);
// Whether `plural` was one of the older version's resources.
bool lists_resource(const OlderApiVersion& older, std::string_view plural);
// "apps/v1beta2" for `older`.
std::string older_group_version(const OlderApiVersion& older);
// An answer of the current version, given the older version's apiVersion
// where it names the current one (the object, a list and its items).
void speak_older_version(nlohmann::ordered_json& answer, const OlderApiVersion& older);

}  // namespace kelmo::test
