#pragma once
// The pod side of the demo cluster's workloads, and the uniform pod template
// every demo workload object carries.
#include <nlohmann/json.hpp>
#include <cstdint>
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
    std::int64_t gpus = 0;  // GPUs the app container asks for
};

std::vector<WorkloadTemplate> demo_workload_objects();

// The containers of every demo pod: the app container, named after the
// pod's app, and the envoy sidecar.
std::vector<ContainerInfo> demo_pod_containers(const std::string& app, const std::string& image, const std::string& state,
                                               std::int32_t restarts, bool ready);
// The app name of a demo pod, its app container's name: the pod name up to
// its first "-".
std::string demo_pod_app_name(const std::string& pod);
// The init container that waits for the PostgreSQL Service.
nlohmann::ordered_json demo_init_containers(const std::string& image);
nlohmann::ordered_json demo_pod_template(const std::string& app, const std::string& service_account, const std::string& image,
                                         nlohmann::ordered_json volumes);
nlohmann::ordered_json demo_owner_references(const std::string& kind, const std::string& name, const std::string& api_version);

// A StatefulSet pod's volumes: each claim takes the pod's ordinal, the part
// of its name after the last "-", in place of its own last part.
nlohmann::ordered_json demo_replica_claims(nlohmann::ordered_json volumes, const std::string& pod);
nlohmann::ordered_json demo_volume_mounts(const nlohmann::ordered_json& volumes);
nlohmann::ordered_json demo_container_specs(const std::vector<ContainerInfo>& containers, const nlohmann::ordered_json& mounts,
                                            const WorkloadTemplate& workload);
nlohmann::ordered_json demo_container_statuses(const std::vector<ContainerInfo>& containers);
nlohmann::ordered_json demo_condition_objects(const std::vector<ConditionInfo>& conditions);

}  // namespace kelmo::kube::demo
