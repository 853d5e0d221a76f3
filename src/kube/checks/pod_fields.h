#pragma once
// The members of a pod, or of a pod template, that the checks and the
// reference readers look at. Each object on the way is read in one pass
// over its members, and a pass over many pods reads each pod once for all
// the checks. Pointers into the object; values of the wrong JSON type are
// left out as if absent.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube {

struct ContainerFields {
    std::optional<std::string_view> name;
    std::optional<std::string_view> image;
    const nlohmann::ordered_json* security_context = nullptr;  // an object
    const nlohmann::ordered_json* resources = nullptr;         // an object
    const nlohmann::ordered_json* env_from = nullptr;          // an array
    const nlohmann::ordered_json* env = nullptr;               // an array
    bool liveness_probe = false;                                // the member is there, whatever its value
    bool readiness_probe = false;
};

struct PodFields {
    bool has_spec = false;  // "spec" is an object
    const nlohmann::ordered_json* volumes = nullptr;             // arrays
    const nlohmann::ordered_json* image_pull_secrets = nullptr;
    const nlohmann::ordered_json* security_context = nullptr;    // an object
    std::optional<std::string_view> service_account_name;
    std::optional<std::string_view> service_account;
    // Every entry of each list, in order (one that is not an object reads
    // as a container with no members).
    std::vector<ContainerFields> containers, init_containers, ephemeral_containers;
    const nlohmann::ordered_json* container_statuses = nullptr;  // status.containerStatuses, an array
};

PodFields read_pod_fields(const nlohmann::ordered_json& object);

struct Finding;
// `check_pod` over the pod's fields already read.
void check_pod(const ResourceRow& pod, const PodFields& fields, std::vector<Finding>& out);

}  // namespace kelmo::kube
