/*
 * Turns one Kubernetes object into one table row, with a builder for each kind. A builder takes
 * its row from row_frame, reads spec and status fields with a fallback for what is absent, and
 * derives a status word, a summary and the cells from them. The cells are positional and end with
 * the age that row_frame supplied. Since cells copy the status, containers and counts as they
 * stand, those have to be worked out first.
 */
#include "kube/workload_rows.h"

#include <algorithm>

#include "core/utf8.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using Path = std::initializer_list<std::string_view>;

std::int32_t i32(const Json& v, Path path, std::int32_t fallback) {
    return std::int32_t(json_int(v, path).value_or(fallback));
}

// A missing path and a value that is no array both count as 0, so callers need no check of their
// own.
size_t array_size(const Json& v, Path path) {
    const Json* a = json_at(v, path);
    return a && a->is_array() ? a->size() : 0;
}

std::string ratio(std::int32_t ready, std::int32_t desired) { return std::to_string(ready) + "/" + std::to_string(desired); }


// Serves both binding kinds, which differ only in kind, short name and scope. The role reads as
// kind/name, for example "ClusterRole/view"; a missing half is left empty but the slash stays.
ResourceRow binding_row(const Json& o, ResourceKind kind, std::string_view short_name, bool namespaced) {
    ResourceRow row = row_frame(o, kind, short_name, namespaced);
    row.status = "Active";
    std::string ref = json_string(o, {"roleRef", "kind"}).value_or("") + "/" + json_string(o, {"roleRef", "name"}).value_or("");
    row.summary = ref;
    row.cells = {ref, std::to_string(array_size(o, {"subjects"})), row.age};
    return row;
}

}  // namespace

// Gives one entry per list element in list order, even when its name or image is missing. The
// state and readiness are not set here, because a template has none; the deployment builder fills
// them in afterwards.
std::vector<ContainerInfo> template_containers(const Json* pod_spec) {
    std::vector<ContainerInfo> out;
    const Json* list = pod_spec ? json_at(*pod_spec, {"containers"}) : nullptr;
    if (!list || !list->is_array()) return out;
    for (const auto& c : *list) {
        ContainerInfo info;
        info.name = json_string(c, {"name"}).value_or("");
        info.image = json_string(c, {"image"}).value_or("");
        out.push_back(std::move(info));
    }
    return out;
}

ResourceRow build_deployment_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::Deployments, "deploy", true);
    const bool has_spec = json_at(o, {"spec"}) != nullptr;
    // Kubernetes runs one replica when the field is left out, hence the fallback of 1. An explicit
    // 0 is kept and means scaled down.
    std::int32_t desired = has_spec ? i32(o, {"spec", "replicas"}, 1) : 1;
    std::int32_t ready = i32(o, {"status", "readyReplicas"}, 0);
    std::int32_t updated = i32(o, {"status", "updatedReplicas"}, 0);
    std::int32_t available = i32(o, {"status", "availableReplicas"}, 0);
    // Zero desired has to be tested first, since 0 ready of 0 would also pass ready >= desired.
    // With 3 desired, 3 ready gives "Available", 0 gives "Degraded" and 1 or 2 give "Progressing".
    row.status = desired == 0 ? "Scaled 0" : ready >= desired ? "Available" : ready == 0 ? "Degraded" : "Progressing";
    std::string strategy = json_string(o, {"spec", "strategy", "type"}).value_or("RollingUpdate");
    row.containers = template_containers(json_at(o, {"spec", "template", "spec"}));
    // These containers come from the template, not from running pods, so each one takes on the
    // state of the whole deployment.
    for (auto& info : row.containers) {
        info.state = row.status;
        info.ready = ready >= desired;
    }
    row.conditions = status_conditions(o);
    row.summary = row.containers.empty() ? std::string() : row.containers[0].image;
    row.desired = desired;
    row.ready = ready;
    row.cells = {ratio(ready, desired), std::to_string(updated), std::to_string(available), strategy, row.status, row.age};
    return row;
}

ResourceRow build_replicaset_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::ReplicaSets, "rs", true);
    // Unlike the deployment and stateful set builders, a missing count here is 0, so such a set
    // shows as "Inactive".
    std::int32_t desired = i32(o, {"spec", "replicas"}, 0);
    std::int32_t ready = i32(o, {"status", "readyReplicas"}, 0);
    std::int32_t current = i32(o, {"status", "replicas"}, 0);
    row.status = desired == 0 ? "Inactive" : ready < desired ? "Scaling" : "Ready";
    row.owner = first_owner_reference(o);
    row.summary = ratio(ready, desired);
    row.desired = desired;
    row.ready = ready;
    row.cells = {std::to_string(desired), std::to_string(current), std::to_string(ready), row.status, row.age};
    return row;
}

ResourceRow build_statefulset_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::StatefulSets, "sts", true);
    const bool has_spec = json_at(o, {"spec"}) != nullptr;
    std::int32_t desired = has_spec ? i32(o, {"spec", "replicas"}, 1) : 1;
    std::int32_t ready = i32(o, {"status", "readyReplicas"}, 0);
    // There is no separate word for a set scaled to zero: 0 ready of 0 desired is "Ready".
    row.status = ready < desired ? "Progressing" : "Ready";
    row.containers = template_containers(json_at(o, {"spec", "template", "spec"}));
    // The placeholder appears only when the whole spec is absent; a spec without a service name
    // gives an empty cell.
    std::string service = has_spec ? json_string(o, {"spec", "serviceName"}).value_or("") : std::string(kMissing);
    row.summary = service;
    row.desired = desired;
    row.ready = ready;
    row.cells = {ratio(ready, desired), service, row.status, row.age};
    return row;
}

ResourceRow build_daemonset_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::DaemonSets, "ds", true);
    // A daemon set has no replica field, so the wanted number is the count of nodes that should
    // run its pod, taken from status.
    std::int32_t desired = i32(o, {"status", "desiredNumberScheduled"}, 0);
    std::int32_t current = i32(o, {"status", "currentNumberScheduled"}, 0);
    std::int32_t ready = i32(o, {"status", "numberReady"}, 0);
    row.status = ready < desired ? "Progressing" : "Ready";
    row.containers = template_containers(json_at(o, {"spec", "template", "spec"}));
    row.summary = ratio(ready, desired) + " nodes";
    row.desired = desired;
    row.ready = ready;
    row.cells = {std::to_string(desired), std::to_string(current), std::to_string(ready), row.status, row.age};
    return row;
}

ResourceRow build_configmap_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::ConfigMaps, "cm", true);
    row.status = "Active";
    row.data = sorted_string_map(json_at(o, {"data"}));
    // The count is the size of the map just built from data; binaryData is not looked at.
    row.summary = std::to_string(row.data.size()) + " keys";
    row.cells = {row.summary, row.age};
    return row;
}

ResourceRow build_endpoints_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::Endpoints, "ep", true);
    std::vector<std::string> ips;
    if (const Json* subsets = json_at(o, {"subsets"}); subsets && subsets->is_array()) {
        for (const auto& s : *subsets) {
            const Json* addresses = json_at(s, {"addresses"});
            if (!addresses || !addresses->is_array()) continue;
            // The limit of four spans all subsets together: with 3 addresses in the first and 3 in
            // the second, the row shows all of the first and one of the second. An entry without
            // an ip still takes a place, as empty text. Only the addresses list is read, so a
            // subset holding just notReadyAddresses leaves the row "Empty".
            for (const auto& a : *addresses)
                if (ips.size() < 4) ips.push_back(json_string(a, {"ip"}).value_or(""));
        }
    }
    std::string text;
    for (size_t i = 0; i < ips.size(); ++i) text += (i ? ", " : "") + ips[i];
    if (ips.empty()) text = std::string(kMissing);
    row.status = ips.empty() ? "Empty" : "Ready";
    row.summary = text;
    row.cells = {text, row.status, row.age};
    return row;
}

ResourceRow build_namespace_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::Namespaces, "ns", false);
    row.status = json_string(o, {"status", "phase"}).value_or("Active");
    std::string labels;
    // Two labels at most go into the row: app=web, team=core and tier=front give "app=web,
    // team=core". Without labels the summary stays empty while the cell shows the placeholder.
    for (size_t i = 0; i < row.labels.size() && i < 2; ++i)
        labels += (i ? ", " : "") + row.labels[i].first + "=" + row.labels[i].second;
    row.summary = labels;
    row.cells = {row.status, labels.empty() ? std::string(kMissing) : labels, row.age};
    return row;
}

ResourceRow build_storageclass_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::StorageClasses, "sc", false);
    row.status = "Active";
    std::string provisioner = json_string(o, {"provisioner"}).value_or("");
    row.summary = provisioner;
    // "Delete" and "Immediate" are what Kubernetes itself applies when a class leaves these fields
    // out.
    row.cells = {provisioner, json_string(o, {"reclaimPolicy"}).value_or("Delete"),
                 json_string(o, {"volumeBindingMode"}).value_or("Immediate"), row.age};
    return row;
}

ResourceRow build_clusterrole_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::ClusterRoles, "crole", false);
    row.status = "Active";
    row.summary = std::to_string(array_size(o, {"rules"})) + " rules";
    row.cells = {row.summary, row.age};
    return row;
}

ResourceRow build_rolebinding_row(const Json& o) { return binding_row(o, ResourceKind::RoleBindings, "rb", true); }
ResourceRow build_clusterrolebinding_row(const Json& o) {
    return binding_row(o, ResourceKind::ClusterRoleBindings, "crb", false);
}

TextPairs secret_data_entries(const std::vector<std::pair<std::string, std::string>>& data) {
    TextPairs out;
    out.reserve(data.size());
    for (const auto& [key, bytes] : data)
        out.emplace_back(key, core::valid_utf8(bytes) ? bytes : "<binary " + std::to_string(bytes.size()) + " bytes>");
    // Only keys are compared, so entries sharing a key would end up in no particular order.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

}  // namespace kelmo::kube
