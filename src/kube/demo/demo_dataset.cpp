#include "kube/demo/demo_dataset.h"

#include "kube/demo/demo_constants.h"
#include "kube/demo/demo_ports.h"
#include "kube/demo/demo_workloads.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

// Sets a member by key: replaced in place when present, appended otherwise;
// a missing or null parent becomes an object first.
Json& member(Json& parent, const char* key) {
    if (!parent.is_object()) parent = Json::object();
    return parent[key];
}

void set(Json& object, std::initializer_list<const char*> path, Json value) {
    Json* cur = &object;
    for (const char* key : path) cur = &member(*cur, key);
    *cur = std::move(value);
}

std::vector<ResourceRow>* kind_rows(ClusterSnapshot& s, ResourceKind kind) {
    auto it = s.lists.find(kind);
    return it == s.lists.end() ? nullptr : &it->second;
}

std::string after_last_dash(const std::string& s) {
    auto pos = s.rfind('-');
    return pos == std::string::npos ? s : s.substr(pos + 1);
}

std::string before_last_dash(const std::string& s) {
    auto pos = s.rfind('-');
    return pos == std::string::npos ? std::string() : s.substr(0, pos);
}

void complete_pods(ClusterSnapshot& snap) {
    auto* pods = kind_rows(snap, ResourceKind::Pods);
    if (!pods) return;
    const auto templates = demo_workload_objects();
    for (auto& row : *pods) {
        const WorkloadTemplate* t = nullptr;
        for (const auto& candidate : templates)
            if (row.name.rfind(candidate.pod_prefix, 0) == 0) {
                t = &candidate;
                break;
            }
        if (!t) continue;
        Json volumes = t->volumes;
        if (t->owner_kind == "StatefulSet" && volumes.is_array()) {
            const std::string ordinal = after_last_dash(row.name);
            for (auto& v : volumes) {
                if (!v.is_object() || !v.contains("persistentVolumeClaim") || !v["persistentVolumeClaim"].contains("claimName"))
                    continue;
                Json& claim = v["persistentVolumeClaim"]["claimName"];
                const std::string text = claim.is_string() ? claim.get<std::string>() : std::string();
                claim = before_last_dash(text) + "-" + ordinal;
            }
        }
        Json mounts = volumes.is_array() ? demo_volume_mounts(volumes) : Json::array();
        Json specs = demo_container_specs(row.containers, mounts, *t);
        Json statuses = demo_container_statuses(row.containers);
        Json& obj = row.object;
        Json labels = obj.contains("metadata") && obj["metadata"].contains("labels") ? obj["metadata"]["labels"] : Json::object();
        labels["app"] = t->app;
        set(obj, {"metadata", "labels"}, labels);
        set(obj, {"metadata", "ownerReferences"},
            demo_owner_references(t->owner_kind, t->owner_name, t->owner_kind == "Job" ? "batch/v1" : "apps/v1"));
        set(obj, {"metadata", "uid"}, row.id);
        set(obj, {"spec", "serviceAccountName"}, t->service_account);
        set(obj, {"spec", "containers"}, specs);
        set(obj, {"spec", "volumes"}, volumes);
        if (t->init_image) {
            set(obj, {"spec", "initContainers"},
                Json::array({{{"name", "wait-for-postgres"},
                              {"image", *t->init_image},
                              {"command", Json::array({"sh", "-c",
                                                       "until nc -z postgres-primary.data-platform 5432; do sleep 2; done"})}}}));
        }
        set(obj, {"status", "containerStatuses"}, statuses);
        set(obj, {"status", "qosClass"}, "Burstable");
        set(obj, {"status", "conditions"}, demo_pod_conditions(row.conditions));
        bool has_app = false;
        for (const auto& [k, v] : row.labels)
            if (k == "app") has_app = true;
        if (!has_app) row.labels.emplace_back("app", t->app);
    }
}

void complete_deployments(ClusterSnapshot& snap) {
    auto* rows = kind_rows(snap, ResourceKind::Deployments);
    if (!rows) return;
    const auto templates = demo_workload_objects();
    for (auto& row : *rows) {
        const WorkloadTemplate* t = nullptr;
        for (const auto& candidate : templates)
            if (candidate.app == row.name) {
                t = &candidate;
                break;
            }
        Json& obj = row.object;
        set(obj, {"metadata", "labels"}, Json{{"app", row.name}});
        set(obj, {"metadata", "uid"}, row.id);
        set(obj, {"spec", "selector"}, Json{{"matchLabels", {{"app", row.name}}}});
        set(obj, {"spec", "template"},
            demo_pod_template(row.name, t ? t->service_account : "default", row.summary, t ? t->volumes : Json::array()));
        const std::int32_t desired = row.desired.value_or(1), ready = row.ready.value_or(0);
        set(obj, {"status", "replicas"}, desired);
        set(obj, {"status", "updatedReplicas"}, desired);
        set(obj, {"status", "unavailableReplicas"}, desired - ready > 0 ? desired - ready : 0);
        const bool short_of = desired > ready;
        set(obj, {"status", "conditions"},
            Json::array({{{"type", "Available"},
                          {"status", short_of ? "False" : "True"},
                          {"reason", short_of ? "MinimumReplicasUnavailable" : "MinimumReplicasAvailable"}},
                         {{"type", "Progressing"}, {"status", "True"}, {"reason", "NewReplicaSetAvailable"}}}));
    }
}

void complete_statefulsets(ClusterSnapshot& snap) {
    auto* rows = kind_rows(snap, ResourceKind::StatefulSets);
    if (!rows) return;
    for (auto& row : *rows) {
        std::string image = "prom/prometheus:v2.54.1", account = "default";
        std::optional<std::string> claim;
        Json volumes = Json::array();
        if (row.name == "postgres-cluster") image = "postgres:16.4-alpine", claim = "data";
        else if (row.name == "redis-cluster") image = "redis:7.4-alpine", claim = "redis-data";
        else if (row.name == "prometheus-server") {
            claim = "prometheus-data";
            account = "prometheus";
            volumes.push_back({{"name", "config"}, {"configMap", {{"name", "prometheus-config"}}}});
        }
        Json& obj = row.object;
        set(obj, {"metadata", "labels"}, Json{{"app", row.name}});
        set(obj, {"metadata", "uid"}, row.id);
        set(obj, {"spec", "selector"}, Json{{"matchLabels", {{"app", row.name}}}});
        set(obj, {"spec", "template"}, demo_pod_template(row.name, account, image, volumes));
        if (claim) {
            set(obj, {"spec", "volumeClaimTemplates"},
                Json::array({{{"metadata", {{"name", *claim}}},
                              {"spec", {{"accessModes", Json::array({"ReadWriteOnce"})},
                                        {"resources", {{"requests", {{"storage", "50Gi"}}}}}}}}}));
        }
        set(obj, {"status", "replicas"}, row.desired.value_or(1));
        set(obj, {"status", "readyReplicas"}, row.ready.value_or(0));
    }
}

void complete_services_and_ingress(ClusterSnapshot& snap) {
    if (snap.lists.empty()) return;
    if (auto* services = kind_rows(snap, ResourceKind::Services)) {
        for (auto& row : *services) {
            const std::string app = row.name == "postgres-primary" ? "postgres-cluster" : row.name;
            Json ports = Json::array();
            const std::string& text = row.summary;
            size_t start = 0;
            while (start <= text.size() && !text.empty()) {
                size_t sep = text.find(", ", start);
                if (sep == std::string::npos) sep = text.size();
                if (auto p = service_port_from_row_text(std::string_view(text).substr(start, sep - start))) ports.push_back(*p);
                start = sep + 2;
            }
            Json& obj = row.object;
            set(obj, {"metadata", "labels"}, Json{{"app", app}});
            set(obj, {"metadata", "uid"}, row.id);
            set(obj, {"spec", "selector"}, Json{{"app", app}});
            set(obj, {"spec", "ports"}, ports);
            set(obj, {"spec", "sessionAffinity"}, "None");
            if (row.status == "LoadBalancer") {
                const std::string external = row.cells.size() >= 3 ? row.cells[2] : std::string();
                set(obj, {"status", "loadBalancer"}, Json{{"ingress", Json::array({{{"hostname", external}}})}});
            }
        }
    }
    if (auto* ingresses = kind_rows(snap, ResourceKind::Ingresses)) {
        for (auto& row : *ingresses) {
            if (row.name != "api-public") continue;
            auto rule = [](std::string_view host, const char* service, int port) {
                return Json{{"host", std::string(host)},
                            {"http",
                             {{"paths", Json::array({{{"path", "/"},
                                                      {"pathType", "Prefix"},
                                                      {"backend", {{"service", {{"name", service}, {"port", {{"number", port}}}}}}}}})}}}};
            };
            Json& obj = row.object;
            set(obj, {"spec", "tls"}, Json::array({{{"hosts", Json::array({std::string(kApiHost)})}, {"secretName", "api-kelmo-dev-tls"}}}));
            set(obj, {"spec", "rules"}, Json::array({rule(kApiHost, "api-gateway", 443), rule(kConsoleHost, "console-web", 80)}));
            set(obj, {"status", "loadBalancer"}, Json{{"ingress", Json::array({{{"hostname", std::string(kIngressLbHost)}}})}});
        }
    }
}

}  // namespace

void build_kb_demo_objects(ClusterSnapshot& snap) {
    complete_pods(snap);
    complete_deployments(snap);
    complete_statefulsets(snap);
    complete_services_and_ingress(snap);
    snap.summary.services = snap.rows(ResourceKind::Services).size();
}

}  // namespace kelmo::kube::demo
