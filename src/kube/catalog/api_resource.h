#pragma once
// API resource types as the program knows them: the record of one type, the
// built-in catalogue used until a cluster's discovery answers, and the
// catalogue order every list of types is kept in.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::kube {

struct ApiResourceEntry {
    std::string group;  // empty for the core group
    std::string version;
    std::string kind;
    std::string plural;
    std::string singular;
    std::vector<std::string> short_names;
    std::vector<std::string> verbs;
    bool namespaced = false;
    friend bool operator==(const ApiResourceEntry&, const ApiResourceEntry&) = default;
};

// What the client needs to address an untyped API of one type.
struct ApiResourceDescriptor {
    std::string group;
    std::string version;
    std::string api_version;  // "v1", "apps/v1"
    std::string kind;
    std::string plural;
    friend bool operator==(const ApiResourceDescriptor&, const ApiResourceDescriptor&) = default;
};

// A catalogue entry: singular is the lower-cased kind, verbs the seven standard ones.
ApiResourceEntry make_catalogue_entry(std::string group, std::string version, std::string kind, std::string plural,
                                      std::vector<std::string> short_names, bool namespaced);
ApiResourceDescriptor api_resource_for(const ApiResourceEntry& entry);
bool entry_has_verb(const ApiResourceEntry& entry, std::string_view verb);
// "plural.group", or the plural alone for the core group.
std::string resource_name(const ApiResourceEntry& entry);
// "group/version", or the version alone for the core group.
std::string api_version_of(const ApiResourceEntry& entry);

// 0 core; 1 a group without "." or one ending in ".k8s.io"; 2 any other group.
int api_group_rank(std::string_view group);
// Stable sort by group rank, group and kind (bytes).
void sort_catalogue_order(std::vector<ApiResourceEntry>& entries);

// The fixed entries and the demo cluster's custom types, in catalogue order.
std::vector<ApiResourceEntry> builtin_api_resources();

}  // namespace kelmo::kube
