#pragma once
// The pod side of the demo cluster's workloads, and the uniform pod template
// every demo workload object carries.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube::demo {

struct WorkloadTemplate {
    nlohmann::ordered_json volumes = nlohmann::ordered_json::array();
    nlohmann::ordered_json security_context;  // null when none
    std::string pod_prefix;
    std::string app;
    std::string owner_kind;
    std::string owner_name;
    std::string service_account;
    std::optional<std::string> init_image;
    bool probes = false;
};

std::vector<WorkloadTemplate> demo_workload_objects();
nlohmann::ordered_json demo_pod_template(const std::string& app, const std::string& service_account, const std::string& image,
                                         nlohmann::ordered_json volumes);
nlohmann::ordered_json demo_owner_references(const std::string& kind, const std::string& name, const std::string& api_version);

nlohmann::ordered_json demo_volume_mounts(const nlohmann::ordered_json& volumes);
nlohmann::ordered_json demo_container_specs(const std::vector<ContainerInfo>& containers, const nlohmann::ordered_json& mounts,
                                            const WorkloadTemplate& workload);
nlohmann::ordered_json demo_container_statuses(const std::vector<ContainerInfo>& containers);
nlohmann::ordered_json demo_condition_objects(const std::vector<ConditionInfo>& conditions);

}  // namespace kelmo::kube::demo
