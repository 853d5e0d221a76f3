/*
 * Works out the values of a release record and prints them as YAML. The user's values and the
 * chart's defaults are read from the record, then merged recursively with the user's side winning.
 */
#include "app/kc/helm/helm_values.h"

#include "core/yaml.h"

namespace kelmo::app {

using Json = nlohmann::ordered_json;

Json helm_user_values(const Json& record) {
    if (record.is_object())
        if (auto it = record.find("config"); it != record.end() && !it->is_null()) return *it;
    return Json::object();
}

Json helm_merged_values(const Json& record) {
    Json base;
    // Without chart values the base stays null, and the merge returns the user's values whole.
    if (record.is_object())
        if (auto chart = record.find("chart"); chart != record.end() && chart->is_object())
            if (auto values = chart->find("values"); values != chart->end()) base = *values;
    return merge_helm_values(helm_user_values(record), base);
}

Json merge_helm_values(const Json& override_value, const Json& base) {
    // Reached only for a null passed in from outside, since the recursion below skips null
    // overrides.
    if (override_value.is_null()) return base;
    if (!override_value.is_object() || !base.is_object()) return override_value;
    // Base {a:1, b:{c:2, d:3}} under {a:null, b:{c:5}, e:6} gives {b:{c:5, d:3}, e:6}.
    Json out = Json::object();
    for (auto it = base.begin(); it != base.end(); ++it) {
        auto over = override_value.find(it.key());
        if (over == override_value.end())
            out[it.key()] = it.value();
        else if (!over->is_null())
            out[it.key()] = merge_helm_values(*over, it.value());
    }
    for (auto it = override_value.begin(); it != override_value.end(); ++it)
        if (!base.contains(it.key())) out[it.key()] = it.value();
    return out;
}

std::string values_to_yaml(const Json& value) {
    if (value.is_null() || (value.is_object() && value.empty())) return "{}\n";
    std::string text = core::to_yaml(value);
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

}  // namespace kelmo::app
