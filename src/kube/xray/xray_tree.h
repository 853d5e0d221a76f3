#pragma once
// The X-ray relation trees of one snapshot: a workload over its pods, a pod
// over its containers and what it references, a service over its endpoints
// and pods, an ingress over its services and TLS secrets. Lookups scan the
// snapshot's rows; nothing is fetched and nothing fails.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kube/cluster_snapshot.h"
#include "kube/xray_node.h"

namespace kelmo::kube {

class SnapshotIndex;

// Grades: 0 healthy, 1 warning, 2 failing, 3 neutral.
inline constexpr std::uint8_t kXrayHealthy = 0, kXrayWarning = 1, kXrayError = 2, kXrayNeutral = 3;

// The word of a kind ("Deployment", ...; "Object" for kinds without one).
std::string_view xray_kind_label(ResourceKind kind);
// Status text and grade of a row by its kind.
std::pair<std::string, std::uint8_t> xray_node_status(const ResourceRow& row);
// Of one container: its status entry (a JSON object) or else its row record.
std::pair<std::string, std::uint8_t> xray_container_status(const nlohmann::ordered_json* status,
                                                           const ContainerInfo* container);
XrayNode xray_node_from_row(const ResourceRow& row);
XrayNode xray_missing_node(ResourceKind kind, std::string_view label, std::string name, std::optional<std::string> ns);
// The named object when found; missing when the kind has rows but not this
// one; a neutral placeholder when the snapshot has no row of the kind.
XrayNode xray_reference_child(const ClusterSnapshot& s, ResourceKind kind, std::string_view label,
                              const std::string& name, const std::optional<std::string>& ns);

XrayNode xray_reference_child(const SnapshotIndex& s, ResourceKind kind, std::string_view label,
                              const std::string& name, const std::optional<std::string>& ns);

// The snapshot forms build an index for the one tree; trees of many rows
// share one index.
XrayNode xray_pod_spec_children(const ClusterSnapshot& s, const ResourceRow& pod);
XrayNode xray_owner_children(const ClusterSnapshot& s, const ResourceRow& owner);
XrayNode xray_deployment_children(const ClusterSnapshot& s, const ResourceRow& deployment);
XrayNode xray_cronjob_children(const ClusterSnapshot& s, const ResourceRow& cronjob);
XrayNode xray_service_children(const ClusterSnapshot& s, const ResourceRow& service);
XrayNode xray_ingress_children(const ClusterSnapshot& s, const ResourceRow& ingress);
XrayNode xray_pod_spec_children(const SnapshotIndex& s, const ResourceRow& pod);
XrayNode xray_owner_children(const SnapshotIndex& s, const ResourceRow& owner);
XrayNode xray_deployment_children(const SnapshotIndex& s, const ResourceRow& deployment);
XrayNode xray_cronjob_children(const SnapshotIndex& s, const ResourceRow& cronjob);
XrayNode xray_service_children(const SnapshotIndex& s, const ResourceRow& service);
XrayNode xray_ingress_children(const SnapshotIndex& s, const ResourceRow& ingress);
// The row's tree by its kind's builder (a bare node for kinds without one).
XrayNode xray_tree_of_row(const SnapshotIndex& s, ResourceKind kind, const ResourceRow& row);

// The rows of `kind` (of one namespace when given) by namespace then name,
// each made a tree by its kind's builder.
std::vector<XrayNode> build_xray_roots(const ClusterSnapshot& s, ResourceKind kind, const std::optional<std::string>& ns);

// The node and every descendant.
std::uint64_t xray_node_count(const XrayNode& node);
// The highest-ranked grade in the subtree (neutral < healthy < warning < failing); the first found wins ties.
std::uint8_t xray_worst_status(const XrayNode& node);

// The pod's owner is a ReplicaSet named after the deployment and one more part.
bool pod_of_deployment(const ResourceRow& deployment, const ResourceRow& pod);

}  // namespace kelmo::kube
