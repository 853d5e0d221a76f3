#pragma once
// The agent's get and delete of objects of a resolved type.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/task.h"
#include "kube/agent_ops/api_discovery.h"
#include "kube/agent_ops/op_error.h"

namespace kelmo::kube {

class KubeClient;

// What an operation answers with: the text the agent prints and the value of --json.
struct OpReply {
    std::string text;
    nlohmann::ordered_json data;
    // The data already written as compact JSON (a long listing's); when not
    // empty it stands for `data`.
    std::string data_json{};
};

// The forms of a get, in the order of the agent protocol's output words.
enum class AgentOutput : std::uint8_t { Table, Wide, Json, Yaml, Name };

struct AgentGetRequest {
    std::string context{};
    std::string kind{};
    std::string ns{};
    std::optional<std::string> name{};
    std::optional<std::string> selector{};
    bool all_namespaces = false;
    bool show_secrets = false;
    AgentOutput output = AgentOutput::Table;
};

core::Task<OpResult<OpReply>> agent_get(std::shared_ptr<KubeClient> client, AgentGetRequest request);
core::Task<OpResult<OpReply>> agent_delete(std::shared_ptr<KubeClient> client, std::string context, std::string kind,
                                           std::string ns, std::string name);

}  // namespace kelmo::kube
