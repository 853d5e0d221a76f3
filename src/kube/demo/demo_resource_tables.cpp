#include "kube/demo/demo_resource_tables.h"

#include <chrono>

#include "kube/catalog/cell_values.h"
#include "kube/catalog/object_rows.h"
#include "kube/demo/demo_constants.h"
#include "kube/utc_time.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

bool is(const ApiResourceEntry& e, std::string_view group, std::string_view plural) {
    return e.group == group && e.plural == plural;
}

Json with_body(const ApiResourceEntry& e, const char* name, std::optional<std::string> ns, int age,
               std::initializer_list<std::pair<const char*, Json>> body) {
    Json o = {{"metadata", demo_resource_metadata(e, name, ns, age)}};
    for (const auto& [k, v] : body) o[k] = v;
    return o;
}

Json condition(const char* type, const char* status, const char* reason, const char* message = nullptr) {
    Json c = {{"type", type}, {"status", status}, {"reason", reason}};
    if (message) c["message"] = message;
    return c;
}

Json budget(const ApiResourceEntry& e, const char* name, const char* ns, int age, const char* kind, int value, Json match,
            int allowed, int healthy, int desired, int expected) {
    return with_body(e, name, ns, age,
                     {{"spec", {{kind, value}, {"selector", {{"matchLabels", std::move(match)}}}}},
                      {"status", {{"disruptionsAllowed", allowed}, {"currentHealthy", healthy}, {"desiredHealthy", desired},
                                  {"expectedPods", expected}}}});
}

}  // namespace

Json demo_resource_metadata(const ApiResourceEntry& entry, const std::string& name, const std::optional<std::string>& ns,
                            int age_days) {
    // The clock is read at 100 ns, the resolution of the platform's clock.
    using Tick = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    const auto now = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::floor<Tick>(std::chrono::system_clock::now()));
    const auto created = now - std::chrono::hours(24) * age_days;
    Json m = {{"name", name}, {"creationTimestamp", utc_offset_timestamp(created)}, {"uid", "demo-" + entry.plural + "-" + name}};
    if (ns) m["namespace"] = *ns;
    return m;
}

ResourceTableColumn printer_column(std::string name, std::string json_path, std::int32_t priority) {
    return ResourceTableColumn{std::move(name), "string", std::move(json_path), priority};
}

std::vector<Json> demo_resource_objects(const ApiResourceEntry& e) {
    const std::string cm = std::string(kCertManagerGroup);
    const std::optional<std::string> none;
    if (is(e, "", "limitranges"))
        return {with_body(e, "defaults", "staging", 40,
                          {{"spec", {{"limits", Json::array({{{"type", "Container"},
                                                              {"default", {{"cpu", "500m"}, {"memory", "512Mi"}}},
                                                              {"defaultRequest", {{"cpu", "100m"}, {"memory", "128Mi"}}}}})}}}})};
    if (is(e, "", "resourcequotas"))
        return {with_body(e, "compute", "production", 40,
                          {{"spec", {{"hard", {{"requests.cpu", "40"}, {"requests.memory", "160Gi"}, {"pods", "200"}}}}},
                           {"status", {{"used", {{"requests.cpu", "6750m"}, {"requests.memory", "18Gi"}, {"pods", "6"}}}}}}),
                with_body(e, "compute", "staging", 40,
                          {{"spec", {{"hard", {{"requests.cpu", "8"}, {"pods", "50"}}}}},
                           {"status", {{"used", {{"requests.cpu", "250m"}, {"pods", "1"}}}}}})};
    if (is(e, "policy", "poddisruptionbudgets"))
        return {budget(e, "api-gateway", "production", 30, "minAvailable", 2, {{"app", "api-gateway"}}, 1, 3, 2, 3),
                budget(e, "coredns", "kube-system", 30, "maxUnavailable", 1, {{"k8s-app", "kube-dns"}}, 1, 2, 1, 2),
                budget(e, "postgres-cluster", "data-platform", 21, "maxUnavailable", 1, {{"app", "postgres-cluster"}}, 0, 2, 2, 2)};
    if (is(e, "node.k8s.io", "runtimeclasses")) return {with_body(e, "nvidia", none, 14, {{"handler", "nvidia"}})};
    if (is(e, "storage.k8s.io", "csidrivers")) {
        auto driver = [&](const char* name, bool attach) {
            return with_body(e, name, none, 42,
                             {{"spec", {{"attachRequired", attach}, {"podInfoOnMount", false},
                                        {"volumeLifecycleModes", Json::array({"Persistent"})}}}});
        };
        return {driver("ebs.csi.aws.com", true), driver("efs.csi.aws.com", false)};
    }
    if (is(e, cm, "certificates")) {
        auto cert = [&](const char* name, const char* secret, std::string_view host, Json cond) {
            return with_body(e, name, "production", 28,
                             {{"spec", {{"secretName", secret}, {"dnsNames", Json::array({std::string(host)})},
                                        {"issuerRef", {{"name", "letsencrypt"}, {"kind", "ClusterIssuer"}}}}},
                              {"status", {{"conditions", Json::array({std::move(cond)})}}}});
        };
        return {cert("api-kelmo-dev", "api-kelmo-dev-tls", kApiHost,
                     condition("Ready", "True", "Ready", "Certificate is up to date and has not expired")),
                cert("console-kelmo-dev", "console-kelmo-dev-tls", kConsoleHost,
                     condition("Ready", "False", "Issuing", "Issuing certificate as Secret does not exist"))};
    }
    if (is(e, "discovery.k8s.io", "endpointslices")) {
        auto endpoints = [](std::initializer_list<const char*> ips) {
            Json list = Json::array();
            for (const char* ip : ips) list.push_back({{"addresses", Json::array({ip})}});
            return list;
        };
        return {with_body(e, "api-gateway-7xk2p", "production", 30,
                          {{"addressType", "IPv4"},
                           {"ports", Json::array({{{"name", "https"}, {"port", 8443}}})},
                           {"endpoints", endpoints({"10.78.14.21", "10.78.18.92", "10.78.11.44"})}}),
                with_body(e, "postgres-primary-q8d2m", "data-platform", 21,
                          {{"addressType", "IPv4"}, {"ports", Json::array({{{"port", 5432}}})}, {"endpoints", endpoints({"10.78.24.10"})}})};
    }
    if (is(e, "scheduling.k8s.io", "priorityclasses")) {
        auto pc = [&](const char* name, int age, std::int64_t value, const char* description) {
            Json o = with_body(e, name, none, age,
                               {{"value", value}, {"globalDefault", false}, {"preemptionPolicy", "PreemptLowerPriority"}});
            if (description) o["description"] = description;
            return o;
        };
        return {pc("system-cluster-critical", 42, 2000000000, "Used for system critical pods that must run in the cluster."),
                pc("system-node-critical", 42, 2000001000, nullptr), pc("production-high", 30, 100000, "Customer-facing services.")};
    }
    if (is(e, "networking.k8s.io", "ingressclasses"))
        return {with_body(e, "nginx", none, 19, {{"spec", {{"controller", "k8s.io/ingress-nginx"}}}})};
    if (is(e, "coordination.k8s.io", "leases")) {
        auto lease = [&](const char* name, const char* ns, int age, const char* holder, int seconds) {
            return with_body(e, name, ns, age, {{"spec", {{"holderIdentity", holder}, {"leaseDurationSeconds", seconds}}}});
        };
        return {lease("kube-controller-manager", "kube-system", 30, "ip-10-78-104-37_8c1f4a2e", 15),
                lease("kube-scheduler", "kube-system", 30, "ip-10-78-104-37_41d0b9c7", 15),
                lease("cert-manager-controller", "cert-manager", 25, "cert-manager-6c8f9b4d-x2q9w", 60)};
    }
    if (is(e, "apiregistration.k8s.io", "apiservices"))
        return {with_body(e, "v1.apps", none, 42,
                          {{"spec", {{"group", "apps"}, {"version", "v1"}}},
                           {"status", {{"conditions", Json::array({condition("Available", "True", "Local")})}}}}),
                with_body(e, "v1beta1.metrics.k8s.io", none, 30,
                          {{"spec", {{"group", "metrics.k8s.io"}, {"version", "v1beta1"},
                                     {"service", {{"name", "metrics-server"}, {"namespace", "kube-system"}}}}},
                           {"status", {{"conditions", Json::array({condition("Available", "True", "Passed")})}}}})};
    const std::string webhook = "webhook." + cm;
    if (is(e, "admissionregistration.k8s.io", "mutatingwebhookconfigurations"))
        return {with_body(e, "cert-manager-webhook", none, 25, {{"webhooks", Json::array({{{"name", webhook}}})}})};
    if (is(e, "admissionregistration.k8s.io", "validatingwebhookconfigurations"))
        return {with_body(e, "cert-manager-webhook", none, 25, {{"webhooks", Json::array({{{"name", webhook}}})}}),
                with_body(e, "ingress-nginx-admission", none, 19,
                          {{"webhooks", Json::array({{{"name", "validate.nginx.ingress.kubernetes.io"}}})}})};
    return {};
}

namespace {

std::vector<ResourceTableColumn> columns_for(const ApiResourceEntry& e) {
    const std::string cm = std::string(kCertManagerGroup);
    using C = ResourceTableColumn;
    auto col = [](const char* n, const char* p, std::int32_t prio = 0) { return printer_column(n, p, prio); };
    if (is(e, "", "replicationcontrollers"))
        return {col("Desired", ".spec.replicas"), col("Current", ".status.replicas"), col("Ready", ".status.readyReplicas")};
    if (is(e, "", "limitranges")) return {col("Type", ".spec.limits[*].type")};
    if (is(e, "", "resourcequotas")) return {col("Request", ".spec.hard")};
    if (is(e, "policy", "poddisruptionbudgets"))
        return {col("Min Available", ".spec.minAvailable"), col("Max Unavailable", ".spec.maxUnavailable"),
                col("Allowed Disruptions", ".status.disruptionsAllowed")};
    if (is(e, "node.k8s.io", "runtimeclasses")) return {col("Handler", ".handler")};
    if (is(e, "storage.k8s.io", "csidrivers"))
        return {col("Attach Required", ".spec.attachRequired"), col("Pod Info On Mount", ".spec.podInfoOnMount"),
                col("Modes", ".spec.volumeLifecycleModes", 1)};
    if (is(e, cm, "certificates"))
        return {col("Ready", ".status.conditions[?(@.type==\"Ready\")].status"), col("Secret", ".spec.secretName"),
                col("Issuer", ".spec.issuerRef.name", 1)};
    if (is(e, cm, "clusterissuers")) return {col("Ready", ".status.conditions[?(@.type==\"Ready\")].status")};
    if (is(e, "discovery.k8s.io", "endpointslices"))
        return {col("Address Type", ".addressType"), col("Ports", ".ports[*].port"), col("Endpoints", ".endpoints[*].addresses[0]")};
    if (is(e, "networking.k8s.io", "ingressclasses"))
        return {col("Controller", ".spec.controller"), col("Parameters", ".spec.parameters.name")};
    if (is(e, "scheduling.k8s.io", "priorityclasses"))
        return {col("Value", ".value"), col("Global Default", ".globalDefault"), col("Preemption Policy", ".preemptionPolicy", 1)};
    if (is(e, "coordination.k8s.io", "leases")) return {col("Holder", ".spec.holderIdentity")};
    if (is(e, "monitoring.coreos.com", "servicemonitors")) return {col("Endpoints", ".spec.endpoints[*].port")};
    if (is(e, "apiregistration.k8s.io", "apiservices"))
        return {col("Service", ".spec.service.name"), col("Available", ".status.conditions[?(@.type==\"Available\")].status")};
    if (is(e, "admissionregistration.k8s.io", "mutatingwebhookconfigurations") ||
        is(e, "admissionregistration.k8s.io", "validatingwebhookconfigurations"))
        return {col("Webhooks", ".webhooks[*].name")};
    return std::vector<C>{};
}

}  // namespace

ResourceTable demo_resource_table(const ApiResourceEntry& entry) {
    auto columns = columns_for(entry);
    std::vector<ResourceRow> rows;
    for (auto& object : demo_resource_objects(entry)) {
        std::vector<std::string> cells;
        cells.reserve(columns.size());
        for (const auto& c : columns) cells.push_back(jsonpath_cell_text(object, c.json_path));
        rows.push_back(resource_row_from_object(entry, std::move(object), std::move(cells)));
    }
    return append_age_column(std::move(columns), std::move(rows));
}

}  // namespace kelmo::kube::demo
