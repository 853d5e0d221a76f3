#pragma once
// The per-kind sections of describe texts (the Events section follows in describe_object).
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kube/cluster_snapshot.h"
#include "kube/describe/describe_text.h"

namespace kelmo::kube {


void describe_pod(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);

void describe_deployment(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);
// Daemon sets, stateful sets and replica sets.
void describe_replicated_set(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object, const ClusterSnapshot& snapshot);
struct WorkloadPodCounts {
    std::uint64_t running = 0, waiting = 0, succeeded = 0, failed = 0;
};
// The snapshot's pods owned (by owner name, or its stem before the last "-") by the row.
WorkloadPodCounts workload_pod_counts(const ResourceRow& row, const ClusterSnapshot& snapshot);

void describe_job(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);
void describe_cron_job(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);
void describe_autoscaler(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);

void describe_node(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object, const ClusterSnapshot& snapshot);
void describe_namespace(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);
// Namespace, Name, CPU Requests, CPU Limits, Memory Requests, Memory Limits, Age of each pod that
// pod_runs_on_node accepts (placed on the node by full or short name, not finished), in list order.
std::vector<std::vector<std::string>> non_terminated_pod_rows(const ResourceRow& node, const std::vector<ResourceRow>& pods);
std::vector<std::vector<std::string>> node_pod_rows(const ResourceRow& node, const ClusterSnapshot& snapshot);

void describe_service(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object, const ClusterSnapshot& snapshot);
void describe_ingress(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);
std::vector<std::string> load_balancer_texts(const nlohmann::ordered_json* value);
// "ip:first port" (or the ip alone) of every address of every subset, in order.
std::vector<std::string> endpoint_address_texts(const nlohmann::ordered_json& subsets);
std::vector<std::string> endpoint_addresses(const nlohmann::ordered_json& endpoints);
std::vector<std::vector<std::string>> ingress_rule_rows(const ResourceRow& row, const nlohmann::ordered_json& object);

void describe_volume_claim(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);
void describe_persistent_volume(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);
void describe_config_map(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);
void describe_secret(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);

void describe_service_account(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);
void describe_role(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);
void describe_role_binding(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);
void describe_event(DescribeLines& lines, const ResourceRow& row, const nlohmann::ordered_json& object);
void describe_helm_release(DescribeLines& lines, const ResourceRow& row);
std::vector<std::vector<std::string>> policy_rule_rows(const nlohmann::ordered_json& object);

}  // namespace kelmo::kube
