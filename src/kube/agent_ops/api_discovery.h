#pragma once
// An agent's kind text resolved against the cluster's own API discovery,
// with one process-wide cache of each context's discovery for 300 seconds.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/task.h"
#include "kube/agent_ops/op_error.h"

namespace kelmo::kube {

class KubeClient;

struct ApiResourceInfo {
    std::string group;  // empty: the core group
    std::string version;
    std::string kind;
    std::string plural;
    std::string singular;
    std::vector<std::string> short_names;
    std::vector<std::string> verbs;
    bool namespaced = false;
    bool scalable = false;
    bool operator==(const ApiResourceInfo&) const = default;
};

using Discovery = std::shared_ptr<const std::vector<ApiResourceInfo>>;

int agent_api_group_rank(std::string_view group);
std::vector<ApiResourceInfo> resource_types_from_list(const std::string& group, const std::string& version,
                                                      const nlohmann::ordered_json& list);
bool resource_type_matches(const ApiResourceInfo& type, std::string_view lowered_name);
std::optional<ApiResourceInfo> find_resource_type(const std::vector<ApiResourceInfo>& types, std::string_view text);
// The stable order of every discovery result: core, apps, batch, ... other groups.
void sort_by_group_rank(std::vector<ApiResourceInfo>& types);

OpError missing_resource_type_error(std::string_view kind_text);

core::Task<OpResult<Discovery>> discover_api_resources(std::shared_ptr<KubeClient> client, std::string context,
                                                       bool refresh);
// The type a kind text names from what is known without asking the cluster:
// the context's cached discovery while it is fresh, else Kubernetes' own
// built-in types; none when neither knows it.
std::optional<ApiResourceInfo> known_resource_type(const std::string& context, std::string_view kind_text);

core::Task<OpResult<ApiResourceInfo>> resolve_resource_type(std::shared_ptr<KubeClient> client, std::string context,
                                                            std::string kind_text);

}  // namespace kelmo::kube
