// The small demo builders: container specs and mounts, container statuses and
// conditions, child references, and the hand-written event, deployment and
// service rows, read the way the YAML view and the tables show them.
#include <gtest/gtest.h>

#include <algorithm>

#include "kube/demo/demo_access_objects.h"
#include "kube/demo/demo_argo.h"
#include "kube/demo/demo_constants.h"
#include "kube/demo/demo_ports.h"
#include "kube/demo/demo_rows.h"
#include "kube/demo/demo_snapshot.h"
#include "kube/demo/demo_workloads.h"
#include "kube/catalog/object_matching.h"
#include "kube/describe/describe_events.h"
#include "kube/event_text_rows.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;
using Texts = std::vector<std::string>;

Texts keys(const Json& o) {
    Texts out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
}

ContainerInfo container(std::string name, std::vector<std::string> ports) {
    ContainerInfo c;
    c.name = std::move(name);
    c.image = "img:" + c.name;
    c.cpu_request = "100m", c.memory_request = "64Mi", c.cpu_limit = "1", c.memory_limit = "1Gi";
    c.ports = std::move(ports);
    return c;
}

WorkloadTemplate workload(bool probes, Json security) {
    WorkloadTemplate t;
    t.probes = probes;
    t.security_context = std::move(security);
    return t;
}

TEST(DemoContainerSpecs, MountsOfVolumes) {
    const Json volumes = Json::parse(R"([{"name":"data","persistentVolumeClaim":{"claimName":"c"}},
        {"name":"cfg","configMap":{"name":"m"}},{"configMap":{}},{"name":7,"persistentVolumeClaim":null},"x"])");
    EXPECT_EQ(demo_volume_mounts(volumes).dump(),
              R"([{"name":"data","mountPath":"/var/run/data","readOnly":false},)"
              R"({"name":"cfg","mountPath":"/var/run/cfg","readOnly":true},)"
              R"({"name":null,"mountPath":"/var/run/vol","readOnly":true},)"
              R"({"name":7,"mountPath":"/var/run/vol","readOnly":false},)"
              R"({"name":null,"mountPath":"/var/run/vol","readOnly":true}])");
    EXPECT_EQ(demo_volume_mounts(Json::array()).dump(), "[]");
    EXPECT_EQ(demo_volume_mounts(Json::object()).dump(), "[]");
}

TEST(DemoContainerSpecs, ProbePorts) {
    struct Case {
        std::vector<std::string> ports;
        std::int64_t probe;
        const char* entries;
    };
    const Case cases[] = {
        {{"9090/TCP"}, 9090, R"([{"containerPort":9090,"protocol":"TCP"}])"},
        {{"9090"}, 9090, R"([{"containerPort":9090,"protocol":"TCP"}])"},
        {{"53/UDP"}, 53, R"([{"containerPort":53,"protocol":"TCP"}])"},
        {{"-1"}, -1, R"([{"containerPort":-1,"protocol":"TCP"}])"},
        {{"+7/TCP"}, 7, R"([{"containerPort":7,"protocol":"TCP"}])"},
        {{"http"}, 8080, "[]"},
        {{""}, 8080, "[]"},
        {{"+"}, 8080, "[]"},
        {{"+-5"}, 8080, "[]"},
        {{" 80"}, 8080, "[]"},
        {{"9223372036854775808"}, 8080, "[]"},
        {{}, 8080, "[]"},
        {{"metrics", "9090/TCP"}, 8080, R"([{"containerPort":9090,"protocol":"TCP"}])"},  // only the first text names the probe
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ports.empty() ? "(none)" : c.ports[0]);
        const Json specs = demo_container_specs({container("app", c.ports)}, Json::array(), workload(true, nullptr));
        ASSERT_EQ(specs.size(), 1u);
        EXPECT_EQ(specs[0]["ports"].dump(), c.entries);
        EXPECT_EQ(specs[0]["readinessProbe"]["httpGet"]["port"], c.probe);
        EXPECT_EQ(specs[0]["livenessProbe"]["tcpSocket"]["port"], c.probe);
    }
}

TEST(DemoContainerSpecs, FirstContainerCarriesMountsContextAndLiveness) {
    const Json mounts = demo_volume_mounts(Json::parse(R"([{"name":"tls","secret":{}}])"));
    const std::vector<ContainerInfo> two = {container("app", {"8443/TCP"}), container("sidecar", {"15001/TCP"})};
    const Json on = demo_container_specs(two, mounts, workload(true, Json{{"runAsNonRoot", true}}));
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(keys(on[0]), (Texts{"name", "image", "ports", "resources", "volumeMounts", "securityContext", "readinessProbe",
                                  "livenessProbe"}));
    EXPECT_EQ(keys(on[1]), (Texts{"name", "image", "ports", "resources", "readinessProbe"}));
    EXPECT_EQ(on[0]["resources"].dump(), R"({"requests":{"cpu":"100m","memory":"64Mi"},"limits":{"cpu":"1","memory":"1Gi"}})");
    EXPECT_EQ(on[0]["volumeMounts"], mounts);
    EXPECT_EQ(on[0]["readinessProbe"].dump(), R"({"httpGet":{"path":"/healthz","port":8443},"periodSeconds":10})");
    EXPECT_EQ(on[0]["livenessProbe"].dump(), R"({"tcpSocket":{"port":8443},"initialDelaySeconds":15})");
    EXPECT_EQ(on[1]["readinessProbe"]["httpGet"]["port"], 15001);

    // Probes off and no security context; an empty context is still copied.
    const Json off = demo_container_specs(two, Json::array(), workload(false, nullptr));
    EXPECT_EQ(keys(off[0]), (Texts{"name", "image", "ports", "resources", "volumeMounts"}));
    EXPECT_EQ(off[0]["volumeMounts"].dump(), "[]");
    EXPECT_EQ(keys(off[1]), (Texts{"name", "image", "ports", "resources"}));
    EXPECT_EQ(demo_container_specs(two, Json::array(), workload(false, Json::object()))[0]["securityContext"].dump(), "{}");
    EXPECT_TRUE(demo_container_specs({}, mounts, workload(true, nullptr)).empty());
}

TEST(DemoFragments, ContainerStatusesAndConditions) {
    struct Case {
        const char* state;
        const char* json;
    };
    const Case cases[] = {
        {"Running", R"({"running":{"startedAt":"2026-12-04T09:12:44Z"}})"},
        {"Pending", R"({"waiting":{"reason":"ContainerCreating"}})"},
        {"Completed", R"({"terminated":{"reason":"Completed","exitCode":0}})"},
        {"CrashLoopBackOff", R"({"waiting":{"reason":"CrashLoopBackOff","message":"back-off 5m0s restarting failed container"}})"},
        {"running", R"({"waiting":{"reason":"running","message":"back-off 5m0s restarting failed container"}})"},
    };
    for (const auto& c : cases) {
        ContainerInfo info = container("c", {});
        info.state = c.state;
        info.restarts = -2;
        info.ready = true;
        const Json statuses = demo_container_statuses({info});
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses[0].dump(), std::string(R"({"name":"c","image":"img:c","ready":true,"restartCount":-2,"state":)") +
                                          c.json + "}")
            << c.state;
    }
    EXPECT_TRUE(demo_container_statuses({}).empty());
    EXPECT_EQ(demo_condition_objects({{"Ready", "True", "", "dropped"}, {"PodScheduled", "False", "Unschedulable", "m"}}).dump(),
              R"([{"type":"Ready","status":"True","reason":""},{"type":"PodScheduled","status":"False","reason":"Unschedulable"}])");
    EXPECT_TRUE(demo_condition_objects({}).empty());
}

TEST(DemoFragments, ChildReferencesAndServiceAccounts) {
    std::vector<Json> refs;
    argo_application_refs({"payments-api", "search"}, refs);
    argo_application_set_refs({"storefront"}, refs);
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0].dump(), R"({"group":"argoproj.io","kind":"Application","namespace":"argocd","name":"payments-api"})");
    EXPECT_EQ(refs[1]["kind"], "Application");
    EXPECT_EQ(refs[2].dump(), R"({"group":"argoproj.io","kind":"ApplicationSet","namespace":"argocd","name":"storefront"})");
    argo_application_refs({}, refs);
    EXPECT_EQ(refs.size(), 3u);

    const auto snap = demo_snapshot();
    std::vector<ResourceRow> rows;
    demo_service_accounts(snap.namespace_names, rows);
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].kind, ResourceKind::ServiceAccounts);
        EXPECT_EQ(rows[i].name, "default");
        EXPECT_EQ(rows[i].ns, snap.namespace_names[i]);
        EXPECT_EQ(rows[i].cells, (Texts{"0", "42d"}));
        EXPECT_EQ(rows[i].status, "Active");
        EXPECT_EQ(keys(rows[i].object["metadata"]), (Texts{"name", "namespace", "creationTimestamp", "uid"}));
    }
    EXPECT_EQ(rows[6].id, "kbdemo-serviceaccounts-data-platform-default");
    rows.clear();
    demo_service_accounts({}, rows);
    EXPECT_TRUE(rows.empty());
}

TEST(DemoSnapshotRows, Deployments) {
    struct Case {
        std::int32_t desired, ready;
        const char* status;
        const char* condition;
        const char* ready_cell;
        const char* message;
    };
    const Case cases[] = {
        {3, 3, "Available", "True", "3/3", "3 of 3 replicas available"},
        {0, 0, "Available", "True", "0/0", "0 of 0 replicas available"},
        {2, 1, "Progressing", "False", "1/2", "1 of 2 replicas available"},
        {2, 3, "Progressing", "False", "3/2", "3 of 2 replicas available"},
        {1, 0, "Degraded", "False", "0/1", "0 of 1 replicas available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ready_cell);
        const auto row = demo_deployment_row("web", "prod", c.desired, c.ready, "Recreate", "4d", "r.example/web:1", 1000);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.cells, (Texts{c.ready_cell, std::to_string(c.desired), std::to_string(c.ready), "Recreate", c.status, "4d"}));
        ASSERT_EQ(row.conditions.size(), 1u);
        EXPECT_EQ(row.conditions[0], (ConditionInfo{"Available", c.condition, "MinimumReplicasAvailable", c.message}));
        ASSERT_EQ(row.containers.size(), 1u);
        EXPECT_EQ(row.containers[0].state, c.status);
        EXPECT_EQ(row.containers[0].ready, std::string_view(c.condition) == "True");
        EXPECT_EQ(row.desired, c.desired);
        EXPECT_EQ(row.ready, c.ready);
    }
    const auto row = demo_deployment_row("api-gateway", "production", 3, 3, "RollingUpdate", "18h", "r.example/gw", 1000);
    EXPECT_EQ(row.id, "deploy-production-api-gateway");
    EXPECT_EQ(row.summary, "r.example/gw");
    EXPECT_EQ(row.created, 1000);
    EXPECT_EQ(row.annotations, (TextPairs{{"deployment.kubernetes.io/revision", "14"}}));
    EXPECT_EQ(row.object->dump(),
              R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"api-gateway","namespace":"production"},)"
              R"("spec":{"replicas":3,"strategy":{"type":"RollingUpdate"}},"status":{"readyReplicas":3,"availableReplicas":3}})");
}

TEST(DemoSnapshotRows, ServicePorts) {
    struct Case {
        const char* ports;
        const char* json;
    };
    const Case cases[] = {
        {"443:8443/TCP, 80:8080/TCP",
         R"([{"port":443,"targetPort":8443,"protocol":"TCP"},{"port":80,"targetPort":8080,"protocol":"TCP"}])"},
        {"443:8443/TCP,80:8080/TCP",
         R"([{"port":443,"targetPort":8443,"protocol":"TCP"},{"port":80,"targetPort":8080,"protocol":"TCP"}])"},
        {"80/TCP", R"([{"port":80,"targetPort":80,"protocol":"TCP"}])"},
        {"web/TCP, 9102/TCP", R"([{"port":9102,"targetPort":9102,"protocol":"TCP"}])"},
        {"53/UDP, 70000, -5, 8080/TCP/TCP", R"([{"port":8080,"targetPort":8080,"protocol":"TCP"}])"},
        {"", "[]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(demo_service_row("s", "n", "ClusterIP", "172.20.0.1", "\u2014", c.ports, "30d", 0).object["spec"]["ports"].dump(),
                  c.json)
            << c.ports;
    const auto a = demo_service_row("api-gateway", "production", "LoadBalancer", "172.20.41.18", "lb.example", "80/TCP", "30d", 5);
    const auto b = demo_service_row("api-gateway", "staging", "LoadBalancer", "172.20.41.18", "lb.example", "80/TCP", "30d", 5);
    EXPECT_EQ(a.id, "svc-production-api-gateway");
    EXPECT_EQ(b.id, "svc-staging-api-gateway");
    EXPECT_EQ(a.cells, (Texts{"LoadBalancer", "172.20.41.18", "lb.example", "80/TCP", "30d"}));
    EXPECT_EQ(a.status, "LoadBalancer");
    EXPECT_EQ(keys(a.object["spec"]), (Texts{"type", "clusterIP", "selector", "ports"}));
    EXPECT_EQ(a.object["spec"]["selector"].dump(), R"({"app":"api-gateway"})");
}

TEST(DemoSnapshotRows, EventsReadLikeApiEvents) {
    const std::int64_t t = 1796000000;  // 2026-11-30T00:53:20Z
    const auto row = demo_event_row("production", "BackOff", "Pod/checkout-worker-5f9b8c7d-l2w8j", 6, "Warning", "2m",
                                    "Back-off restarting failed container", t);
    EXPECT_EQ(row.id, "evt-production-BackOff-Pod/checkout-worker-5f9b8c7d-l2w8j");
    EXPECT_EQ(row.name, "BackOff \u00b7 Pod/checkout-worker-5f9b8c7d-l2w8j");
    EXPECT_EQ(row.cells, (Texts{"BackOff", "Pod/checkout-worker-5f9b8c7d-l2w8j", "6", "Warning", "2m"}));
    EXPECT_EQ(row.status, "Warning");
    EXPECT_EQ(row.message, std::optional<std::string>("Back-off restarting failed container"));
    EXPECT_EQ(row.created, t);
    // No metadata; the involved object keeps the kind prefix and has no kind of its own.
    EXPECT_EQ(row.object->dump(),
              R"({"apiVersion":"v1","kind":"Event","type":"Warning","reason":"BackOff",)"
              R"("message":"Back-off restarting failed container","count":6,)"
              R"("involvedObject":{"name":"Pod/checkout-worker-5f9b8c7d-l2w8j","namespace":"production"}})");

    // The inspector's events and the describe text find the demo events by kind, name and namespace.
    EXPECT_TRUE(event_concerns_object(row, {"checkout-worker-5f9b8c7d-l2w8j", "production", "Pod"}));
    EXPECT_FALSE(event_concerns_object(row, {"checkout-worker-5f9b8c7d-l2w8j", "production", "ReplicaSet"}));
    EXPECT_FALSE(event_concerns_object(row, {"checkout-worker-5f9b8c7d-l2w8j", "staging", "Pod"}));
    const auto snap = demo_snapshot();
    const auto& pods = snap.rows(ResourceKind::Pods);
    const auto preview = std::find_if(pods.begin(), pods.end(), [](const auto& p) { return p.name == "preview-web-9c4d2e1f-m8x3a"; });
    ASSERT_NE(preview, pods.end());
    std::vector<const ResourceRow*> about;
    for (const auto& e : snap.rows(ResourceKind::Events))
        if (event_matches(e, *preview, "Pod")) about.push_back(&e);
    ASSERT_EQ(about.size(), 1u);
    EXPECT_EQ(event_table_row(*about[0]), (Texts{"Warning", "FailedScheduling", "2m", "",
                                                 "0/4 nodes are available: 4 Insufficient " + std::string(kGpuResource) + "."}));
    // Dated 20 s before the two-minute-old pod it is about; both read "2m".
    EXPECT_EQ(preview->created - about[0]->created, 20);
    const auto& services = snap.rows(ResourceKind::Services);
    const auto gateway = std::find_if(services.begin(), services.end(), [](const auto& s) { return s.name == "api-gateway"; });
    ASSERT_NE(gateway, services.end());
    // The Service has no event of its own; its Deployment's is not the Service's.
    std::vector<std::string> of_gateway;
    for (const auto& e : snap.rows(ResourceKind::Events))
        if (event_matches(e, *gateway, "Service")) of_gateway.push_back(e.cells[0]);
    EXPECT_EQ(of_gateway, (std::vector<std::string>{}));

    // The console's events table, which lists no demo context, still reads
    // such an event: without times or a kind of its own.
    Json events = Json::array();
    for (const auto& e : snap.rows(ResourceKind::Events)) events.push_back(e.object);
    std::vector<TextRow> rows;
    event_row_fields(events, true, rows);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (TextRow{"", "<unknown>", "Warning", "BackOff", "/Pod/checkout-worker-5f9b8c7d-l2w8j",
                                "Back-off restarting failed container checkout in pod checkout-worker-5f9b8c7d-l2w8j_production"}));
    EXPECT_EQ(rows[2][4], "/Deployment/api-gateway");
}

TEST(DemoNamespaceRows, CellsLabelsConditionAgeAndObject) {
    const std::int64_t now = 1'800'000'000;
    const auto rows = demo_namespace_rows({"production", "staging", "prod"}, now);
    ASSERT_EQ(rows.size(), 3u);
    // Position i is 42 - 3i days old.
    EXPECT_EQ(rows[0].age, "42d");
    EXPECT_EQ(rows[0].created, now - 3'628'800);
    EXPECT_EQ(rows[1].age, "39d");
    const ResourceRow& prod = rows[2];
    EXPECT_EQ(prod.kind, ResourceKind::Namespaces);
    EXPECT_EQ(prod.id, "ns-prod");
    EXPECT_EQ(prod.name, "prod");
    EXPECT_EQ(prod.ns, std::nullopt);
    EXPECT_EQ(prod.status, "Active");
    EXPECT_EQ(prod.summary, "kubernetes.io/metadata.name");
    EXPECT_EQ(prod.age, "36d");
    EXPECT_EQ(prod.created, now - 3'628'800 + 2 * 259'200);
    EXPECT_EQ(prod.cells, (Texts{"Active", "env=prod, managed-by=terraform", "36d"}));
    EXPECT_EQ(prod.labels, (TextPairs{{"kubernetes.io/metadata.name", "prod"}, {"managed-by", "terraform"}}));
    EXPECT_TRUE(prod.annotations.empty());
    EXPECT_EQ(prod.conditions, (std::vector<ConditionInfo>{{"Active", "True", "NamespaceActive", "Namespace is healthy"}}));
    EXPECT_EQ(prod.object->dump(), R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"prod","labels":)"
                                  R"({"managed-by":"terraform"}},"status":{"phase":"Active"}})");
    EXPECT_TRUE(prod.containers.empty() && prod.data.empty() && !prod.owner && !prod.desired && !prod.ready);
}

}  // namespace
}  // namespace kelmo::kube::demo
