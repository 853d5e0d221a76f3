#pragma once
// The values of a release's newest revision as the Release tab shows them:
// what the user supplied, or the chart's defaults with those laid over them.
#include <nlohmann/json.hpp>
#include <string>

namespace kelmo::app {

// The record's "config"; an empty object when it is absent or null.
nlohmann::ordered_json helm_user_values(const nlohmann::ordered_json& record);
// "/chart/values" with the user's values merged over them.
nlohmann::ordered_json helm_merged_values(const nlohmann::ordered_json& record);
// Objects merge key by key (base keys first, in order); a null in the
// override removes the base's key; anything else in the override wins whole.
nlohmann::ordered_json merge_helm_values(const nlohmann::ordered_json& override_value,
                                         const nlohmann::ordered_json& base);
// Block YAML; "{}\n" for null or an empty object.
std::string values_to_yaml(const nlohmann::ordered_json& value);

}  // namespace kelmo::app
