#pragma once
// Rows of plain texts for text tables: the events table of the console's
// events command and the Conditions section a describe text falls back to.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube {

using TextRow = std::vector<std::string>;

// The first string of lastTimestamp, eventTime, firstTimestamp and metadata.creationTimestamp.
std::optional<std::string> event_time_text(const nlohmann::ordered_json& event);
// "45s", "3m", "5h", "12d" since an RFC 3339 time (the future counts as 0); "<unknown>" without a readable one.
std::string short_age_text(const std::optional<std::string>& time,
                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// One row per event of the array: [NAMESPACE,] LAST SEEN, TYPE, REASON, OBJECT, MESSAGE.
void event_row_fields(const nlohmann::ordered_json& events, bool all_namespaces, std::vector<TextRow>& out,
                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// Type, status and reason of every condition record.
void condition_table_rows(const std::vector<ConditionInfo>& conditions, std::vector<TextRow>& out);

}  // namespace kelmo::kube
