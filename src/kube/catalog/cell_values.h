#pragma once
// Texts of table cells made from JSON values, and the small JSONPath
// evaluator of the program's own printer columns (".spec.replicas",
// ".spec.limits[*].type", ".status.conditions[?(@.type=="Ready")].status").
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::kube {

// null, "" and "<none>" give "—"; arrays join their elements' texts with ", ".
std::string table_cell_text(const nlohmann::ordered_json& value);
// The matches of a path; a form it does not know ends the walk early.
std::vector<nlohmann::ordered_json> jsonpath_values(const nlohmann::ordered_json& value, std::string_view path);
// "—" without a match, else the matches' cell texts joined with ", ".
std::string jsonpath_cell_text(const nlohmann::ordered_json& value, std::string_view path);

}  // namespace kelmo::kube
