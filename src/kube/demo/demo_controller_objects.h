#pragma once
// Builders of the demo cluster's ReplicaSets, DaemonSets and autoscalers: one
// finished object and its row per call.
#include <cstdint>
#include <string>

#include "kube/resource_row.h"

namespace kelmo::kube::demo {

// A ReplicaSet owned by the Deployment named after the app.
ResourceRow demo_replica_set_objects(const std::string& name, const std::string& ns, const std::string& app,
                                     const std::string& image, std::uint32_t replicas, std::uint32_t ready, double age_days);
// A DaemonSet scheduled on every one of the demo cluster's four nodes.
ResourceRow demo_daemon_set_objects(const std::string& name, const std::string& ns, const std::string& service_account,
                                    const std::string& image, double age_days);
// An autoscaler in "production" scaling the Deployment of the same name.
ResourceRow demo_autoscaler_objects(const std::string& name, std::uint32_t max_replicas, std::uint32_t current,
                                    std::uint32_t cpu_percent, double age_days);

}  // namespace kelmo::kube::demo
