/*
 * Looks up older API versions in a constant table and relabels JSON answers in their name. The
 * table's views refer to static storage, so the returned span and pointers stay valid for the
 * whole run. Relabelling edits the answer in place and touches only apiVersion values that match
 * the group's current version.
 */
#include "support/older_api_versions.h"

#include <algorithm>
#include <array>

namespace kelmo::test {
namespace {

// apps/v1beta2 carried the workload kinds until Kubernetes 1.16.
constexpr std::array<std::string_view, 4> kAppsV1beta2 = {"deployments", "daemonsets", "statefulsets", "replicasets"};
// A further entry needs its own static array of plurals, since OlderApiVersion only views it.
constexpr std::array<OlderApiVersion, 1> kOlder = {OlderApiVersion{"apps", "v1beta2", "v1", kAppsV1beta2}};

}  // namespace

std::span<const OlderApiVersion> older_api_versions() { return kOlder; }

const OlderApiVersion* older_api_version(std::string_view group, std::string_view version) {
    for (const auto& o : kOlder)
        if (o.group == group && o.version == version) return &o;
    return nullptr;
}

bool lists_resource(const OlderApiVersion& older, std::string_view plural) {
    return std::find(older.plurals.begin(), older.plurals.end(), plural) != older.plurals.end();
}

std::string older_group_version(const OlderApiVersion& older) {
    return std::string(older.group) + "/" + std::string(older.version);
}

void speak_older_version(nlohmann::ordered_json& answer, const OlderApiVersion& older) {
    const std::string current = std::string(older.group) + "/" + std::string(older.current);
    auto rename = [&](nlohmann::ordered_json& o) {
        if (!o.is_object()) return;
        auto it = o.find("apiVersion");
        // With the apps entry, "apps/v1" becomes "apps/v1beta2"; an item of another group keeps
        // its version.
        if (it != o.end() && *it == current) *it = older_group_version(older);
    };
    rename(answer);
    if (answer.is_object())
        if (auto items = answer.find("items"); items != answer.end() && items->is_array())
            for (auto& item : *items) rename(item);
}

}  // namespace kelmo::test
