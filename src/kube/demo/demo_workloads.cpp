/*
 * Supplies the JSON parts from which demo pods and their workloads are put together.
 * demo_workload_objects lists, per pod name prefix, the volumes, security context, owner, probes
 * and GPUs of a workload. A template's volumes can be fitted to one replica by demo_replica_claims
 * and turned into mounts by demo_volume_mounts, and demo_container_specs then combines mounts,
 * template and containers. The functions keep no state; each returns a new value.
 */
#include "kube/demo/demo_workloads.h"

#include "kube/demo/demo_constants.h"
#include "kube/demo/demo_ports.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

// The key that holds the referenced object's name differs by volume kind in Kubernetes: "name" for
// a config map, "secretName" for a secret and "claimName" for a claim.
Json config_map_volume(const char* name, const char* map) { return {{"name", name}, {"configMap", {{"name", map}}}}; }
Json secret_volume(const char* name, const char* secret) { return {{"name", name}, {"secret", {{"secretName", secret}}}}; }
Json claim_volume(const char* name, const char* claim) {
    return {{"name", name}, {"persistentVolumeClaim", {{"claimName", claim}}}};
}

// The arguments go on by position, so their order has to follow WorkloadTemplate. A null security
// value means no security context, and gpus comes last with a default because only preview-web
// asks for any.
WorkloadTemplate make(Json volumes, Json security, const char* prefix, const char* app, const char* owner_kind,
                      const char* owner_name, const char* account, std::optional<std::string> init, bool probes,
                      std::int64_t gpus = 0) {
    return WorkloadTemplate{std::move(volumes), std::move(security), prefix, app, owner_kind, owner_name, account,
                            std::move(init), probes, gpus};
}

// The number of the first port text only; 8080 when it gives none.
std::int64_t probe_port(const ContainerInfo& c) {
    // The empty check has to come before ports[0] is read. A container listing "8443/TCP" and
    // "9102/TCP" is probed on 8443.
    if (c.ports.empty()) return 8080;
    return container_port_number(c.ports[0]).value_or(8080);
}

}  // namespace

std::vector<WorkloadTemplate> demo_workload_objects() {
    const Json none = Json::array();
    // Each prefix ends in a dash and begins the name of at least one pod in the demo's pod table;
    // none is the start of another, so a pod name fits one entry at most. Claim names are written
    // for replica 0, and demo_replica_claims puts in the ordinal of the actual pod.
    return {
        make(Json::array({config_map_volume("config", "api-gateway-config"), secret_volume("tls", "api-gateway-tls")}),
             Json{{"runAsNonRoot", true}, {"runAsUser", 10001}, {"allowPrivilegeEscalation", false}}, "api-gateway-7d9f4c8b6-",
             "api-gateway", "ReplicaSet", "api-gateway-7d9f4c8b6", "api-gateway", std::nullopt, true),
        make(none, nullptr, "search-indexer-", "search-indexer", "ReplicaSet", "search-indexer-6b8d9f4c", "default",
             "busybox:latest", false),
        make(Json::array({secret_volume("stripe", "checkout-stripe")}), Json{{"runAsNonRoot", true}}, "checkout-worker-",
             "checkout-worker", "ReplicaSet", "checkout-worker-5f9b8c7d", "default", std::nullopt, true),
        make(none, Json{{"runAsNonRoot", true}}, "billing-reconciler-", "billing-reconciler", "Job", "billing-reconciler-289102",
             "default", std::nullopt, false),
        make(Json::array({claim_volume("data", "data-postgres-cluster-0"), secret_volume("creds", "postgres-credentials")}),
             Json{{"runAsUser", 26}, {"runAsNonRoot", true}}, "postgres-", "postgres-cluster", "StatefulSet", "postgres-cluster",
             "default", std::nullopt, true),
        make(Json::array({claim_volume("data", "redis-data-redis-cluster-0")}), nullptr, "redis-cluster-", "redis-cluster",
             "StatefulSet", "redis-cluster", "default", std::nullopt, true),
        make(none, nullptr, "preview-web-", "preview-web", "ReplicaSet", "preview-web-9c4d2e1f", "default", std::nullopt, false, 2),
        make(Json::array({config_map_volume("config-volume", "coredns")}),
             Json{{"allowPrivilegeEscalation", false}, {"readOnlyRootFilesystem", true}, {"runAsNonRoot", true}}, "coredns-",
             "coredns", "ReplicaSet", "coredns-7db6d8ff4d", "coredns", std::nullopt, true),
        make(Json::array({config_map_volume("config", "prometheus-config"),
                          claim_volume("data", "prometheus-data-prometheus-server-0")}),
             Json{{"runAsNonRoot", true}, {"runAsUser", 65534}}, "prometheus-server-", "prometheus-server", "StatefulSet",
             "prometheus-server", "prometheus", std::nullopt, true),
        make(none, Json{{"privileged", true}, {"capabilities", {{"add", Json::array({"NET_BIND_SERVICE"})}}}},
             "ingress-nginx-controller-", "ingress-nginx", "DaemonSet", "ingress-nginx-controller", "ingress-nginx", std::nullopt,
             true),
        make(none, Json{{"runAsNonRoot", true}}, "cert-manager-", "cert-manager", "ReplicaSet", "cert-manager-6c8f9b4d",
             "cert-manager", std::nullopt, true),
    };
}

std::vector<ContainerInfo> demo_pod_containers(const std::string& app, const std::string& image, const std::string& state,
                                               std::int32_t restarts, bool ready) {
    // The app container has to stay first, because demo_container_specs gives mounts, security
    // context, GPUs and the liveness probe to index 0. Any restart makes its reason
    // "CrashLoopBackOff", whatever the state says; the sidecar stays Running with no restarts but
    // shares the ready flag.
    return {ContainerInfo{app, image, state, restarts != 0 ? "CrashLoopBackOff" : "Started", "250m", "256Mi", "1000m", "1Gi",
                          {"8443/TCP", "9102/TCP"}, restarts, ready},
            ContainerInfo{"envoy-sidecar", "envoyproxy/envoy:v1.31.2", "Running", "Started", "50m", "64Mi", "250m", "256Mi",
                          {"15001/TCP"}, 0, ready}};
}

// Cuts at the first dash: "coredns-7db6d8ff4d-5kz2n" gives "coredns" and "redis-cluster-0" gives
// "redis". A name without a dash comes back whole, since substr then takes everything.
std::string demo_pod_app_name(const std::string& pod) { return pod.substr(0, pod.find('-')); }

Json demo_init_containers(const std::string& image) {
    // The command tries the postgres-primary service of the data-platform namespace every two
    // seconds until its port opens, so the image has to provide sh and nc.
    return Json::array({{{"name", "wait-for-postgres"},
                         {"image", image},
                         {"command", Json::array({"sh", "-c", "until nc -z postgres-primary.data-platform 5432; do sleep 2; done"})}}});
}

Json demo_pod_template(const std::string& app, const std::string& service_account, const std::string& image, Json volumes) {
    // The same requests and limits as the app container of demo_pod_containers; a CPU limit of "1"
    // equals "1000m" there.
    Json container = {{"name", app},
                      {"image", image},
                      {"resources", {{"requests", {{"cpu", "250m"}, {"memory", "256Mi"}}}, {"limits", {{"cpu", "1"}, {"memory", "1Gi"}}}}}};
    return {{"metadata", {{"labels", {{"app", app}}}}},
            {"spec", {{"serviceAccountName", service_account}, {"containers", Json::array({container})}, {"volumes", std::move(volumes)}}}};
}

Json demo_owner_references(const std::string& kind, const std::string& name, const std::string& api_version) {
    // The uid is derived from kind and name, as in "demo-Job-billing-reconciler-289102", so all
    // pods of one owner refer to the same uid without a lookup.
    return Json::array(
        {{{"apiVersion", api_version}, {"kind", kind}, {"name", name}, {"controller", true}, {"uid", "demo-" + kind + "-" + name}}});
}

// Works on its own copy of the volumes, so the template's list stays as it was. For pod
// "postgres-replica-1" the claim "data-postgres-cluster-0" becomes "data-postgres-cluster-1".
Json demo_replica_claims(Json volumes, const std::string& pod) {
    if (!volumes.is_array()) return volumes;
    const auto dash = pod.rfind('-');
    // The text after the last dash; a pod name without one is used whole.
    const std::string ordinal = dash == std::string::npos ? pod : pod.substr(dash + 1);
    for (auto& v : volumes) {
        // Config map and secret volumes pass through unchanged. contains is asked first because
        // operator[] on a mutable object would add the missing key.
        if (!v.is_object() || !v.contains("persistentVolumeClaim") || !v["persistentVolumeClaim"].contains("claimName")) continue;
        Json& claim = v["persistentVolumeClaim"]["claimName"];
        // Copied out before claim, a reference into the volume, is overwritten. A claim that is
        // not a string counts as empty text.
        const std::string text = claim.is_string() ? claim.get<std::string>() : std::string();
        const auto last = text.rfind('-');
        claim = (last == std::string::npos ? std::string() : text.substr(0, last)) + "-" + ordinal;
    }
    return volumes;
}

Json demo_volume_mounts(const Json& volumes) {
    Json mounts = Json::array();
    if (!volumes.is_array()) return mounts;
    for (const auto& v : volumes) {
        // On a const object operator[] requires the key to exist, so every later use of v["name"]
        // depends on this check.
        const bool named = v.is_object() && v.contains("name");
        const bool string_name = named && v["name"].is_string();
        // The mount repeats the volume's name, which is how Kubernetes pairs the two. A secret
        // volume "tls" is mounted read-only at /var/run/tls, while a claim volume "data" at
        // /var/run/data stays writable; a volume without a text name gets the path /var/run/vol.
        mounts.push_back({{"name", named ? v["name"] : Json(nullptr)},
                          {"mountPath", "/var/run/" + (string_name ? v["name"].get<std::string>() : std::string("vol"))},
                          {"readOnly", !(v.is_object() && v.contains("persistentVolumeClaim"))}});
    }
    return mounts;
}

Json demo_container_specs(const std::vector<ContainerInfo>& containers, const Json& mounts, const WorkloadTemplate& t) {
    Json specs = Json::array();
    for (size_t i = 0; i < containers.size(); ++i) {
        const ContainerInfo& c = containers[i];
        Json spec = {{"name", c.name},
                     {"image", c.image},
                     {"ports", demo_port_entries(c.ports)},
                     {"resources",
                      {{"requests", {{"cpu", c.cpu_request}, {"memory", c.memory_request}}},
                       {"limits", {{"cpu", c.cpu_limit}, {"memory", c.memory_limit}}}}}};
        // The staging preview waits for a GPU no node offers: its request
        // is what its FailedScheduling event speaks of.
        if (i == 0 && t.gpus > 0) {
            // Written as text into requests and limits alike, since Kubernetes requires both to be
            // equal for an extended resource; preview-web gets "2" in each.
            const std::string n = std::to_string(t.gpus);
            spec["resources"]["requests"][std::string(kGpuResource)] = n;
            spec["resources"]["limits"][std::string(kGpuResource)] = n;
        }
        // Mounts and security context go to the app container alone. A null context leaves the key
        // out instead of writing a null.
        if (i == 0) {
            spec["volumeMounts"] = mounts;
            if (!t.security_context.is_null()) spec["securityContext"] = t.security_context;
        }
        // Each container gets a readiness probe on its own first port, for instance 8443 for the
        // app and 15001 for the sidecar, but only the first also gets a liveness probe.
        if (t.probes) {
            const std::int64_t port = probe_port(c);
            spec["readinessProbe"] = {{"httpGet", {{"path", "/healthz"}, {"port", port}}}, {"periodSeconds", 10}};
            if (i == 0) spec["livenessProbe"] = {{"tcpSocket", {{"port", port}}}, {"initialDelaySeconds", 15}};
        }
        specs.push_back(std::move(spec));
    }
    return specs;
}

Json demo_container_statuses(const std::vector<ContainerInfo>& containers) {
    Json out = Json::array();
    for (const auto& c : containers) {
        // Starts as null and is set by exactly one branch. A state other than the three named ones
        // becomes a waiting state with that text as its reason, which is how "CrashLoopBackOff" is
        // shown.
        Json state;
        if (c.state == "Running") state = {{"running", {{"startedAt", "2026-12-04T09:12:44Z"}}}};
        else if (c.state == "Pending") state = {{"waiting", {{"reason", "ContainerCreating"}}}};
        else if (c.state == "Completed") state = {{"terminated", {{"reason", "Completed"}, {"exitCode", 0}}}};
        else state = {{"waiting", {{"reason", c.state}, {"message", "back-off 5m0s restarting failed container"}}}};
        out.push_back({{"name", c.name}, {"image", c.image}, {"ready", c.ready}, {"restartCount", c.restarts}, {"state", state}});
    }
    return out;
}

Json demo_condition_objects(const std::vector<ConditionInfo>& conditions) {
    Json out = Json::array();
    // Keeps the order of the conditions and carries over three fields; an empty input gives an
    // empty array, not null.
    for (const auto& c : conditions) out.push_back({{"type", c.type}, {"status", c.status}, {"reason", c.reason}});
    return out;
}

}  // namespace kelmo::kube::demo
