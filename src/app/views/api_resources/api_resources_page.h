#pragma once
// The pure parts of the API resources page: the query, the match, the row
// key, the note of skipped groups and the grouping of adjacent entries.
#include <string>
#include <string_view>
#include <vector>

#include "kube/catalog/api_resource.h"

namespace kelmo::app {

// Trimmed, A-Z lowered.
std::string api_query(std::string_view filter);
// The lowered kind, then the plural, the group and the short names as stored.
bool api_resource_matches(std::string_view query, const kube::ApiResourceEntry& e);
// "pods", "deployments.apps".
std::string api_row_key(const kube::ApiResourceEntry& e);
// "Skipped 1 unavailable API group: x", "... groups: x; y".
std::string skipped_groups_note(const std::vector<std::string>& failed);

struct ApiGroupRows {
    std::string name;
    std::string version;  // of the first entry
    std::vector<const kube::ApiResourceEntry*> entries;
};
std::vector<ApiGroupRows> group_api_matches(const std::vector<const kube::ApiResourceEntry*>& matches);

}  // namespace kelmo::app
