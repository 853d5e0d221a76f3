// Readers of what an API server, a kubelet or a Prometheus server sends,
// fed documents in which every member, one at a time, is replaced by each
// other JSON type: a member of an unexpected type reads as absent or gives
// the reader's own error, never an exception out of the reader.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/yaml.h"
#include "kube/cluster_snapshot.h"
#include "kube/describe/describe_object.h"
#include "kube/forward/forward_spec.h"
#include "kube/forward/forward_target.h"
#include "kube/logs/log_stream.h"
#include "kube/logs/pod_selector.h"
#include "kube/metrics/kubelet_stats.h"
#include "kube/metrics/prometheus.h"
#include "support/json_variants.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// A document that does not parse is reported as a test failure and read as null, so the caller
// goes on without touching a missing value.
Json from_yaml(const char* text) {
    auto parsed = core::parse_yaml(text);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().chain());
    return parsed.ok() ? *parsed : Json();
}

// Only members written here can be replaced by other types, so a reader that starts to look at a
// new member of a pod needs that member added. The init container and the app container are both
// present because the log reader is asked about each.
constexpr const char* kPod = R"(
apiVersion: v1
kind: Pod
metadata:
  name: web-1
  namespace: shop
  creationTimestamp: "2024-05-01T10:00:00Z"
  labels: {app: web}
  ownerReferences: [{kind: ReplicaSet, name: web-5d4f, controller: true}]
spec:
  nodeName: node-a
  initContainers: [{name: init, image: busybox}]
  containers:
  - name: app
    image: shop/web:1
    ports: [{name: web, containerPort: 8080, protocol: TCP}]
    env: [{name: MODE, value: prod}, {name: KEY, valueFrom: {secretKeyRef: {name: s, key: k}}}]
    livenessProbe: {httpGet: {path: /healthz, port: 8080}, periodSeconds: 5}
    resources: {limits: {cpu: 500m}}
    volumeMounts: [{name: data, mountPath: /data, readOnly: true}]
  volumes: [{name: data, persistentVolumeClaim: {claimName: data}}]
  tolerations: [{key: k, operator: Exists, effect: NoSchedule}]
status:
  phase: Running
  podIP: 10.0.0.4
  conditions: [{type: Ready, status: "True"}]
  initContainerStatuses: [{name: init, restartCount: 0, state: {terminated: {exitCode: 0}}}]
  containerStatuses:
  - {name: app, ready: true, restartCount: 3, state: {running: {startedAt: "2024-05-01T10:00:01Z"}}}
)";

// One port targets a name and the other a number, so both forms of targetPort are in the document.
constexpr const char* kService = R"(
apiVersion: v1
kind: Service
metadata: {name: web, namespace: shop}
spec:
  type: ClusterIP
  selector: {app: web}
  ports: [{name: http, port: 80, targetPort: web, protocol: TCP}, {port: 443, targetPort: 8443}]
status: {loadBalancer: {ingress: [{ip: 1.2.3.4}]}}
)";

// The selector has matchLabels and matchExpressions together, so the code that turns a selector
// into text meets both kinds of requirement.
constexpr const char* kDeployment = R"(
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec:
  replicas: 2
  selector:
    matchLabels: {app: web}
    matchExpressions: [{key: env, operator: In, values: [a, b]}]
  template:
    metadata: {labels: {app: web}}
    spec: {containers: [{name: app, image: x, ports: [{containerPort: 8080}]}]}
status: {availableReplicas: 1, conditions: [{type: Available, status: "True", reason: MinimumReplicasAvailable}]}
)";

constexpr const char* kSummary = R"(
pods:
- podRef: {name: web-1, namespace: shop}
  containers: [{name: app, rootfs: {usedBytes: 1000}, logs: {usedBytes: 24}}]
  volume: [{name: data, pvcRef: {name: data}, usedBytes: 5, capacityBytes: 10}]
)";

constexpr const char* kPodMetrics = R"(
containers: [{name: app, usage: {cpu: 250m, memory: 64Mi}}]
)";

// Holds a single "value" and a list of "values" in one result, so the same document serves the
// sample reader and the series reader. The sample numbers are strings beside numeric times, as
// Prometheus sends them.
constexpr const char* kPromReply = R"(
status: success
data:
  result:
  - {metric: {container: app}, value: [1700000000, "0.25"], values: [[1700000000, "1"], [1700000060, "2"]]}
)";

constexpr const char* kServiceList = R"(
items:
- metadata: {name: prometheus-server, namespace: monitoring}
  spec: {ports: [{port: 9090}]}
)";

// Pairs a document with the calls to make on it. The callback returns nothing: results are
// discarded, and what counts is that the calls return without throwing.
struct Reader {
    const char* name;
    const char* doc;
    std::function<void(const Json&)> read;
};

// Id, name and namespace are fixed and well typed, so a replaced member reaches the describe code
// only through the row's object.
ResourceRow row_of(ResourceKind kind, const Json& object) {
    ResourceRow r;
    r.kind = kind;
    r.id = "uid";
    r.name = "web";
    r.ns = "shop";
    r.object = object;
    return r;
}

TEST(HostileObjects, EveryMemberOfAnotherTypeReadsAsAbsent) {
    // Left empty, so descriptions are built with no related objects to find. The callbacks hold it
    // by reference, so it has to outlive the table of readers.
    ClusterSnapshot snapshot;
    const Reader readers[] = {
        {"log containers of a pod", kPod,
         [](const Json& pod) {
             (void)containers_to_stream(pod, std::nullopt);
             (void)containers_to_stream(pod, std::string("app"));
             (void)container_start_info(pod, "app");
             (void)container_start_info(pod, "init");
         }},
        {"forward to a pod", kPod,
         [](const Json& pod) {
             (void)pod_is_running(pod);
             (void)pod_is_ready(pod);
             (void)pick_forward_pod({pod, pod});
             (void)container_port_for(pod, ServicePortTarget(std::string("web")));
             (void)container_port_for(pod, ServicePortTarget(std::int64_t(8080)));
             (void)forward_spec_from_object(ResourceKind::Pods, pod);
         }},
        {"describe a pod", kPod, [&](const Json& pod) { (void)describe_object(row_of(ResourceKind::Pods, pod), snapshot); }},
        {"forward to a service", kService,
         [](const Json& svc) {
             (void)service_target_port(svc, 80);
             (void)forward_spec_from_object(ResourceKind::Services, svc);
             (void)prom_candidates(Json{{"items", Json::array({svc})}});
         }},
        {"describe a service", kService,
         [&](const Json& svc) { (void)describe_object(row_of(ResourceKind::Services, svc), snapshot); }},
        {"a workload's selector", kDeployment,
         [](const Json& d) {
             (void)forward_spec_from_object(ResourceKind::Deployments, d);
             // Looks before it reads, because at() throws when the path is missing, as it is once
             // "spec" has been replaced by a number. Without the check the exception would come
             // from the test's own lookup and not from a reader.
             if (const auto* sel = d.contains(Json::json_pointer("/spec/selector")) ? &d.at(Json::json_pointer("/spec/selector"))
                                                                                   : nullptr) {
                 (void)label_selector_string(*sel);
                 (void)pod_selector_text(*sel);
             }
         }},
        {"describe a deployment", kDeployment,
         [&](const Json& d) { (void)describe_object(row_of(ResourceKind::Deployments, d), snapshot); }},
        {"kubelet summary", kSummary, [](const Json& s) { (void)pod_stats_from_summary(s, "shop", "web-1"); }},
        {"pod metrics", kPodMetrics, [](const Json& m) { (void)pod_metrics_from_object(m); }},
        {"Prometheus reply", kPromReply,
         [](const Json& r) {
             (void)prom_samples_from_reply(r);
             (void)prom_series_from_reply(r);
         }},
        {"Service list", kServiceList, [](const Json& l) { (void)prom_candidates(l); }},
    };
    for (const auto& r : readers) {
        // The document is parsed afresh for each reader, so several of them can share kPod without
        // sharing one parsed object.
        test::expect_variants_read(r.name, from_yaml(r.doc), r.read);
    }
}

// The reproducers, with what each reader then gives.
TEST(HostileObjects, WhatTheReadersGiveForMistypedMembers) {
    // Kept const and copied for each case, so one case's change does not carry over into the next.
    const Json pod = from_yaml(kPod);
    Json named_by_array = pod;
    // The array contains the very name that is asked for, so a comparison that looked inside it,
    // or took its text, would wrongly match.
    named_by_array["status"]["containerStatuses"][0]["name"] = Json::array({"app"});
    EXPECT_FALSE(container_start_info(named_by_array, "app").started) << "a status named by an array is no status of app";

    Json huge = pod;
    // 2^40 is far above the 32-bit maximum of 2147483647, and its low 32 bits are zero: plain
    // narrowing would report 0 restarts for a container that restarts constantly.
    huge["status"]["containerStatuses"][0]["restartCount"] = 1ll << 40;
    EXPECT_EQ(container_start_info(huge, "app").restarts, INT32_MAX) << "held at the largest count, not narrowed";

    Json loose = pod;
    // The valid entry comes last, so a reader that gave up at the number or the string would miss
    // it.
    loose["status"]["conditions"] = Json::array({1, "Ready", Json{{"type", "Ready"}, {"status", "True"}}});
    EXPECT_TRUE(pod_is_ready(loose)) << "conditions of other types are passed over";
    // The status is still "True" and only the type is ill-typed, so the pod must not count as
    // ready on the status alone.
    loose["status"]["conditions"] = Json::array({Json{{"type", Json::array()}, {"status", "True"}}});
    EXPECT_FALSE(pod_is_ready(loose));
}

}  // namespace
}  // namespace kelmo::kube
