/*
 * Builds the demo cluster's snapshot from fixed tables and one reading of the clock. demo_snapshot
 * reads the current second and passes it to demo_snapshot_at, which fills the lists kind by kind
 * through the row builders. Most tables hold an age as short text, shown as it stands and also
 * turned by span into a creation time, so that the two agree. The summary is made after the lists
 * because it takes some of its totals from their lengths. Other totals are literals that have to
 * be kept in step with the tables by hand.
 */
#include "kube/demo/demo_snapshot.h"

#include <chrono>

#include "kube/cluster_snapshot.h"
#include "kube/context_list.h"
#include "kube/demo/demo_argo.h"
#include "kube/demo/demo_dataset.h"
#include "kube/demo/demo_constants.h"
#include "kube/demo/demo_rows.h"

namespace kelmo::kube::demo {
namespace {

// In seconds, the unit of unix_now, so a span can be subtracted from it directly.
constexpr std::int64_t kMinute = 60, kHour = 3600, kDay = 86400;

// The span behind each fixed age text of the demo rows.
std::int64_t span(std::string_view age) {
    // Minute and hour texts are matched whole; whatever matches none of these four lines is read
    // as days.
    if (age == "2m") return 2 * kMinute;
    if (age == "12m") return 12 * kMinute;
    if (age == "2h") return 2 * kHour;
    if (age == "18h") return 18 * kHour;
    // Drops the last character and reads the rest as a day count: "30d" gives 30, so 2592000
    // seconds. A new minute or hour text therefore needs its own line above, and a text that does
    // not start with a number makes stoll throw.
    std::int64_t days = std::stoll(std::string(age.substr(0, age.size() - 1)));
    return days * kDay;
}

// The CPU and memory columns add up to the fixed cpu_cores and memory_gib of summary, and the four
// rows to its node count, so a change to the table has to be carried over there.
std::vector<ResourceRow> nodes(std::int64_t now) {
    const DemoNode table[] = {
        {"ip-10-78-104-37", "control-plane,worker", "8", "32 GiB", "30d"},
        {"ip-10-78-132-156", "worker", "16", "64 GiB", "30d"},
        {"ip-10-78-136-9", "worker", "16", "64 GiB", "4d"},
        {"ip-10-78-166-156", "worker,gpu", "32", "128 GiB", "14d"},
    };
    std::vector<ResourceRow> rows;
    // Taken by value because the table is const and the short name is replaced with the result of
    // node_name before the row is built.
    for (auto n : table) {
        n.name = node_name(n.name);
        rows.push_back(demo_node_row(n, now - span(n.age)));
    }
    return rows;
}

// The statuses match the fixed pod counts in summary: eleven Running, one Pending, one
// CrashLoopBackOff counted as failed and one Completed counted as succeeded. Only the total there
// follows this table by itself.
std::vector<ResourceRow> pods(std::int64_t now) {
    struct P {
        const char* name;
        const char* ns;
        const char* ready;
        std::int32_t restarts;
        const char* node;
        const char* ip;
        const char* status;
        const char* age;
        // An owned string, unlike the pointers to literals above, because several images are put
        // together at run time by product_image and its siblings.
        std::string image;
    };
    // The deployments table and the "Pulled" event spell out this same image and tag, so a new
    // version has to be set in all three places.
    const std::string gateway = product_image("kelmo/api-gateway:v2.14.3");
    const std::string postgres = "postgres:16.4-alpine";
    // The demo's fourteen pods. The workload counts beside them (DaemonSets
    // 4/4, Redis 3/3, two indexers, ...) are fixed figures of the demo, like
    // its summary, and are not counted from these pods.
    const P table[] = {
        {"api-gateway-7d9f4c8b6-xk2lp", "production", "2/2", 0, "ip-10-78-132-156", "10.78.14.21", "Running", "18h", gateway},
        {"api-gateway-7d9f4c8b6-9m4qr", "production", "2/2", 0, "ip-10-78-136-9", "10.78.18.92", "Running", "18h", gateway},
        {"api-gateway-7d9f4c8b6-v7n2s", "production", "2/2", 0, "ip-10-78-104-37", "10.78.11.44", "Running", "18h", gateway},
        {"search-indexer-6b8d9f4c-p4k9t", "production", "1/1", 0, "ip-10-78-166-156", "10.78.22.104", "Running", "3d",
         product_image("kelmo/indexer:v1.9.0")},
        {"checkout-worker-5f9b8c7d-l2w8j", "production", "0/1", 6, "ip-10-78-132-156", "10.78.14.88", "CrashLoopBackOff", "12m",
         product_image("kelmo/checkout:v4.2.1")},
        {"billing-reconciler-289102-q9f2x", "production", "0/1", 0, "ip-10-78-136-9", "10.78.19.12", "Completed", "2h",
         product_image("kelmo/billing:v3.8.0")},
        {"postgres-primary-0", "data-platform", "2/2", 0, "ip-10-78-166-156", "10.78.24.10", "Running", "21d", postgres},
        {"postgres-replica-1", "data-platform", "2/2", 0, "ip-10-78-132-156", "10.78.24.11", "Running", "21d", postgres},
        {"redis-cluster-0", "data-platform", "1/1", 0, "ip-10-78-104-37", "10.78.24.30", "Running", "14d", "redis:7.4-alpine"},
        {"preview-web-9c4d2e1f-m8x3a", "staging", "0/1", 0, "ip-10-78-136-9", "\u2014", "Pending", "2m", product_image("kelmo/web:pr-812")},
        {"coredns-7db6d8ff4d-5kz2n", "kube-system", "1/1", 0, "ip-10-78-104-37", "10.78.0.10", "Running", "30d",
         kube_image("coredns/coredns:v1.11.3")},
        {"prometheus-server-0", "observability", "2/2", 0, "ip-10-78-166-156", "10.78.31.8", "Running", "11d", "prom/prometheus:v2.54.1"},
        {"ingress-nginx-controller-4r8p2", "ingress-nginx", "1/1", 0, "ip-10-78-132-156", "10.78.40.5", "Running", "19d",
         kube_image("ingress-nginx/controller:v1.11.3")},
        {"cert-manager-6c8f9b4d-x2q9w", "cert-manager", "1/1", 0, "ip-10-78-104-37", "10.78.42.7", "Running", "25d",
         quay_image("jetstack/cert-manager-controller:v1.16.1")},
    };
    std::vector<ResourceRow> rows;
    // The age goes in twice, as the text of the cell and as the creation time: "18h" becomes now -
    // 64800.
    for (const auto& p : table)
        rows.push_back(demo_pod_row(p.name, p.ns, p.ready, p.restarts, p.node, p.ip, p.status, p.age, p.image, now - span(p.age)));
    return rows;
}

// Four of the six rows have as many ready replicas as desired (checkout-worker has 1 of 2,
// preview-web 0 of 1), which is the fixed deployments_ready of summary.
std::vector<ResourceRow> deployments(std::int64_t now) {
    struct D {
        const char* name;
        const char* ns;
        std::int32_t desired, ready;
        const char* strategy;
        const char* age;
        std::string image;
    };
    const D table[] = {
        {"api-gateway", "production", 3, 3, "RollingUpdate", "18h", product_image("kelmo/api-gateway:v2.14.3")},
        {"search-indexer", "production", 2, 2, "RollingUpdate", "3d", product_image("kelmo/indexer:v1.9.0")},
        {"checkout-worker", "production", 2, 1, "RollingUpdate", "4d", product_image("kelmo/checkout:v4.2.1")},
        {"preview-web", "staging", 1, 0, "Recreate", "2m", product_image("kelmo/web:pr-812")},
        {"coredns", "kube-system", 2, 2, "RollingUpdate", "30d", kube_image("coredns/coredns:v1.11.3")},
        {"cert-manager", "cert-manager", 1, 1, "RollingUpdate", "25d", quay_image("jetstack/cert-manager-controller:v1.16.1")},
    };
    std::vector<ResourceRow> rows;
    for (const auto& d : table)
        rows.push_back(demo_deployment_row(d.name, d.ns, d.desired, d.ready, d.strategy, d.age, d.image, now - span(d.age)));
    return rows;
}

std::vector<ResourceRow> services(std::int64_t now) {
    struct S {
        const char* name;
        const char* ns;
        const char* type;
        const char* ip;
        std::string external;
        const char* ports;
        const char* age;
    };
    // A dash stands for a service without an external address; the pending pod's address in pods
    // is written the same way.
    const std::string none = "\u2014";
    const S table[] = {
        {"api-gateway", "production", "LoadBalancer", "172.20.41.18", std::string(kApiGatewayLbHost), "443:8443/TCP, 80:8080/TCP", "30d"},
        {"search-indexer", "production", "ClusterIP", "172.20.89.102", none, "9090/TCP, 9102/TCP", "14d"},
        {"postgres-primary", "data-platform", "ClusterIP", "172.20.12.5", none, "5432/TCP", "21d"},
        {"redis-cluster", "data-platform", "ClusterIP", "172.20.12.19", none, "6379/TCP", "14d"},
        {"prometheus-server", "observability", "ClusterIP", "172.20.201.4", none, "9090/TCP", "11d"},
    };
    std::vector<ResourceRow> rows;
    for (const auto& s : table)
        rows.push_back(demo_service_row(s.name, s.ns, s.type, s.ip, s.external, s.ports, s.age, now - span(s.age)));
    return rows;
}

// The times are plain seconds that have to fit the age texts beside them: 64800 is 18 hours and
// 950400 is 11 days. The two Warning rows are the warnings figure of summary, and each object text
// repeats the full name of a pod or deployment from the tables above.
std::vector<ResourceRow> events(std::int64_t now) {
    const std::string pulled = "Successfully pulled image \"" + product_image("kelmo/api-gateway:v2.14.3") + "\" in 1.18s";
    std::vector<ResourceRow> rows;
    rows.push_back(demo_event_row("production", "BackOff", "Pod/checkout-worker-5f9b8c7d-l2w8j", 6, "Warning", "2m",
                                  "Back-off restarting failed container checkout in pod checkout-worker-5f9b8c7d-l2w8j_production",
                                  now - 120));
    // The message counts all four demo nodes and names kGpuResource, the same resource that
    // demo_container_specs writes into the preview pod's requests.
    rows.push_back(demo_event_row("staging", "FailedScheduling", "Pod/preview-web-9c4d2e1f-m8x3a", 2, "Warning", "2m",
                                  "0/4 nodes are available: 4 Insufficient " + std::string(kGpuResource) + ".", now - 140));
    rows.push_back(demo_event_row("production", "ScaledReplicaSet", "Deployment/api-gateway", 1, "Normal", "18h",
                                  "Scaled up replica set api-gateway-7d9f4c8b6 to 3 from 2", now - 64800));
    rows.push_back(demo_event_row("production", "Pulled", "Pod/api-gateway-7d9f4c8b6-xk2lp", 1, "Normal", "18h", pulled, now - 64800));
    rows.push_back(demo_event_row("observability", "Started", "Pod/prometheus-server-0", 1, "Normal", "11d",
                                  "Started container prometheus", now - 950400));
    return rows;
}

// The demo's overview figures are fixed, like the rows they describe; only
// the totals of the lists built here are their lengths.
ClusterSummary summary(const ClusterSnapshot& s) {
    // Needs the Pods, Deployments, StatefulSets, Services and Namespaces lists to be filled
    // already, since their lengths are read below.
    ClusterSummary sum;
    sum.context = kDemoContextName;
    sum.server = kDemoServer;
    sum.version = std::string(kVersion);
    sum.latency_ms = 11;
    sum.nodes_ready = 4;
    sum.nodes = 4;
    // These four add up to 14, the length of the pod list; a pod added to the table raises only
    // sum.pods until one of them is raised too.
    sum.pods_running = 11;
    sum.pods_pending = 1;
    sum.pods_failed = 1;
    sum.pods_succeeded = 1;
    sum.pods = s.rows(ResourceKind::Pods).size();
    sum.deployments_ready = 4;
    sum.deployments = s.rows(ResourceKind::Deployments).size();
    // demo_snapshot_at builds no DaemonSet list, so both figures are literals.
    sum.daemonsets_ready = 3;
    sum.daemonsets = 3;
    sum.statefulsets_ready = 3;
    sum.statefulsets = s.rows(ResourceKind::StatefulSets).size();
    sum.services = s.rows(ResourceKind::Services).size();
    // The ingress, Helm release and CRD totals are literals although demo_snapshot_at builds those
    // lists; another entry there needs its number raised here.
    sum.ingresses = 1;
    sum.helm_releases = 4;
    sum.crds = 3;
    sum.namespaces = s.rows(ResourceKind::Namespaces).size();
    sum.cpu_cores = 72.0;    // 8 + 16 + 16 + 32 vCPU
    sum.memory_gib = 288.0;  // 32 + 64 + 64 + 128 GiB
    sum.warnings = 2;
    sum.demo = true;
    return sum;
}

std::int64_t unix_now() {
    using namespace std::chrono;
    // The cast cuts off the fraction, so two calls within the same second return equal values,
    // which is what demo_snapshot compares.
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The same now reaches each builder that takes a time, so ages agree across the lists however long
// the build lasts.
ClusterSnapshot demo_snapshot_at(std::int64_t now) {
    using namespace std::chrono;
    ClusterSnapshot snap;
    // Used for the namespace rows and again for namespace_names, which keeps both in the same
    // order.
    const std::vector<std::string> namespaces = {"production",    "staging",      "kube-system",  "observability",
                                                 "ingress-nginx", "cert-manager", "data-platform"};
    snap.lists[ResourceKind::Nodes] = nodes(now);
    snap.lists[ResourceKind::Namespaces] = demo_namespace_rows(namespaces, now);
    snap.lists[ResourceKind::Pods] = pods(now);
    snap.lists[ResourceKind::Deployments] = deployments(now);
    // Ready counts are the demo's fixed figures (Redis 3/3), not counted from
    // the fourteen demo pods.
    snap.lists[ResourceKind::StatefulSets] = {
        demo_statefulset_row("postgres-cluster", "data-platform", 2, 2, "postgres-headless", "21d", now - span("21d")),
        demo_statefulset_row("redis-cluster", "data-platform", 3, 3, "redis-headless", "14d", now - span("14d")),
        demo_statefulset_row("prometheus-server", "observability", 1, 1, "prometheus-operated", "11d", now - span("11d"))};
    snap.lists[ResourceKind::Services] = services(now);
    snap.lists[ResourceKind::Ingresses] = {demo_ingress_row(now)};
    snap.lists[ResourceKind::ConfigMaps] = {demo_config_map_row(now)};
    snap.lists[ResourceKind::Secrets] = {demo_secret_row(now)};
    // Each age literal appears twice in a row, once for the cell and once for span, and both have
    // to be changed together.
    snap.lists[ResourceKind::HelmReleases] = {
        demo_helm_release_row("ingress-nginx", "ingress-nginx", "ingress-nginx-4.11.3", "1.11.3", "7", "4d", now - span("4d")),
        demo_helm_release_row("kube-prometheus-stack", "observability", "kube-prometheus-stack-65.1.1", "v0.77.1", "12", "11d",
                              now - span("11d")),
        demo_helm_release_row("cert-manager", "cert-manager", "cert-manager-v1.16.1", "v1.16.1", "3", "25d", now - span("25d")),
        demo_helm_release_row("cloudnative-pg", "data-platform", "cloudnative-pg-0.22.1", "1.24.1", "5", "21d", now - span("21d"))};
    // Kubernetes names a CRD by its plural and group joined with a dot, so the name is derived
    // here from the two instead of being typed a third time.
    auto crd = [&](const char* plural, std::string_view group, const char* kind, const char* age) {
        return demo_crd_row(std::string(plural) + "." + std::string(group), std::string(group), kind, plural, age, now - span(age));
    };
    snap.lists[ResourceKind::Crds] = {crd("certificates", kCertManagerGroup, "Certificate", "25d"),
                                      crd("clusters", kCnpgGroup, "Cluster", "21d"),
                                      crd("servicemonitors", kMonitoringGroup, "ServiceMonitor", "11d")};
    snap.lists[ResourceKind::ArgoApps] = demo_argo_applications();
    snap.lists[ResourceKind::Events] = events(now);
    // Has to follow the list assignments above: run earlier, it would take its totals from lists
    // not yet filled.
    snap.summary = summary(snap);
    snap.namespace_names = namespaces;
    // A clock reading of its own, finer than the whole second in now.
    snap.fetched_at = system_clock::now();
    // Runs last and gets the snapshot with its lists, summary and namespace names in place.
    build_kb_demo_objects(snap);
    return snap;
}

}  // namespace

// The builders of some objects read the clock themselves: a build that ran
// across a second boundary could make an object a second younger than what it
// owns, so such a build is made again.
ClusterSnapshot demo_snapshot() {
    // A few tries: a machine too slow to build one within a second still gets
    // its snapshot.
    for (int tries = 1;; ++tries) {
        // Read before the build and compared with a second reading after it. If the build starts
        // in second 100 and ends in 101, the snapshot is dropped and built again with now at 101.
        const std::int64_t now = unix_now();
        ClusterSnapshot snap = demo_snapshot_at(now);
        // The third try is returned even when the second changed, so the loop needs no condition
        // and ends after three builds at the latest.
        if (unix_now() == now || tries == 3) return snap;
    }
}

}  // namespace kelmo::kube::demo
