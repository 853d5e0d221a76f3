#pragma once
// The agent's "kube describe": identity, labels, annotations, age, owner, the
// pod summary or a Secret's sizes, the object's sections in YAML and its events.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/task.h"
#include "kube/agent_ops/agent_get.h"
#include "kube/agent_ops/op_error.h"

namespace kelmo::kube {

class KubeClient;

// The label filled out to 14 characters, the value and "\n".
std::string label_line(const std::string& label, const std::string& value);
std::string pod_summary(const nlohmann::ordered_json& pod);
std::string describe_map_block(const std::string& heading, const nlohmann::ordered_json* map);

core::Task<OpResult<OpReply>> agent_describe(std::shared_ptr<KubeClient> client, std::string context, std::string kind,
                                             std::string ns, std::string name);

}  // namespace kelmo::kube
