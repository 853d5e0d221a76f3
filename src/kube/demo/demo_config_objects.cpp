/*
 * Builds ConfigMap and Secret objects in the Kubernetes API shape and has demo_object_metadata
 * turn each into a row. The entries are kept twice, in the object's data and in the row's own data
 * list, so both have to be filled from the same keys.
 */
#include "kube/demo/demo_config_objects.h"

#include "kube/demo/demo_rows.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kPlaceholder = "redacted";
// A Secret object's data holds its values in base64, while the row carries them as plain text;
// this and the constant above therefore change together.
constexpr const char* kPlaceholderBase64 = "cmVkYWN0ZWQ=";

}  // namespace

ResourceRow demo_config_map_objects(const std::string& name, const std::string& ns, const TextPairs& entries, double age_days) {
    // Starts as an object so that an empty list of entries gives {} and not null.
    Json data = Json::object();
    for (const auto& [key, value] : entries) data[key] = value;
    Json object = {{"apiVersion", "v1"},
                   {"kind", "ConfigMap"},
                   {"metadata", {{"name", name}, {"namespace", ns}}},
                   {"data", std::move(data)}};
    ResourceRow row = demo_object_metadata(ResourceKind::ConfigMaps, std::move(object), "Active", age_days,
                                           {std::to_string(entries.size()) + " keys", "AGE"});
    row.data = entries;
    return row;
}

ResourceRow demo_secret_objects(const std::string& name, const std::string& ns, const std::string& type,
                                const std::vector<std::string>& keys, double age_days) {
    Json data = Json::object();
    TextPairs entries;
    for (const auto& key : keys) {
        data[key] = kPlaceholderBase64;
        entries.emplace_back(key, kPlaceholder);
    }
    Json object = {{"apiVersion", "v1"},
                   {"kind", "Secret"},
                   {"type", type},
                   {"metadata", {{"name", name}, {"namespace", ns}}},
                   {"data", std::move(data)}};
    ResourceRow row = demo_object_metadata(ResourceKind::Secrets, std::move(object), type, age_days,
                                           {type, std::to_string(keys.size()), "AGE"});
    row.data = std::move(entries);
    return row;
}

}  // namespace kelmo::kube::demo
