#pragma once
// Total readers of untyped Kubernetes JSON shared by resource rows, server
// tables and agent replies: a missing or mistyped member gives a default,
// never an error.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube {

struct ResourceTableColumn;

// One "/status/conditions" entry; texts that are not strings are empty.
ConditionInfo condition_fields(const nlohmann::ordered_json& condition);
// An Argo CD condition: they carry no status, so it always reads "True".
ConditionInfo argo_condition_fields(const nlohmann::ordered_json& condition);
// One "columnDefinitions" entry of a meta.k8s.io Table reply.
ResourceTableColumn column_definition_fields(const nlohmann::ordered_json& definition);
// Its "priority" as a signed 64-bit integer; 0 when absent, not an integer or out of range.
std::int64_t column_definition_priority(const nlohmann::ordered_json& definition);
// The texts of one Table row at the chosen cell positions, led by the row's
// namespace when asked; absent, null and empty-array cells read "<none>".
std::vector<std::string> table_row_cells(const nlohmann::ordered_json& row, bool with_namespace,
                                         const std::vector<std::size_t>& positions);
// The string at metadata.<key>; none when any step is missing or not a string.
std::optional<std::string> metadata_text(const nlohmann::ordered_json& object, std::string_view key);
// "Kind/name in namespace", or "Kind/name" for a cluster-scoped object; "?" stands for a missing kind or name.
std::string object_ref_text(const nlohmann::ordered_json& object);
// Every string of the "events" arrays of a release's hooks, in order, repeats kept.
std::vector<std::string> hook_event_names(const nlohmann::ordered_json& hooks);

}  // namespace kelmo::kube
