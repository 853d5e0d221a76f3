/*
 * Reads parsed Kubernetes objects and builds the part of a table row that does not depend on the
 * kind. json_at follows a path of object keys, and the string, integer, condition and owner
 * readers stand on it, so an absent or wrongly typed member becomes none or an empty list and no
 * exception is raised. The frame functions combine these readers into a row's name, namespace,
 * age, labels, annotations and id, and leave the status, the cells and the other parts to their
 * callers.
 */
#include "kube/resource_row.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/rfc3339.h"
#include "kube/catalog/age_text.h"
#include "kube/field_readers.h"
#include "kube/quantity.h"

namespace kelmo::kube {

std::optional<core::UtcTime> read_timestamp(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto parsed = core::parse_rfc3339(*text);
    if (!parsed) return std::nullopt;
    return *parsed;
}

// The full Kubernetes grammar: a narrower suffix table would read 1G as one
// GiB and drop real quantities such as 1T or 2k as unreadable.
double parse_cpu_cores(std::string_view text) { return parse_kube_quantity(text).value_or(0.0); }

// The quantity is in bytes, and ldexp with -30 divides it by 2^30 exactly: "512Mi" is 536870912
// bytes and gives 0.5.
double parse_memory_gib(std::string_view text) { return std::ldexp(parse_kube_quantity(text).value_or(0.0), -30); }

// The result points into `v`, so it holds only while `v` lives unchanged. An empty path gives `v`
// itself. Arrays are not entered: a path that meets one before its last key gives null.
const nlohmann::ordered_json* json_at(const nlohmann::ordered_json& v, std::initializer_list<std::string_view> path) {
    const nlohmann::ordered_json* cur = &v;
    for (auto key : path) {
        if (!cur->is_object()) return nullptr;
        auto it = cur->find(key);
        if (it == cur->end()) return nullptr;
        cur = &*it;
    }
    return cur;
}

std::optional<std::string> json_string(const nlohmann::ordered_json& v, std::initializer_list<std::string_view> path) {
    const auto* j = json_at(v, path);
    if (!j || !j->is_string()) return std::nullopt;
    return j->get<std::string>();
}

std::optional<std::int64_t> json_int(const nlohmann::ordered_json& v, std::initializer_list<std::string_view> path) {
    const auto* j = json_at(v, path);
    // A number written with a fraction or an exponent, such as 3.0, is parsed as floating point
    // and gives none here.
    if (!j || !j->is_number_integer()) return std::nullopt;
    return j->get<std::int64_t>();
}

TextPairs sorted_string_map(const nlohmann::ordered_json* map) {
    TextPairs out;
    // Null is accepted so that the result of json_at can be passed straight in.
    if (!map || !map->is_object()) return out;
    out.reserve(map->size());
    for (auto it = map->begin(); it != map->end(); ++it)
        out.emplace_back(it.key(), it->is_string() ? it->get<std::string>() : it->dump());
    // ordered_json keeps the members as the document had them; sorting by key gives the same list
    // for the same labels, whatever order they came in.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

TextPairs ordered_string_pairs(const nlohmann::ordered_json* map) {
    TextPairs out;
    if (!map || !map->is_object()) return out;
    for (auto it = map->begin(); it != map->end(); ++it)
        out.emplace_back(it.key(), it->is_string() ? it->get<std::string>() : std::string());
    return out;
}

std::vector<ConditionInfo> status_conditions(const nlohmann::ordered_json& obj) {
    std::vector<ConditionInfo> out;
    const auto* list = json_at(obj, {"status", "conditions"});
    if (!list || !list->is_array()) return out;
    for (const auto& c : *list) out.push_back(condition_fields(c));
    return out;
}

std::optional<std::string> first_owner_reference(const nlohmann::ordered_json& object) {
    const auto* owners = json_at(object, {"metadata", "ownerReferences"});
    if (!owners || !owners->is_array() || owners->empty()) return std::nullopt;
    // Further owners are ignored. A missing part leaves its side of the slash empty: an entry with
    // only a kind of ReplicaSet gives "ReplicaSet/".
    const auto& first = (*owners)[0];
    return json_string(first, {"kind"}).value_or("") + "/" + json_string(first, {"name"}).value_or("");
}

ResourceRow row_frame(const nlohmann::ordered_json& object, ResourceKind kind, std::string_view short_name,
                      bool namespaced) {
    ResourceRow row = row_frame_without_object(object, kind, short_name, namespaced);
    row.object = object;
    return row;
}

ResourceRow row_frame_without_object(const nlohmann::ordered_json& object, ResourceKind kind,
                                     std::string_view short_name, bool namespaced) {
    ResourceRow row;
    row.kind = kind;
    auto name = json_string(object, {"metadata", "name"});
    auto ns = json_string(object, {"metadata", "namespace"});
    row.name = name.value_or("");
    // A kind without namespaces leaves `ns` unset, even when the object names one.
    if (namespaced) row.ns = ns.value_or("default");
    auto age = age_text(read_timestamp(json_string(object, {"metadata", "creationTimestamp"})));
    // Only the text is moved out, so `created` can still be read from `age` on the next line.
    row.age = std::move(age.text);
    row.created = age.created;
    row.labels = sorted_string_map(json_at(object, {"metadata", "labels"}));
    row.annotations = sorted_string_map(json_at(object, {"metadata", "annotations"}));
    if (auto uid = json_string(object, {"metadata", "uid"})) {
        row.id = *uid;
    } else {
        // The id takes the namespace as the object gave it, before the "default" fallback: with
        // the short name "pod", an object named web without uid or namespace gets "pod-_-web"
        // while its `ns` reads "default".
        row.id = std::string(short_name) + "-" + ns.value_or("_") + "-" + name.value_or("_");
    }
    return row;
}

}  // namespace kelmo::kube
