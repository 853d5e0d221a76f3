/*
 * Merges a patch into a JSON document in place, descending through objects and replacing other
 * values outright. Arrays under the keys listed here go to a by-name merge, which calls back into
 * the object merge for an entry already present, so the two functions recurse through each other.
 */
#include "support/strategic_merge.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kelmo::test {

using Json = nlohmann::ordered_json;

namespace {

bool merges_by_name(std::string_view key) {
    constexpr std::array<std::string_view, 5> keys{"containers", "initContainers", "ephemeralContainers", "env", "volumes"};
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void merge_named_list(Json& target, const Json& patch) {
    if (!target.is_array()) target = Json::array();
    for (const auto& entry : patch) {
        // Without a name there is nothing to match by, so the entry is appended, and applying the
        // patch twice adds it twice.
        if (!entry.is_object() || !entry.contains("name")) {
            target.push_back(entry);
            continue;
        }
        auto same = std::find_if(target.begin(), target.end(),
                                 [&](const Json& t) { return t.is_object() && t.value("name", Json()) == entry["name"]; });
        if (same == target.end()) target.push_back(entry);
        else strategic_merge(*same, entry);
    }
}

}  // namespace

void strategic_merge(Json& target, const Json& patch) {
    if (!patch.is_object()) {
        target = patch;
        return;
    }
    // Merging into an empty object, rather than copying the patch, drops its nested nulls.
    if (!target.is_object()) target = Json::object();
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        if (it.key().starts_with("$")) continue;  // directives such as $setElementOrder: order is not kept
        if (it->is_null()) target.erase(it.key());
        else if (it->is_array() && merges_by_name(it.key())) merge_named_list(target[it.key()], *it);
        else if (it->is_object()) strategic_merge(target[it.key()], *it);
        else target[it.key()] = *it;
    }
}

}  // namespace kelmo::test
