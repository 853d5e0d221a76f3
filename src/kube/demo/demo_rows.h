#pragma once
// Row builders of the demo cluster: each turns a few fixed facts into a
// finished row with its cells and a small synthetic object.
#include <cstdint>
#include <string>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube::demo {

// The facts of one demo node, as its row shows them: memory as "32 GiB".
struct DemoNode {
    std::string name;
    std::string roles;  // comma-separated, as the roles cell shows them
    std::string cpu;    // whole CPUs, "8"
    std::string memory;
    std::string age;
};

ResourceRow demo_node_row(const DemoNode& node, std::int64_t created);

// One Active namespace row per name, in order: the one at position i is
// 42 - 3i days old.
std::vector<ResourceRow> demo_namespace_rows(const std::vector<std::string>& names, std::int64_t now_unix);
ResourceRow demo_pod_row(const std::string& name, const std::string& ns, const std::string& ready, std::int32_t restarts,
                         const std::string& node, const std::string& pod_ip, const std::string& status,
                         const std::string& age, const std::string& image, std::int64_t created);
ResourceRow demo_statefulset_row(const std::string& name, const std::string& ns, std::int32_t desired, std::int32_t ready,
                                 const std::string& service, const std::string& age, std::int64_t created);
ResourceRow demo_helm_release_row(const std::string& name, const std::string& ns, const std::string& chart,
                                  const std::string& app_version, const std::string& revision, const std::string& age,
                                  std::int64_t created);
ResourceRow demo_crd_row(const std::string& name, const std::string& group, const std::string& kind,
                         const std::string& plural, const std::string& age, std::int64_t created);
ResourceRow demo_deployment_row(const std::string& name, const std::string& ns, std::int32_t desired, std::int32_t ready,
                                const std::string& strategy, const std::string& age, const std::string& image,
                                std::int64_t created);
ResourceRow demo_service_row(const std::string& name, const std::string& ns, const std::string& type,
                             const std::string& cluster_ip, const std::string& external, const std::string& ports,
                             const std::string& age, std::int64_t created);
ResourceRow demo_event_row(const std::string& ns, const std::string& reason, const std::string& object, std::uint32_t count,
                           const std::string& type, const std::string& age, const std::string& message,
                           std::int64_t created);
ResourceRow demo_ingress_row(std::int64_t now);
ResourceRow demo_config_map_row(std::int64_t now);
ResourceRow demo_secret_row(std::int64_t now);

// Stamps creationTimestamp and uid into the object and wraps it into a row;
// a last cell "AGE" becomes the age text.
ResourceRow demo_object_metadata(ResourceKind kind, nlohmann::ordered_json object, const std::string& status, double age_days,
                                 std::vector<std::string> cells);

// "a / b / c%": the three percentages with no decimals.
std::string demo_usage_text(float cpu, float memory, float storage);

}  // namespace kelmo::kube::demo
