#include "kube/demo/demo_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "core/ascii.h"
#include "core/base64.h"
#include "kube/catalog/age_text.h"
#include "kube/demo/demo_constants.h"
#include "kube/demo/demo_ports.h"
#include "kube/demo/demo_workloads.h"
#include "kube/utc_time.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

std::uint64_t name_hash(std::string_view name, std::uint64_t factor) {
    std::uint64_t h = 0;
    for (unsigned char b : name) h = h * factor + b;
    return h;
}


// The name before its last "-", or the whole name.
std::string cut_last(const std::string& name) {
    auto pos = name.rfind('-');
    return pos == std::string::npos ? name : name.substr(0, pos);
}

bool ends_with(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string pod_owner(const std::string& name) {
    if (ends_with(name, "-0") || ends_with(name, "-1")) return "StatefulSet/" + cut_last(name);
    if (name.size() >= 25 && name.rfind("ingress-nginx-controller-", 0) == 0) return "DaemonSet/ingress-nginx-controller";
    if (name.size() >= 19 && name.rfind("billing-reconciler-", 0) == 0) return "Job/" + cut_last(name);
    return "ReplicaSet/" + cut_last(name);
}

std::string_view kind_word(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Hpas: return "hpa";
        case ResourceKind::Pvcs: return "pvc";
        case ResourceKind::Pvs: return "pv";
        default: return view_id(kind);
    }
}

// The metadata a data row shows (its labels, its id as the uid, its creation
// time), so the object's YAML says what the inspector and Describe say.
Json row_metadata(const ResourceRow& row) {
    Json labels = Json::object();
    for (const auto& [key, value] : row.labels) labels[key] = value;
    const auto created = std::chrono::system_clock::time_point(std::chrono::seconds(row.created));
    return {{"name", row.name},
            {"namespace", row.ns.value_or("")},
            {"uid", row.id},
            {"creationTimestamp", utc_offset_timestamp(created)},
            {"labels", std::move(labels)}};
}

}  // namespace

std::string demo_usage_text(float cpu, float memory, float storage) {
    return fmt::format("{:.0f}% / {:.0f}% / {:.0f}%", cpu, memory, storage);
}

ResourceRow demo_node_row(const DemoNode& node, std::int64_t created) {
    const std::string& name = node.name;
    const std::uint64_t h = name_hash(name, 31);
    const float cpu_pct = float(h % 52 + 24), mem_pct = float((h / 7) % 44 + 31), disk_pct = float((h / 13) % 48 + 38);
    ResourceRow row;
    row.kind = ResourceKind::Nodes;
    row.id = "node-" + name;
    row.name = name;
    row.status = "Ready";
    row.summary = std::string(kVersion);
    row.age = node.age;
    row.created = created;
    row.cells = {node.roles, std::string(kVersion), node.cpu + " vCPU", node.memory,
                 demo_usage_text(cpu_pct, mem_pct, disk_pct), "Ready", node.age};
    row.labels = {{"kubernetes.io/arch", "arm64"}, {"kubernetes.io/os", "linux"}, {"topology.kubernetes.io/zone", "us-west-1a"}};
    row.conditions = {{"Ready", "True", "KubeletReady", "kubelet is posting ready status"},
                      {"MemoryPressure", "False", "KubeletHasSufficientMemory", "kubelet has sufficient memory available"},
                      {"DiskPressure", "False", "KubeletHasNoDiskPressure", "kubelet has no disk pressure"}};
    row.object = {{"apiVersion", "v1"},
                  {"kind", "Node"},
                  {"metadata", {{"name", name}, {"labels", {{"kubernetes.io/arch", "arm64"}, {"kubernetes.io/os", "linux"}}}}},
                  {"status",
                   {{"capacity", {{"cpu", node.cpu}, {"memory", node.memory}}},
                    {"nodeInfo", {{"kubeletVersion", std::string(kVersion)}, {"osImage", "Amazon Linux 2023"}}}}}};
    // CPU and memory in use are the percentages of the node's own capacity, so
    // that the overview's "in use / capacity" captions agree with the
    // percentages it shows; disk keeps its fixed share.
    const float cores = static_cast<float>(parse_cpu_cores(node.cpu)), gib = std::strtof(node.memory.c_str(), nullptr);
    row.usage = RowUsage{cpu_pct, disk_pct, mem_pct, cpu_pct / 100 * cores, disk_pct * 0.32f, mem_pct / 100 * gib};
    return row;
}

std::vector<ResourceRow> demo_namespace_rows(const std::vector<std::string>& names, std::int64_t now) {
    std::vector<ResourceRow> rows;
    rows.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const std::int64_t days = 42 - 3 * static_cast<std::int64_t>(i);
        ResourceRow row;
        row.kind = ResourceKind::Namespaces;
        row.id = "ns-" + name;
        row.name = name;
        row.status = "Active";
        row.summary = "kubernetes.io/metadata.name";
        row.age = std::to_string(days) + "d";
        row.created = now - days * 86400;
        row.cells = {"Active", "env=" + name + ", managed-by=terraform", row.age};
        row.labels = {{"kubernetes.io/metadata.name", name}, {"managed-by", "terraform"}};
        row.conditions = {{"Active", "True", "NamespaceActive", "Namespace is healthy"}};
        row.object = {{"apiVersion", "v1"},
                      {"kind", "Namespace"},
                      {"metadata", {{"name", name}, {"labels", {{"managed-by", "terraform"}}}}},
                      {"status", {{"phase", "Active"}}}};
        rows.push_back(std::move(row));
    }
    return rows;
}

ResourceRow demo_pod_row(const std::string& name, const std::string& ns, const std::string& ready, std::int32_t restarts,
                         const std::string& node, const std::string& pod_ip, const std::string& status,
                         const std::string& age, const std::string& image, std::int64_t created) {
    const std::string app = demo_pod_app_name(name);
    const bool is_ready = !ready.empty() && (ready[0] == '1' || ready[0] == '2');
    RowUsage usage;
    if (status == "Running") {
        const std::uint64_t h = name_hash(name, 37);
        const float cpu = float(h % 64 + 8), mem = float((h / 5) % 48 + 5), disk = float((h / 11) % 62 + 18);
        usage = RowUsage{cpu, disk, mem, cpu * 0.01f, disk * 0.01f, mem * 0.02f};
    }
    ResourceRow row;
    row.kind = ResourceKind::Pods;
    row.id = "pod-" + ns + "-" + name;
    row.name = name;
    row.ns = ns;
    row.status = status;
    row.summary = image;
    row.age = age;
    row.created = created;
    row.labels = {{"app.kubernetes.io/name", app}, {"app.kubernetes.io/part-of", "kelmo"}, {"env", ns}};
    row.annotations = {{std::string(kScrapeAnnotation), "true"}};
    row.containers = demo_pod_containers(app, image, status, restarts, is_ready);
    row.cells = {std::to_string(restarts), node, demo_usage_text(usage.cpu_percent, usage.memory_percent, usage.storage_percent),
                 status + " | " + ready, age};
    row.conditions = {{"Initialized", "True", "PodInitialized", ""},
                      {"Ready", is_ready ? "True" : "False", status, ""},
                      {"PodScheduled", node == kMissing ? "False" : "True", "Scheduled", "Assigned to " + node}};
    row.owner = pod_owner(name);
    // The dash of a missing node or address is only the table's: the object
    // leaves the field out rather than name a node or IP "—".
    Json spec = Json::object();
    if (node != kMissing) spec["nodeName"] = node;
    spec["containers"] = Json::array({{{"name", app}, {"image", image}}});
    Json pod_status = {{"phase", status}};
    if (pod_ip != kMissing) pod_status["podIP"] = pod_ip;
    row.object = {{"apiVersion", "v1"},
                  {"kind", "Pod"},
                  {"metadata", {{"name", name}, {"namespace", ns}, {"labels", {{"env", ns}}}}},
                  {"spec", std::move(spec)},
                  {"status", std::move(pod_status)}};
    row.usage = usage;
    return row;
}

ResourceRow demo_statefulset_row(const std::string& name, const std::string& ns, std::int32_t desired, std::int32_t ready,
                                 const std::string& service, const std::string& age, std::int64_t created) {
    ResourceRow row;
    row.kind = ResourceKind::StatefulSets;
    row.id = "sts-" + ns + "-" + name;
    row.name = name;
    row.ns = ns;
    row.status = ready == desired ? "Ready" : "Progressing";
    row.summary = service;
    row.age = age;
    row.created = created;
    row.cells = {std::to_string(ready) + "/" + std::to_string(desired), service, row.status, age};
    row.labels = {{"app", name}};
    row.desired = desired;
    row.ready = ready;
    row.object = {{"apiVersion", "apps/v1"},
                  {"kind", "StatefulSet"},
                  {"metadata", {{"name", name}, {"namespace", ns}}},
                  {"spec", {{"replicas", desired}, {"serviceName", service}}}};
    return row;
}

ResourceRow demo_helm_release_row(const std::string& name, const std::string& ns, const std::string& chart,
                                  const std::string& app_version, const std::string& revision, const std::string& age,
                                  std::int64_t created) {
    ResourceRow row;
    row.kind = ResourceKind::HelmReleases;
    row.id = "helm-" + ns + "-" + name;
    row.name = name;
    row.ns = ns;
    row.status = "deployed";
    row.summary = chart;
    row.age = age;
    row.created = created;
    row.cells = {chart, app_version, revision, "deployed", age};
    row.labels = {{"owner", "helm"}};
    row.object = {{"name", name},
                  {"namespace", ns},
                  {"version", revision},
                  {"info", {{"status", "deployed"}}},
                  {"chart", {{"metadata", {{"chart", chart}, {"appVersion", app_version}}}}}};
    return row;
}

ResourceRow demo_crd_row(const std::string& name, const std::string& group, const std::string& kind,
                         const std::string& plural, const std::string& age, std::int64_t created) {
    ResourceRow row;
    row.kind = ResourceKind::Crds;
    row.id = "crd-" + name;
    row.name = name;
    row.status = "Established";
    row.summary = group + "/v1";
    row.age = age;
    row.created = created;
    row.cells = {group, kind, "Namespaced", "v1", age};
    row.crd = CrdInfo{group, "v1", plural, kind, true};
    row.object = {{"apiVersion", "apiextensions.k8s.io/v1"},
                  {"kind", "CustomResourceDefinition"},
                  {"metadata", {{"name", name}}},
                  {"spec", {{"group", group}, {"scope", "Namespaced"}, {"names", {{"kind", kind}, {"plural", plural}}}}}};
    return row;
}

ResourceRow demo_deployment_row(const std::string& name, const std::string& ns, std::int32_t desired, std::int32_t ready,
                                const std::string& strategy, const std::string& age, const std::string& image,
                                std::int64_t created) {
    ResourceRow row;
    row.kind = ResourceKind::Deployments;
    row.id = "deploy-" + ns + "-" + name;
    row.name = name;
    row.ns = ns;
    row.status = ready == desired ? "Available" : ready > 0 ? "Progressing" : "Degraded";
    row.summary = image;
    row.age = age;
    row.created = created;
    row.cells = {std::to_string(ready) + "/" + std::to_string(desired), std::to_string(desired), std::to_string(ready),
                 strategy, row.status, age};
    row.labels = {{"app", name}};
    row.annotations = {{"deployment.kubernetes.io/revision", "14"}};
    ContainerInfo c;
    c.name = name;
    c.image = image;
    c.state = row.status;
    c.ready = ready == desired;
    row.containers = {std::move(c)};
    row.conditions = {{"Available", ready == desired ? "True" : "False", "MinimumReplicasAvailable",
                       std::to_string(ready) + " of " + std::to_string(desired) + " replicas available"}};
    row.desired = desired;
    row.ready = ready;
    row.object = {{"apiVersion", "apps/v1"},
                  {"kind", "Deployment"},
                  {"metadata", {{"name", name}, {"namespace", ns}}},
                  {"spec", {{"replicas", desired}, {"strategy", {{"type", strategy}}}}},
                  {"status", {{"readyReplicas", ready}, {"availableReplicas", ready}}}};
    return row;
}

ResourceRow demo_service_row(const std::string& name, const std::string& ns, const std::string& type,
                             const std::string& cluster_ip, const std::string& external, const std::string& ports,
                             const std::string& age, std::int64_t created) {
    ResourceRow row;
    row.kind = ResourceKind::Services;
    row.id = "svc-" + ns + "-" + name;
    row.name = name;
    row.ns = ns;
    row.status = type;
    row.summary = ports;
    row.age = age;
    row.created = created;
    row.cells = {type, cluster_ip, external, ports, age};
    row.labels = {{"app", name}};
    Json port_list = Json::array();
    size_t start = 0;
    while (start <= ports.size()) {
        size_t comma = ports.find(',', start);
        if (comma == std::string::npos) comma = ports.size();
        if (auto p = service_port_from_spec(std::string_view(ports).substr(start, comma - start))) port_list.push_back(*p);
        start = comma + 1;
    }
    row.object = {{"apiVersion", "v1"},
                  {"kind", "Service"},
                  {"metadata", {{"name", name}, {"namespace", ns}}},
                  {"spec", {{"type", type}, {"clusterIP", cluster_ip}, {"selector", {{"app", name}}}, {"ports", port_list}}}};
    return row;
}

ResourceRow demo_event_row(const std::string& ns, const std::string& reason, const std::string& object, std::uint32_t count,
                           const std::string& type, const std::string& age, const std::string& message,
                           std::int64_t created) {
    ResourceRow row;
    row.kind = ResourceKind::Events;
    row.id = "evt-" + ns + "-" + reason + "-" + object;
    row.name = reason + " \u00b7 " + object;
    row.ns = ns;
    row.status = type;
    row.summary = message;
    row.message = message;
    row.age = age;
    row.created = created;
    row.cells = {reason, object, std::to_string(count), type, age};
    // The involved object keeps the table's "Kind/name" reference whole; the
    // event's readers take the kind from that prefix.
    row.object = {{"apiVersion", "v1"},
                  {"kind", "Event"},
                  {"type", type},
                  {"reason", reason},
                  {"message", message},
                  {"count", count},
                  {"involvedObject", {{"name", object}, {"namespace", ns}}}};
    return row;
}

ResourceRow demo_ingress_row(std::int64_t now) {
    ResourceRow row;
    row.kind = ResourceKind::Ingresses;
    row.id = "ing-api";
    row.name = "api-public";
    row.ns = "production";
    row.status = "Active";
    row.summary = std::string(kApiHost);
    row.age = "28d";
    row.created = now - 2419200;
    row.cells = {"nginx", std::string(kApiHost) + ", " + std::string(kConsoleHost), std::string(kIngressLbHost), "28d"};
    row.labels = {{"app", "api-gateway"}};
    row.annotations = {{std::string(kCertManagerGroup) + "/cluster-issuer", "letsencrypt-prod"}};
    row.object = {{"apiVersion", "networking.k8s.io/v1"},
                  {"kind", "Ingress"},
                  {"metadata", {{"name", "api-public"}, {"namespace", "production"}}},
                  {"spec", {{"ingressClassName", "nginx"}, {"rules", Json::array({{{"host", std::string(kApiHost)}}})}}}};
    return row;
}

ResourceRow demo_config_map_row(std::int64_t now) {
    ResourceRow row;
    row.kind = ResourceKind::ConfigMaps;
    row.id = "cm-api";
    row.name = "api-gateway-config";
    row.ns = "production";
    row.status = "Active";
    row.summary = "4 keys";
    row.age = "18d";
    row.created = now - 1555200;
    row.cells = {"4 keys", "18d"};
    row.labels = {{"app", "api-gateway"}};
    row.data = {{"LOG_LEVEL", "info"}, {"RATE_LIMIT_RPS", "2500"}, {"UPSTREAM_TIMEOUT_MS", "3500"}, {"FEATURE_MULTIPLEXER_V2", "true"}};
    // The object holds what the row shows, so YAML and Describe read the same keys.
    Json data = Json::object();
    for (const auto& [key, value] : row.data) data[key] = value;
    row.object = {{"apiVersion", "v1"},
                  {"kind", "ConfigMap"},
                  {"metadata", row_metadata(row)},
                  {"data", std::move(data)}};
    return row;
}

ResourceRow demo_secret_row(std::int64_t now) {
    ResourceRow row;
    row.kind = ResourceKind::Secrets;
    row.id = "sec-db";
    row.name = "postgres-credentials";
    row.ns = "data-platform";
    row.status = "Opaque";
    row.summary = "3 keys";
    row.age = "21d";
    row.created = now - 1814400;
    row.cells = {"Opaque", "3", "21d"};
    row.labels = {{"app", "postgres"}};
    // The password is shown masked; the demo holds no real one anywhere.
    row.data = {{"POSTGRES_USER", "kelmo_admin"},
                {"POSTGRES_DB", "kelmo_prod"},
                {"DATABASE_URL", "postgres://kelmo_admin:\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022@postgres-primary:5432/kelmo_prod"}};
    row.sensitive = true;
    // The object holds the same entries, encoded, so its YAML decodes to what the Overview copies.
    Json data = Json::object();
    for (const auto& [key, value] : row.data) data[key] = core::base64_encode(std::string_view(value));
    row.object = {{"apiVersion", "v1"},
                  {"kind", "Secret"},
                  {"type", "Opaque"},
                  {"metadata", row_metadata(row)},
                  {"data", std::move(data)}};
    return row;
}

ResourceRow demo_object_metadata(ResourceKind kind, Json object, const std::string& status, double age_days,
                                 std::vector<std::string> cells) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto created_at = now - seconds(std::int64_t(age_days * 86400.0));
    if (!object.contains("metadata") || !object["metadata"].is_object()) object["metadata"] = Json::object();
    Json& meta = object["metadata"];
    meta["creationTimestamp"] = utc_offset_timestamp(time_point_cast<system_clock::duration>(created_at));
    std::string name = meta.contains("name") && meta["name"].is_string() ? meta["name"].get<std::string>() : "";
    std::optional<std::string> ns;
    if (meta.contains("namespace") && meta["namespace"].is_string()) ns = meta["namespace"].get<std::string>();
    const std::string word(kind_word(kind));
    meta["uid"] = "demo-" + word + "-" + ns.value_or("") + "-" + name;

    ResourceRow row;
    row.kind = kind;
    row.id = "kbdemo-" + word + "-" + ns.value_or("") + "-" + name;
    row.name = name;
    row.ns = ns;
    row.status = status;
    auto age = age_text(time_point_cast<std::chrono::nanoseconds>(created_at));
    row.age = age.text;
    row.created = duration_cast<seconds>(created_at.time_since_epoch()).count();
    if (!cells.empty() && cells.back() == "AGE") cells.back() = row.age;
    row.cells = std::move(cells);
    row.labels = ordered_string_pairs(meta.contains("labels") ? &meta["labels"] : nullptr);
    row.annotations = ordered_string_pairs(meta.contains("annotations") ? &meta["annotations"] : nullptr);
    if (meta.contains("ownerReferences") && meta["ownerReferences"].is_array() && !meta["ownerReferences"].empty()) {
        const Json& o = meta["ownerReferences"][0];
        auto text = [&](const char* k) { return o.contains(k) && o[k].is_string() ? o[k].get<std::string>() : std::string(); };
        row.owner = text("kind") + "/" + text("name");
    }
    row.sensitive = kind == ResourceKind::Secrets;
    row.object = std::move(object);
    return row;
}

}  // namespace kelmo::kube::demo
