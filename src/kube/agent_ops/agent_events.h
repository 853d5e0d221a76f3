#pragma once
// The agent's "kube events": Event objects oldest first, as a text table.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/task.h"
#include "kube/agent_ops/agent_get.h"
#include "kube/agent_ops/op_error.h"

namespace kelmo::kube {

class KubeClient;

// "45s", "3m", "5h", "9d"; "<unknown>" for a time that is missing or unreadable.
std::string age_text(const std::optional<std::string>& timestamp);

std::optional<std::string> event_time_key(const nlohmann::ordered_json& event);
// Namespace absent: all namespaces. Sorted by time key, without managedFields.
core::Task<OpResult<std::vector<nlohmann::ordered_json>>> list_agent_events(std::shared_ptr<KubeClient> client,
                                                                            std::optional<std::string> ns,
                                                                            std::optional<std::string> field_selector);
void sort_events(std::vector<nlohmann::ordered_json>& events);
std::string render_events_table(const std::vector<nlohmann::ordered_json>& events, bool all_namespaces);

core::Task<OpResult<OpReply>> agent_events(std::shared_ptr<KubeClient> client, std::string context, std::string ns,
                                           bool all_namespaces, std::optional<std::string> for_object);

}  // namespace kelmo::kube
