/*
 * Builds the tree of objects related to a Kubernetes object and grades its nodes. build_xray_roots
 * filters and sorts the rows of one kind, indexes the snapshot once and passes each row to
 * xray_tree_of_row, which picks the child builder for the kind. A builder starts with the row's
 * own node and appends children found by owner, selector or reference, down to the containers of
 * pods. A parent keeps its own grade whatever its children have, except an ingress with a missing
 * direct child; xray_worst_status combines the grades of a whole tree when asked.
 */
#include "kube/xray/xray_tree.h"
#include "kube/checks/snapshot_index.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "kube/checks/cluster_checks.h"
#include "kube/checks/object_references.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

// The table is indexed by kind_byte, so its order must follow those byte values, and a byte past
// its end reads as "Object". The text is more than display: xray_owner_children passes it as the
// owner kind to look for, so a changed spelling would lose the pods of that kind.
std::string_view xray_kind_label(ResourceKind kind) {
    static constexpr std::array<std::string_view, 26> kLabels{
        "Object",         "Node",         "Namespace",       "Event",
        "Pod",            "Deployment",   "DaemonSet",       "StatefulSet",
        "ReplicaSet",     "Job",          "CronJob",         "Service",
        "Ingress",        "Endpoints",    "NetworkPolicy",   "ConfigMap",
        "Secret",         "HorizontalPodAutoscaler", "PersistentVolumeClaim", "PersistentVolume",
        "StorageClass",   "ServiceAccount", "Role",          "ClusterRole",
        "RoleBinding",    "ClusterRoleBinding"};
    const auto b = kind_byte(kind);
    return b < kLabels.size() ? kLabels[b] : "Object";
}

namespace {

// Counts already on the row win, and the object is read only where the row has none. With neither,
// one replica is wanted and none is ready.
std::pair<std::int64_t, std::int64_t> replica_counts(const ResourceRow& r) {
    const std::int64_t desired = r.desired ? std::int64_t{*r.desired} : int_at(r.object, {"spec", "replicas"}).value_or(1);
    const std::int64_t ready = r.ready ? std::int64_t{*r.ready} : int_at(r.object, {"status", "readyReplicas"}).value_or(0);
    return {desired, ready};
}

// 0 of 3 is an error, 1 of 3 a warning and 3 of 3 healthy. 0 of 0 is healthy too, because nothing
// falls short.
std::uint8_t ratio_grade(std::int64_t ready, std::int64_t desired) {
    if (ready < desired) return ready == 0 ? kXrayError : kXrayWarning;
    return kXrayHealthy;
}

// Sums over all subsets, so subsets with 2 and 3 addresses give 5. Malformed subsets add nothing.
std::size_t endpoint_addresses(const ResourceRow& e) {
    std::size_t n = 0;
    if (const Json* subsets = array_at(e.object, {"subsets"}))
        for (const auto& sub : *subsets)
            if (sub.is_object())
                if (const Json* a = array_at(sub, {"addresses"})) n += a->size();
    return n;
}

// Two absent namespaces are equal, but an absent one differs from an empty string.
bool same_ns(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

}  // namespace

std::pair<std::string, std::uint8_t> xray_node_status(const ResourceRow& row) {
    switch (row.kind) {
        case ResourceKind::Pods: {
            const std::string& w = row.status;
            if (w == "Running") {
                // "Running" alone does not prove health: one unready container or a Ready
                // condition of "False" lowers the pod to a warning. A pod with neither containers
                // nor conditions on its row stays healthy.
                const bool unready =
                    std::any_of(row.containers.begin(), row.containers.end(), [](const auto& c) { return !c.ready; }) ||
                    std::any_of(row.conditions.begin(), row.conditions.end(),
                                [](const auto& c) { return c.type == "Ready" && c.status == "False"; });
                return {w, unready ? kXrayWarning : kXrayHealthy};
            }
            if (w == "Pending" || w == "Terminating" || w == "PodInitializing" || w == "ContainerCreating")
                return {w, kXrayWarning};
            if (w == "Succeeded" || w == "Completed") return {w, kXrayHealthy};
            // Every other word counts as an error, so a reason such as "CrashLoopBackOff" needs no
            // entry of its own.
            return {w, kXrayError};
        }
        case ResourceKind::Deployments:
        case ResourceKind::StatefulSets:
        case ResourceKind::ReplicaSets: {
            const auto [desired, ready] = replica_counts(row);
            return {fmt::format("{}/{}", ready, desired), ratio_grade(ready, desired)};
        }
        case ResourceKind::DaemonSets: {
            const std::int64_t desired = int_at(row.object, {"status", "desiredNumberScheduled"}).value_or(0);
            // A missing ready count is taken as full: 3 desired without numberReady shows "3/3"
            // and healthy, not "0/3" and an error.
            const std::int64_t ready = int_at(row.object, {"status", "numberReady"}).value_or(desired);
            return {fmt::format("{}/{}", ready, desired), ratio_grade(ready, desired)};
        }
        case ResourceKind::Jobs: {
            // One failed pod is enough, even if a later retry succeeded, as the count is not
            // weighed against successes.
            const bool failed = int_at(row.object, {"status", "failed"}).value_or(0) >= 1 ||
                                row.status.find("Fail") != std::string::npos;
            return {row.status, failed ? kXrayError : kXrayHealthy};
        }
        case ResourceKind::Endpoints: {
            const std::size_t n = endpoint_addresses(row);
            if (n == 0) return {"No addresses", kXrayWarning};
            return {fmt::format("{} address{}", n, n == 1 ? "" : "es"), kXrayHealthy};
        }
        case ResourceKind::Pvcs:
            if (row.status == "Lost") return {row.status, kXrayError};
            return {row.status, row.status == "Bound" ? kXrayHealthy : kXrayWarning};
        // Kinds without a health rule keep their status word and stay neutral, the lowest rank in
        // xray_worst_status.
        default: return {row.status, kXrayNeutral};
    }
}

// The pod's live container status is preferred. The row's own record is used only when that status
// has no usable state, and "Unknown" is left when there is neither.
std::pair<std::string, std::uint8_t> xray_container_status(const Json* status, const ContainerInfo* container) {
    if (status && status->is_object()) {
        const std::uint8_t base = bool_at(*status, {"ready"}) == true ? kXrayHealthy : kXrayWarning;
        const Json* state = json_at(*status, {"state"});
        if (state && state->is_object() && !state->empty()) {
            // Kubernetes fills in one member of a container state, whose key names the state, so
            // reading the first is enough.
            const auto first = state->begin();
            const std::string reason(first->is_object() ? text_at(*first, {"reason"}).value_or("") : "");
            const bool has_reason = first->is_object() && text_at(*first, {"reason"}).has_value();
            if (first.key() == "running") return {"Running", base};
            if (first.key() == "terminated") {
                std::string text = has_reason ? reason : "Terminated";
                // Only the reason "Completed" counts as a good end. A terminated container that
                // gives no reason is an error, like one with any other reason.
                const std::uint8_t grade = text == "Completed" ? kXrayHealthy : kXrayError;
                return {std::move(text), grade};
            }
            std::string text = has_reason ? reason : "Waiting";
            // Keys other than running and terminated end up here. The two start-up reasons are
            // expected to pass and only warn; a reason such as "ImagePullBackOff", or none at all,
            // is an error.
            const std::uint8_t grade = text == "PodInitializing" || text == "ContainerCreating" ? kXrayWarning : kXrayError;
            return {std::move(text), grade};
        }
    }
    if (container) {
        const std::string& w = container->state;
        // Readiness outranks the state word, so a ready container is healthy whatever its state
        // says.
        if (container->ready) return {w, kXrayHealthy};
        if (w == "Pending" || w == "ContainerCreating") return {w, kXrayWarning};
        if (w == "Completed") return {w, kXrayHealthy};
        return {w, kXrayError};
    }
    return {"Unknown", kXrayNeutral};
}

XrayNode xray_node_from_row(const ResourceRow& row) {
    XrayNode n;
    n.name = row.name;
    n.ns = row.ns;
    // The target is set nowhere else, so a node that was not made from a row, such as a missing
    // object, opens nothing.
    n.target = row.id;
    n.kind_label = std::string(xray_kind_label(row.kind));
    n.kind = row.kind;
    auto [text, grade] = xray_node_status(row);
    n.detail = std::move(text);
    n.status = grade;
    return n;
}

XrayNode xray_missing_node(ResourceKind kind, std::string_view label, std::string name, std::optional<std::string> ns) {
    XrayNode n;
    n.name = std::move(name);
    n.ns = std::move(ns);
    n.kind_label = std::string(label);
    n.kind = kind;
    n.detail = "Missing";
    n.status = kXrayError;
    n.missing = true;
    return n;
}

XrayNode xray_reference_child(const ClusterSnapshot& s, ResourceKind kind, std::string_view label,
                              const std::string& name, const std::optional<std::string>& ns) {
    return xray_reference_child(SnapshotIndex(s), kind, label, name, ns);
}

// There are three outcomes. A found row gives a full node, and a name absent among loaded rows
// gives a missing one. With no rows of the kind at all, absence proves nothing, so the node is
// neutral: if only ConfigMap "a" is loaded, a reference to "b" is missing, but if none are loaded
// "b" is merely ungraded.
XrayNode xray_reference_child(const SnapshotIndex& s, ResourceKind kind, std::string_view label,
                              const std::string& name, const std::optional<std::string>& ns) {
    if (s.rows(kind).empty()) {
        XrayNode n;
        n.name = name;
        n.ns = ns;
        n.kind_label = std::string(label);
        n.kind = kind;
        n.status = kXrayNeutral;
        return n;
    }
    // Persistent volumes and storage classes have no namespace in Kubernetes, so the lookup is
    // told that they are cluster wide.
    const bool cluster_wide = kind == ResourceKind::Pvs || kind == ResourceKind::StorageClasses;
    if (const ResourceRow* r = s.find(kind, name, ns, cluster_wide)) {
        XrayNode n = xray_node_from_row(*r);
        n.kind_label = std::string(label);
        return n;
    }
    return xray_missing_node(kind, label, name, ns);
}

namespace {

// Container nodes carry no target: clicking them opens nothing.
XrayNode container_node(std::string name, const Json* status, const ContainerInfo* record) {
    XrayNode n;
    n.name = std::move(name);
    n.kind_label = "Container";
    n.kind = ResourceKind::Pods;
    auto [text, grade] = xray_container_status(status, record);
    n.detail = std::move(text);
    n.status = grade;
    return n;
}

// The spec drives the walk, so nodes keep the declared order and a container that has no status
// yet still gets one. Status and row record are joined to it by name, and the first match wins.
std::vector<XrayNode> container_nodes(const ResourceRow& pod) {
    std::vector<XrayNode> out;
    const Json* statuses = array_at(pod.object, {"status", "containerStatuses"});
    if (const Json* specs = array_at(pod.object, {"spec", "containers"})) {
        for (const auto& c : *specs) {
            std::string name(text_at(c, {"name"}).value_or("container"));
            const Json* status = nullptr;
            if (statuses)
                for (const auto& st : *statuses)
                    if (st.is_object() && text_at(st, {"name"}) == name) {
                        status = &st;
                        break;
                    }
            const ContainerInfo* record = nullptr;
            for (const auto& r : pod.containers)
                if (r.name == name) {
                    record = &r;
                    break;
                }
            out.push_back(container_node(std::move(name), status, record));
        }
    }
    // When the object lists no containers, the row's records still give nodes, graded by their own
    // state.
    if (out.empty())
        for (const auto& r : pod.containers) out.push_back(container_node(r.name, nullptr, &r));
    return out;
}

}  // namespace

// Children come in a fixed order: containers, service account, config maps, secrets, then claims.
// All references are looked up in the pod's own namespace, because a pod spec cannot name such
// objects elsewhere.
XrayNode xray_pod_spec_children(const SnapshotIndex& s, const ResourceRow& pod) {
    XrayNode node = xray_node_from_row(pod);
    node.children = container_nodes(pod);
    const PodSpecRefs refs = pod_spec_references(pod.object);
    if (refs.service_account)
        node.children.push_back(
            xray_reference_child(s, ResourceKind::ServiceAccounts, "ServiceAccount", *refs.service_account, pod.ns));
    for (const auto& n : refs.config_maps)
        node.children.push_back(xray_reference_child(s, ResourceKind::ConfigMaps, "ConfigMap", n, pod.ns));
    for (const auto& n : refs.secrets)
        node.children.push_back(xray_reference_child(s, ResourceKind::Secrets, "Secret", n, pod.ns));
    for (const auto& n : refs.claims)
        node.children.push_back(xray_reference_child(s, ResourceKind::Pvcs, "PersistentVolumeClaim", n, pod.ns));
    return node;
}

// Pods are found by namespace, owner kind and owner name together, so a Job and a ReplicaSet that
// share a name do not mix their pods.
XrayNode xray_owner_children(const SnapshotIndex& s, const ResourceRow& owner) {
    XrayNode node = xray_node_from_row(owner);
    for (const ResourceRow* pod : s.owned(ResourceKind::Pods, owner.ns, xray_kind_label(owner.kind), owner.name))
        node.children.push_back(xray_pod_spec_children(s, *pod));
    return node;
}

// The namespace is compared as well, since deployments in different namespaces may share a name.
bool pod_of_deployment(const ResourceRow& deployment, const ResourceRow& pod) {
    return same_ns(pod.ns, deployment.ns) && replica_set_deployment(pod) == deployment.name;
}

// Pods normally hang below the replica sets that own them. Only when the snapshot holds no such
// set are pods attached straight to the deployment.
XrayNode xray_deployment_children(const SnapshotIndex& s, const ResourceRow& deployment) {
    XrayNode node = xray_node_from_row(deployment);
    const auto owned = s.owned(ResourceKind::ReplicaSets, deployment.ns, "Deployment", deployment.name);
    std::vector<const ResourceRow*> sets(owned.begin(), owned.end());
    // Oldest first: the earliest creation time is the largest age; no time is age 0.
    auto created = [](const ResourceRow* r) {
        return r->created == 0 ? std::numeric_limits<std::int64_t>::max() : r->created;
    };
    // A set without a creation time sorts last, and the stable sort keeps the index's order among
    // equal times.
    std::stable_sort(sets.begin(), sets.end(),
                     [&](const ResourceRow* a, const ResourceRow* b) { return created(a) < created(b); });
    if (!sets.empty()) {
        for (const ResourceRow* rs : sets) {
            XrayNode child = xray_owner_children(s, *rs);
            // A row count of 0 is not taken as final: the object's spec is read then, and 0 is
            // used only if that has no count either.
            const std::int64_t desired = rs->desired && *rs->desired != 0 ? std::int64_t{*rs->desired}
                                                                          : int_at(rs->object, {"spec", "replicas"}).value_or(0);
            // Old revisions scaled to zero are left out once their pods are gone. During a rollout
            // a set with 0 desired that still has a pod stays visible.
            if (desired != 0 || !child.children.empty()) node.children.push_back(std::move(child));
        }
        // This returns even if every set was left out, so a deployment scaled to zero may have no
        // children.
        return node;
    }
    for (const ResourceRow* pod : s.deployment_pods(deployment.ns, deployment.name))
        node.children.push_back(xray_pod_spec_children(s, *pod));
    return node;
}

XrayNode xray_cronjob_children(const SnapshotIndex& s, const ResourceRow& cronjob) {
    XrayNode node = xray_node_from_row(cronjob);
    for (const ResourceRow* job : s.owned(ResourceKind::Jobs, cronjob.ns, "CronJob", cronjob.name))
        node.children.push_back(xray_owner_children(s, *job));
    return node;
}

XrayNode xray_service_children(const SnapshotIndex& s, const ResourceRow& service) {
    XrayNode node = xray_node_from_row(service);
    // Kubernetes gives the Endpoints object the name of its service, so the name alone finds it.
    if (const ResourceRow* e = s.find(ResourceKind::Endpoints, service.name, service.ns))
        node.children.push_back(xray_node_from_row(*e));
    const Json* selector = json_at(service.object, {"spec", "selector"});
    // An empty selector must not reach the matching below: a service without a selector picks no
    // pods, whereas an empty set of conditions could fit every pod.
    const bool has_selector = selector && selector->is_object() && !selector->empty();
    if (has_selector)
        for (const ResourceRow* pod : s.in_namespace(ResourceKind::Pods, service.ns))
            if (labels_match_selector(*selector, *pod, s.object_labels(*pod))) {
                XrayNode p = xray_pod_spec_children(s, *pod);
                p.children = keep_container_nodes(std::move(p.children));
                node.children.push_back(std::move(p));
            }
    // The Endpoints child is already in the list, so a check for an empty list would not do; only
    // children of the pod kind count.
    const bool any_pod = std::any_of(node.children.begin(), node.children.end(),
                                     [](const XrayNode& c) { return c.kind == ResourceKind::Pods; });
    // Just the text changes; the grade stays as it was. ExternalName services are exempt because
    // they point to a DNS name and not to pods.
    if (has_selector && !any_pod && service.status != "ExternalName") node.detail = "No pods";
    return node;
}

XrayNode xray_ingress_children(const SnapshotIndex& s, const ResourceRow& ingress) {
    XrayNode node = xray_node_from_row(ingress);
    std::vector<std::string> seen;
    for (auto& name : ingress_backend_services(ingress.object)) {
        // Several paths often lead to the same service; it is shown once, where it was first
        // named.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        const ResourceRow* found = s.find(ResourceKind::Services, name, ingress.ns);
        node.children.push_back(found ? xray_service_children(s, *found)
                                      : xray_missing_node(ResourceKind::Services, "Service", name, ingress.ns));
    }
    if (const Json* tls = array_at(ingress.object, {"spec", "tls"}))
        for (const auto& t : *tls)
            if (t.is_object())
                if (auto secret = text_at(t, {"secretName"}))
                    node.children.push_back(
                        xray_reference_child(s, ResourceKind::Secrets, "Secret", std::string(*secret), ingress.ns));
    // Only direct children count: a missing service or TLS secret marks the ingress as an error,
    // while a missing object further down does not.
    if (std::any_of(node.children.begin(), node.children.end(), [](const XrayNode& c) { return c.missing; }))
        node.status = kXrayError;
    return node;
}

// The overloads from here on index the snapshot anew on each call. For several trees over one
// snapshot, build a single SnapshotIndex and pass that, as build_xray_roots does.
XrayNode xray_pod_spec_children(const ClusterSnapshot& s, const ResourceRow& pod) {
    return xray_pod_spec_children(SnapshotIndex(s), pod);
}
XrayNode xray_owner_children(const ClusterSnapshot& s, const ResourceRow& owner) {
    return xray_owner_children(SnapshotIndex(s), owner);
}
XrayNode xray_deployment_children(const ClusterSnapshot& s, const ResourceRow& deployment) {
    return xray_deployment_children(SnapshotIndex(s), deployment);
}
XrayNode xray_cronjob_children(const ClusterSnapshot& s, const ResourceRow& cronjob) {
    return xray_cronjob_children(SnapshotIndex(s), cronjob);
}
XrayNode xray_service_children(const ClusterSnapshot& s, const ResourceRow& service) {
    return xray_service_children(SnapshotIndex(s), service);
}
XrayNode xray_ingress_children(const ClusterSnapshot& s, const ResourceRow& ingress) {
    return xray_ingress_children(SnapshotIndex(s), ingress);
}

// The kind argument decides, not row.kind, so the two should agree. Kinds without a child builder
// become a single node.
XrayNode xray_tree_of_row(const SnapshotIndex& s, ResourceKind kind, const ResourceRow& row) {
    switch (kind) {
        case ResourceKind::Pods: return xray_pod_spec_children(s, row);
        case ResourceKind::Deployments: return xray_deployment_children(s, row);
        case ResourceKind::DaemonSets:
        case ResourceKind::StatefulSets:
        case ResourceKind::ReplicaSets:
        case ResourceKind::Jobs: return xray_owner_children(s, row);
        case ResourceKind::CronJobs: return xray_cronjob_children(s, row);
        case ResourceKind::Services: return xray_service_children(s, row);
        case ResourceKind::Ingresses: return xray_ingress_children(s, row);
        default: return xray_node_from_row(row);
    }
}

std::vector<XrayNode> build_xray_roots(const ClusterSnapshot& s, ResourceKind kind, const std::optional<std::string>& ns) {
    std::vector<const ResourceRow*> rows;
    for (const auto& r : s.rows(kind))
        if (!ns || r.ns == ns) rows.push_back(&r);
    std::stable_sort(rows.begin(), rows.end(), [](const ResourceRow* a, const ResourceRow* b) {
        // Rows without a namespace come first, then namespaces in order, then names within each:
        // "z" in "app" precedes "a" in "shop".
        if (a->ns != b->ns) return !a->ns || (b->ns && *a->ns < *b->ns);
        return a->name < b->name;
    });
    const SnapshotIndex index(s);
    std::vector<XrayNode> roots;
    roots.reserve(rows.size());
    for (const ResourceRow* r : rows) roots.push_back(xray_tree_of_row(index, kind, *r));
    return roots;
}

// The node itself counts, so a leaf is 1 and a pod with two containers and one secret is 4.
std::uint64_t xray_node_count(const XrayNode& node) {
    std::uint64_t n = 1;
    for (const auto& c : node.children) n += xray_node_count(c);
    return n;
}

namespace {
// Ranking by severity keeps comparisons independent of the numeric values of the grade constants;
// an unknown grade ranks with neutral.
int grade_rank(std::uint8_t g) { return g == kXrayNeutral ? 0 : g == kXrayHealthy ? 1 : g == kXrayWarning ? 2 : g == kXrayError ? 3 : 0; }
}  // namespace

// Takes the most severe grade of the node and all its descendants. A healthy deployment with one
// failing container yields an error, and a neutral node gives way to a healthy child.
std::uint8_t xray_worst_status(const XrayNode& node) {
    std::uint8_t worst = node.status;
    for (const auto& c : node.children) {
        const std::uint8_t w = xray_worst_status(c);
        if (grade_rank(w) > grade_rank(worst)) worst = w;
    }
    return worst;
}

}  // namespace kelmo::kube
