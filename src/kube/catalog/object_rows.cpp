/*
 * Builds the generic row of one API object from its JSON: identity, age, owner, labels, conditions
 * and a one-word status, with the caller's table cells attached unchanged. The object is first
 * completed with its type, then read through a pointer to its metadata, and moved into the row at
 * the end. Missing or mistyped metadata falls back to a default, so a row always comes out.
 */
#include "kube/catalog/object_rows.h"

#include <array>

#include "core/rfc3339.h"
#include "kube/catalog/age_text.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

std::string text_member(const Json& v, const char* key) {
    if (!v.is_object()) return {};
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps "absent" apart from "empty": a name of "" stays "", and only a missing or non-string one
// becomes "unnamed" in the caller.
std::optional<std::string> optional_text(const Json* meta, const char* key) {
    if (!meta) return std::nullopt;
    auto it = meta->find(key);
    if (it == meta->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

TextPairs text_map(const Json* meta, const char* key) {
    TextPairs out;
    if (!meta) return out;
    auto it = meta->find(key);
    if (it == meta->end() || !it->is_object()) return out;
    for (const auto& [k, v] : it->items()) out.emplace_back(k, v.is_string() ? v.get<std::string>() : std::string());
    return out;
}

}  // namespace

std::string resource_status_summary(const Json& object, const std::vector<ConditionInfo>& conditions) {
    if (const auto* phase = json_at(object, {"status", "phase"}); phase && phase->is_string()) return phase->get<std::string>();
    if (const auto* health = json_at(object, {"status", "health", "status"}); health && health->is_string())
        return health->get<std::string>();
    // The order of the types outranks the order of the conditions: Available=True listed before
    // Ready=False still gives "NotReady". A status other than True or False ends the search as
    // "Unknown".
    for (std::string_view type : {"Ready", "Available", "Established", "Synced"}) {
        for (const auto& c : conditions) {
            if (c.type != type) continue;
            if (c.status == "True") return std::string(type);
            if (c.status == "False") return "Not" + std::string(type);
            return "Unknown";
        }
    }
    return "Active";
}

ResourceRow resource_row_from_object(const ApiResourceEntry& entry, Json object, std::vector<std::string> cells) {
    // Must come before meta is taken: adding a member to an ordered_json object can reallocate its
    // storage and leave such a pointer dangling.
    if (object.is_object()) {
        if (!object.contains("apiVersion")) object["apiVersion"] = api_version_of(entry);
        if (!object.contains("kind")) object["kind"] = entry.kind;
    }
    const Json* meta = nullptr;
    if (object.is_object()) {
        auto it = object.find("metadata");
        if (it != object.end() && it->is_object()) meta = &*it;
    }

    ResourceRow row;
    row.kind = ResourceKind::Dynamic;
    row.name = optional_text(meta, "name").value_or("unnamed");
    row.ns = optional_text(meta, "namespace");
    std::optional<core::UtcTime> created;
    if (auto ts = optional_text(meta, "creationTimestamp")) {
        if (auto t = core::parse_rfc3339(*ts); t.ok()) created = *t;
    }
    auto age = age_text(created);
    row.age = std::move(age.text);
    row.created = age.created;

    row.conditions = status_conditions(object);
    if (meta) {
        auto it = meta->find("ownerReferences");
        // Only the first owner is shown.
        if (it != meta->end() && it->is_array() && !it->empty())
            row.owner = text_member(it->front(), "kind") + "/" + text_member(it->front(), "name");
    }
    // Without a uid the id is composed from type, namespace and name; a cluster-wide object leaves
    // the namespace part empty, giving two hyphens in a row.
    if (auto uid = optional_text(meta, "uid")) row.id = std::move(*uid);
    else row.id = "dyn-" + resource_name(entry) + "-" + row.ns.value_or("") + "-" + row.name;

    row.status = resource_status_summary(object, row.conditions);
    row.summary = entry.kind;
    row.labels = text_map(meta, "labels");
    row.annotations = text_map(meta, "annotations");
    row.cells = std::move(cells);
    row.object = std::move(object);
    return row;
}

}  // namespace kelmo::kube
