/*
 * Checks the demo cluster's data, from the whole snapshot down to the single builders behind it.
 * Some tests take lists and summary figures from demo_snapshot, find rows through by_name, and
 * compare three views of a resource that have to agree: table cells, typed fields and the
 * Kubernetes-style JSON object. Others call the row, port, Argo CD and log builders directly, to
 * reach inputs the snapshot does not hold. Ages are relative to a clock, so the tests compare age
 * texts, differences between creation times, or times counted back from a fixed now.
 */
#include "kube/demo/demo_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <numeric>

#include "kube/argo_app.h"
#include "kube/demo/demo_argo.h"
#include "kube/demo/demo_constants.h"
#include "kube/demo/demo_logs.h"
#include "kube/demo/demo_ports.h"
#include "kube/demo/demo_rows.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

// Returns the first row with this name, whatever its namespace. An unknown name throws, which
// fails the calling test with the name in the message. The result refers into the snapshot, so the
// snapshot has to be a variable that outlives it, not a temporary.
const ResourceRow& by_name(const ClusterSnapshot& s, ResourceKind k, std::string_view name) {
    for (const auto& r : s.rows(k))
        if (r.name == name) return r;
    throw std::runtime_error("no row " + std::string(name));
}

TEST(DemoSnapshot, KindsSummaryAndTimes) {
    auto snap = demo_snapshot();
    std::vector<int> kinds;
    for (const auto& [k, rows] : snap.lists) kinds.push_back(kind_byte(k));
    // The dataset builder fills every kind from nodes to Argo CD applications.
    std::vector<int> all(28);
    // Gives 1 to 28. The keys are compared in the order the lists are walked, so a kind that is
    // absent, extra or out of place breaks the equality, and a newly filled kind needs a larger
    // vector.
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(kinds, all);
    EXPECT_TRUE(snap.summary.demo);
    EXPECT_TRUE(snap.errors.empty());
    // 14 pods, one each pending, crash-looping and completed.
    EXPECT_EQ(snap.summary.pods, 14u);
    EXPECT_EQ(snap.summary.pods_running, 11u);
    // The crash-looping pod counts as failed, while the completed one has its own counter: 11
    // running + 1 pending + 1 failed + 1 succeeded = 14.
    EXPECT_EQ(snap.summary.pods_failed, 1u);
    EXPECT_EQ(snap.summary.deployments_ready, 4u);
    EXPECT_EQ(snap.summary.cpu_cores, 72.0);
    EXPECT_EQ(snap.summary.memory_gib, 288.0);
    EXPECT_EQ(snap.rows(ResourceKind::ArgoApps).size(), 15u);
    // Every age text names the span behind `created`.
    const auto& pods = snap.rows(ResourceKind::Pods);
    // Pod 0 is 18h old (64800 s) and pod 4 is 12m old (720 s), so the older one was created 64080
    // s earlier. Subtracting two times of one snapshot cancels the clock, which keeps the check
    // exact.
    EXPECT_EQ(pods[0].created - pods[4].created, -(64800 - 720));
    const auto& events = snap.rows(ResourceKind::Events);
    // The FailedScheduling event reads 2m over 140 s, the one span its text does not state exactly.
    EXPECT_EQ(events[1].age, "2m");
    // The first event is 120 s old and the second 140 s, so the seconds still tell them apart
    // although 140 s is shown as 2m.
    EXPECT_EQ(events[0].created - events[1].created, 20);
    // Two builds differ only in clock-derived values.
    auto again = demo_snapshot();
    // These cells include usage percentages, so equal cells in two builds show that usage is
    // derived from fixed inputs and is not random.
    EXPECT_EQ(again.rows(ResourceKind::Pods)[3].cells, pods[3].cells);
}

// The demo's fixed figures: its fourteen pods in their order, the summary's
// constants (which count no list the dataset builder grows), the storage and
// event counts, and the workload counts that are fixed beside the pods.
TEST(DemoSnapshot, TheFixedFiguresOfTheDemo) {
    const auto snap = demo_snapshot();
    // One expected pod, in list order. The status cell joins the status word and the ready text
    // with a bar, so both are pinned by one string.
    const struct {
        const char* name;
        const char* ns;
        const char* node;
        const char* status_cell;
        const char* age;
    } pods[] = {
        {"api-gateway-7d9f4c8b6-xk2lp", "production", "ip-10-78-132-156", "Running | 2/2", "18h"},
        {"api-gateway-7d9f4c8b6-9m4qr", "production", "ip-10-78-136-9", "Running | 2/2", "18h"},
        {"api-gateway-7d9f4c8b6-v7n2s", "production", "ip-10-78-104-37", "Running | 2/2", "18h"},
        {"search-indexer-6b8d9f4c-p4k9t", "production", "ip-10-78-166-156", "Running | 1/1", "3d"},
        {"checkout-worker-5f9b8c7d-l2w8j", "production", "ip-10-78-132-156", "CrashLoopBackOff | 0/1", "12m"},
        {"billing-reconciler-289102-q9f2x", "production", "ip-10-78-136-9", "Completed | 0/1", "2h"},
        {"postgres-primary-0", "data-platform", "ip-10-78-166-156", "Running | 2/2", "21d"},
        {"postgres-replica-1", "data-platform", "ip-10-78-132-156", "Running | 2/2", "21d"},
        {"redis-cluster-0", "data-platform", "ip-10-78-104-37", "Running | 1/1", "14d"},
        {"preview-web-9c4d2e1f-m8x3a", "staging", "ip-10-78-136-9", "Pending | 0/1", "2m"},
        {"coredns-7db6d8ff4d-5kz2n", "kube-system", "ip-10-78-104-37", "Running | 1/1", "30d"},
        {"prometheus-server-0", "observability", "ip-10-78-166-156", "Running | 2/2", "11d"},
        {"ingress-nginx-controller-4r8p2", "ingress-nginx", "ip-10-78-132-156", "Running | 1/1", "19d"},
        {"cert-manager-6c8f9b4d-x2q9w", "cert-manager", "ip-10-78-104-37", "Running | 1/1", "25d"},
    };
    const auto& rows = snap.rows(ResourceKind::Pods);
    // The loop indexes both arrays with one counter, so a difference in length has to stop the
    // test here.
    ASSERT_EQ(rows.size(), std::size(pods));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(pods[i].name);
        EXPECT_EQ(rows[i].name, pods[i].name);
        EXPECT_EQ(rows[i].ns, std::optional<std::string>(pods[i].ns));
        // Pod cells start with restarts, node, usage and status. A column put in before the status
        // would shift these indexes.
        EXPECT_EQ(rows[i].cells.at(1), pods[i].node);
        EXPECT_EQ(rows[i].cells.at(3), pods[i].status_cell);
        EXPECT_EQ(rows[i].age, pods[i].age);
        EXPECT_EQ(rows[i].containers.size(), 2u) << "the app container and the sidecar, whatever the ready text";
    }
    // The pending preview pod has its node: scheduled, only its GPU is missing.
    const auto& preview = by_name(snap, ResourceKind::Pods, "preview-web-9c4d2e1f-m8x3a");
    EXPECT_EQ(preview.conditions.at(2), (ConditionInfo{"PodScheduled", "True", "Scheduled", "Assigned to ip-10-78-136-9"}));
    EXPECT_EQ(preview.object["spec"]["nodeName"], "ip-10-78-136-9");

    const auto& sum = snap.summary;
    // Summary counters and list sizes share one table, widened to 64 bits so that they compare
    // alike; the first member names the figure in a failure message. Ready counts stand before
    // their totals, as with 4 of 6 deployments.
    const struct {
        const char* what;
        std::uint64_t value, expected;
    } figures[] = {
        {"nodes ready", sum.nodes_ready, 4},     {"nodes", sum.nodes, 4},
        {"pods running", sum.pods_running, 11},  {"pods pending", sum.pods_pending, 1},
        {"pods failed", sum.pods_failed, 1},     {"pods succeeded", sum.pods_succeeded, 1},
        {"pods", sum.pods, 14},                  {"deployments ready", sum.deployments_ready, 4},
        {"deployments", sum.deployments, 6},     {"daemonsets ready", sum.daemonsets_ready, 3},
        {"daemonsets", sum.daemonsets, 3},       {"statefulsets ready", sum.statefulsets_ready, 3},
        {"statefulsets", sum.statefulsets, 3},   {"services, the dataset's closing one too", sum.services, 6},
        {"ingresses", sum.ingresses, 1},         {"helm releases", sum.helm_releases, 4},
        {"crds", sum.crds, 3},                   {"namespaces", sum.namespaces, 7},
        {"warnings", sum.warnings, 2},           {"latency", sum.latency_ms, 11},
        {"events", snap.rows(ResourceKind::Events).size(), 5},
        {"claims", snap.rows(ResourceKind::Pvcs).size(), 5},
        {"volumes", snap.rows(ResourceKind::Pvs).size(), 4},
        {"deployments listed", snap.rows(ResourceKind::Deployments).size(), 6},
        {"services listed", snap.rows(ResourceKind::Services).size(), 6},
    };
    for (const auto& f : figures) EXPECT_EQ(f.value, f.expected) << f.what;
    // Whole numbers such as 72 and 288 have exact floating-point forms, so plain equality is
    // enough.
    EXPECT_EQ(sum.cpu_cores, 72.0);
    EXPECT_EQ(sum.memory_gib, 288.0);

    // The api-gateway Deployment is as old as its last rollout.
    const auto& gateway = by_name(snap, ResourceKind::Deployments, "api-gateway");
    EXPECT_EQ(gateway.age, "18h");
    // Equal creation times say more than equal texts: both rows must be dated from the same clock
    // reading and the same age in seconds.
    EXPECT_EQ(gateway.created, rows[0].created);
    // Workload counts fixed beside the pods: every DaemonSet reads 4 of 4, Redis 3/3.
    for (const auto& ds : snap.rows(ResourceKind::DaemonSets))
        EXPECT_EQ(std::vector<std::string>(ds.cells.begin(), ds.cells.begin() + 3), (std::vector<std::string>{"4", "4", "4"})) << ds.name;
    EXPECT_EQ(by_name(snap, ResourceKind::StatefulSets, "redis-cluster").cells.at(0), "3/3");
}

TEST(DemoRows, PodsNodesAndMetadata) {
    auto snap = demo_snapshot();
    const auto& crash = by_name(snap, ResourceKind::Pods, "checkout-worker-5f9b8c7d-l2w8j");
    EXPECT_EQ(crash.cells[0], "6");
    // Cell 2 holds three usage shares; a crash-looping pod uses nothing, so each reads zero.
    EXPECT_EQ(crash.cells[2], "0% / 0% / 0%");
    // Condition 1 is the pod's readiness and condition 2 its scheduling; the tests rely on these
    // positions.
    EXPECT_EQ(crash.conditions[1].status, "False");
    EXPECT_EQ(crash.containers[0].state_detail, "CrashLoopBackOff");
    // An owner reads as kind, slash, name. Here the name is the pod's own without its last part:
    // billing-reconciler-289102-q9f2x gives billing-reconciler-289102. The suffix does not settle
    // the kind, since the similar ending 4r8p2 below belongs to a DaemonSet.
    EXPECT_EQ(by_name(snap, ResourceKind::Pods, "billing-reconciler-289102-q9f2x").owner,
              std::optional<std::string>("Job/billing-reconciler-289102"));
    EXPECT_EQ(by_name(snap, ResourceKind::Pods, "ingress-nginx-controller-4r8p2").owner,
              std::optional<std::string>("DaemonSet/ingress-nginx-controller"));
    // The Postgres pods' rows name the StatefulSet their objects name, not
    // one after the pod's own name.
    EXPECT_EQ(by_name(snap, ResourceKind::Pods, "postgres-primary-0").owner, std::optional<std::string>("StatefulSet/postgres-cluster"));
    EXPECT_EQ(by_name(snap, ResourceKind::Pods, "postgres-replica-1").owner, std::optional<std::string>("StatefulSet/postgres-cluster"));
    EXPECT_EQ(by_name(snap, ResourceKind::Pods, "redis-cluster-0").owner, std::optional<std::string>("StatefulSet/redis-cluster"));
    EXPECT_EQ(by_name(snap, ResourceKind::Pods, "prometheus-server-0").owner, std::optional<std::string>("StatefulSet/prometheus-server"));
    // App containers: the pod name up to its first "-" ("api", "cert").
    struct Named {
        const char* pod;
        const char* container;
    };
    for (const Named& n : {Named{"api-gateway-7d9f4c8b6-xk2lp", "api"}, Named{"cert-manager-6c8f9b4d-x2q9w", "cert"},
                           Named{"postgres-replica-1", "postgres"}, Named{"ingress-nginx-controller-4r8p2", "ingress"}}) {
        const auto& pod = by_name(snap, ResourceKind::Pods, n.pod);
        // Guards the index 0 below, which would be undefined on an empty list.
        ASSERT_FALSE(pod.containers.empty()) << n.pod;
        EXPECT_EQ(pod.containers[0].name, n.container) << n.pod;
        // The container name is stored twice, in the typed row and in the object, and the two must
        // match.
        EXPECT_EQ(pod.object["spec"]["containers"][0]["name"], n.container) << n.pod;
    }
    const auto& gw = by_name(snap, ResourceKind::Pods, "api-gateway-7d9f4c8b6-xk2lp");
    EXPECT_EQ(gw.labels[0].second, "api");
    EXPECT_EQ(gw.owner, std::optional<std::string>("ReplicaSet/api-gateway-7d9f4c8b6"));
    // The same facts are used twice with nothing but the name changed, so any difference in usage
    // between the two rows comes from the name.
    DemoNode facts{"n.a", "worker", "8", "32 GiB", "30d"};
    auto a = demo_node_row(facts, 0);
    facts.name = "n.b";
    auto b = demo_node_row(facts, 0);
    // The unit is added for the cell alone; the object below keeps the bare 8. The memory text
    // already has its unit and passes unchanged.
    EXPECT_EQ(a.cells[2], "8 vCPU");
    EXPECT_EQ(a.cells[3], "32 GiB");
    // Memory is weighted by 100 so that one number stands for the pair: 50 and 60 percent give
    // 6050, while 60 and 50 give 5060. A plain sum would be 110 for both.
    EXPECT_NE(a.usage->cpu_percent + 100 * a.usage->memory_percent, b.usage->cpu_percent + 100 * b.usage->memory_percent);
    // CPU and memory in use are the percentages of the node's own capacity; disk its fixed share.
    EXPECT_FLOAT_EQ(a.usage->memory_gib, a.usage->memory_percent / 100 * 32);
    EXPECT_FLOAT_EQ(a.usage->storage_gib, a.usage->storage_percent * 0.32f);
    EXPECT_FLOAT_EQ(a.usage->cpu_cores, a.usage->cpu_percent / 100 * 8);
    // The zone is the row's only; the object keeps the memory text as shown.
    EXPECT_EQ(a.labels.back(), (std::pair<std::string, std::string>{"topology.kubernetes.io/zone", "us-west-1a"}));
    EXPECT_EQ(a.object["metadata"]["labels"].size(), 2u);
    EXPECT_EQ(a.object["status"]["capacity"].dump(), R"({"cpu":"8","memory":"32 GiB"})");
    const auto& cm = snap.rows(ResourceKind::ConfigMaps)[0];
    EXPECT_EQ(cm.data.size(), 4u);
    EXPECT_EQ(cm.object["data"].size(), 4u);
    // ConfigMap values are strings in Kubernetes, so even a number of milliseconds is quoted.
    EXPECT_EQ(cm.object["data"]["UPSTREAM_TIMEOUT_MS"], "3500");
    const auto& secret = snap.rows(ResourceKind::Secrets)[0];
    EXPECT_EQ(secret.data.size(), 3u);
    EXPECT_EQ(secret.object["data"].size(), 3u);
    // The object carries the value in base64, the form Kubernetes uses for Secret data.
    EXPECT_EQ(secret.object["data"]["POSTGRES_USER"], "a2GlhG2bWXUyaD0=");  // kelmo_admin
    EXPECT_TRUE(snap.rows(ResourceKind::Secrets)[0].sensitive);

    // The age is given in days, so 0.5 becomes 12h. The uid in the input is there to be
    // overwritten.
    auto row = demo_object_metadata(ResourceKind::StorageClasses, Json{{"metadata", {{"name", "gp2"}, {"uid", "x"}}}}, "Active",
                                    0.5, {"a", "AGE"});
    // The empty namespace keeps its place between kind and name, which is why two dashes meet in
    // the id and the uid.
    EXPECT_EQ(row.id, "kbdemo-storageclasses--gp2");
    EXPECT_EQ(row.object["metadata"]["uid"], "demo-storageclasses--gp2");
    EXPECT_EQ(row.object["metadata"].begin().key(), "name");
    EXPECT_EQ(std::next(row.object["metadata"].begin()).key(), "uid");  // replaced in place
    EXPECT_EQ(row.cells[1], "12h");
    // The placeholder is matched by case, so age stays as written.
    EXPECT_EQ(demo_object_metadata(ResourceKind::Pvcs, Json::object(), "Bound", 3, {"age"}).cells[0], "age");
}

TEST(DemoRows, PodRowObjectsContainersAndScheduling) {
    const std::string web = "registry.example/kelmo/web:pr-812";
    // One call of demo_pod_row with its expected result. The members from pod to status are
    // arguments; the last three are expectations, and ready_condition also gives the ready flag
    // expected of both containers.
    struct Case {
        const char* pod;
        const char* ready;
        std::int32_t restarts;
        const char* node;
        const char* ip;
        const char* status;
        const char* ready_condition;
        ConditionInfo scheduled;
        const char* app_reason;
    };
    // The table stores these pointers and the loop compares one by address, so a new case has to
    // use the variable and not repeat the name as a literal.
    const char* preview = "preview-web-9c4d2e1f-m8x3a";
    const char* gateway = "api-gateway-7d9f4c8b6-xk2lp";
    // In these cases the status decides more than the ready text does. Running alone makes the
    // ready condition True, and CrashLoopBackOff alone becomes the app container's reason, while
    // Pending, Running and Completed leave it at Started.
    const Case cases[] = {
        // A pending pod placed on a node, without an address yet.
        {preview, "0/1", 0, "ip-10-78-136-9", "\u2014", "Pending", "False",
         {"PodScheduled", "True", "Scheduled", "Assigned to ip-10-78-136-9"}, "Started"},
        // Only a node of "—" reads PodScheduled False; the reason and message keep their form.
        {preview, "0/1", 0, "\u2014", "\u2014", "Pending", "False", {"PodScheduled", "False", "Scheduled", "Assigned to \u2014"},
         "Started"},
        {preview, "0/1", 6, "ip-10-78-132-156", "10.78.14.88", "CrashLoopBackOff", "False",
         {"PodScheduled", "True", "Scheduled", "Assigned to ip-10-78-132-156"}, "CrashLoopBackOff"},
        {preview, "1/1", 0, "ip-10-78-104-37", "10.78.0.10", "Running", "True",
         {"PodScheduled", "True", "Scheduled", "Assigned to ip-10-78-104-37"}, "Started"},
        {gateway, "2/2", 0, "ip-10-78-104-37", "10.78.0.10", "Running", "True",
         {"PodScheduled", "True", "Scheduled", "Assigned to ip-10-78-104-37"}, "Started"},
        {gateway, "0/2", 0, "ip-10-78-136-9", "10.78.19.12", "Completed", "False",
         {"PodScheduled", "True", "Scheduled", "Assigned to ip-10-78-136-9"}, "Started"},
        {gateway, "0/2", 6, "ip-10-78-132-156", "10.78.14.88", "CrashLoopBackOff", "False",
         {"PodScheduled", "True", "Scheduled", "Assigned to ip-10-78-132-156"}, "CrashLoopBackOff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pod) + " " + c.status + " on " + c.node);
        const auto row = demo_pod_row(c.pod, "staging", c.ready, c.restarts, c.node, c.ip, c.status, "2m", web, 7);
        // Compares addresses, not text. The expected name is the pod name up to its first dash.
        const std::string app = c.pod == preview ? "preview" : "api";
        // The app container and the running sidecar, both with the pod's ready flag, whatever the ready text.
        ASSERT_EQ(row.containers.size(), 2u);
        EXPECT_EQ(row.containers[0].name, app);
        EXPECT_EQ(row.containers[0].state, c.status);
        EXPECT_EQ(row.containers[0].state_detail, c.app_reason);
        // Building a std::string makes the comparison one of text rather than of addresses.
        EXPECT_EQ(row.containers[0].ready, std::string(c.ready_condition) == "True");
        EXPECT_EQ(row.containers[1].name, "envoy-sidecar");
        // The sidecar stays Running even where the pod is Pending, Completed or crash-looping.
        EXPECT_EQ(row.containers[1].state, "Running");
        EXPECT_EQ(row.containers[1].state_detail, "Started");
        EXPECT_EQ(row.containers[1].ready, row.containers[0].ready);
        EXPECT_EQ(row.conditions[1].status, c.ready_condition);
        EXPECT_EQ(row.conditions[1].reason, c.status);
        EXPECT_EQ(row.conditions[2], c.scheduled);
        EXPECT_EQ(row.cells[0], std::to_string(c.restarts));
        // READY is the pod's ready text.
        EXPECT_EQ(row.cells[3], std::string(c.status) + " | " + c.ready);
        // The object: the status word as phase, one container, the node and the address where it has them
        // (the dash is the table's, never the object's).
        const std::string dash = "\u2014";
        // Members are added in the order the builder must use, because the dumps are compared as
        // text: nodeName before containers, phase before podIP. A dash leaves its key out
        // altogether.
        Json spec = Json::object();
        if (c.node != dash) spec["nodeName"] = c.node;
        spec["containers"] = Json::array({{{"name", app}, {"image", web}}});
        Json status = {{"phase", c.status}};
        if (c.ip != dash) status["podIP"] = c.ip;
        // An extra, missing or reordered member fails this comparison. The env label has the value
        // of the namespace argument.
        EXPECT_EQ(row.object->dump(),
                  Json({{"apiVersion", "v1"},
                        {"kind", "Pod"},
                        {"metadata", {{"name", c.pod}, {"namespace", "staging"}, {"labels", {{"env", "staging"}}}}},
                        {"spec", spec},
                        {"status", status}})
                      .dump());
    }
}

TEST(DemoRows, StatefulSetHelmReleaseAndDefinitionRows) {
    // The arguments give the desired count before the ready count, 3 then 1, but the cell shows
    // ready first, as 1/3. Fewer ready replicas than desired make the status Progressing.
    const auto partly = demo_statefulset_row("redis-cluster", "data-platform", 3, 1, "redis-headless", "14d", 100);
    EXPECT_EQ(partly.status, "Progressing");
    EXPECT_EQ(partly.cells, (std::vector<std::string>{"1/3", "redis-headless", "Progressing", "14d"}));
    EXPECT_EQ(partly.desired, std::optional<std::int32_t>(3));
    EXPECT_EQ(partly.ready, std::optional<std::int32_t>(1));
    // The object's replicas is the desired count, not the ready one.
    EXPECT_EQ(partly.object["spec"].dump(), R"({"replicas":3,"serviceName":"redis-headless"})");
    const auto snap = demo_snapshot();
    // The snapshot's sets are fully ready, so Progressing is reached in this test through the
    // direct call above alone.
    for (const auto& sts : snap.rows(ResourceKind::StatefulSets)) EXPECT_EQ(sts.status, "Ready") << sts.name;

    const auto release = by_name(snap, ResourceKind::HelmReleases, "kube-prometheus-stack");
    // A Helm release has its own id form: helm, the namespace, then the release name.
    EXPECT_EQ(release.id, "helm-observability-kube-prometheus-stack");
    EXPECT_EQ(release.object["version"], Json("12"));  // a string, as the release record keeps it
    EXPECT_EQ(release.cells, (std::vector<std::string>{"kube-prometheus-stack-65.1.1", "v0.77.1", "12", "deployed", "11d"}));

    const auto& crds = snap.rows(ResourceKind::Crds);
    ASSERT_EQ(crds.size(), 3u);
    EXPECT_EQ(crds[0].object["spec"]["names"]["plural"], "certificates");
    EXPECT_EQ(crds[2].object["spec"]["names"]["kind"], "ServiceMonitor");
    for (const auto& crd : crds) {
        // A definition is cluster-scoped and has no namespace itself; the namespaced flag below is
        // about the resources it defines.
        EXPECT_FALSE(crd.ns) << crd.name;
        EXPECT_TRUE(crd.labels.empty()) << crd.name;
        ASSERT_TRUE(crd.crd) << crd.name;
        EXPECT_TRUE(crd.crd->namespaced);
        EXPECT_EQ(crd.crd->version, "v1");
        // Kubernetes requires a definition to be named by its plural, a dot and its group, so the
        // row's name must be rebuildable from the typed fields.
        EXPECT_EQ(crd.name, crd.crd->plural + "." + crd.crd->group);
    }
}

TEST(DemoRows, IngressConfigMapAndSecretRows) {
    // A fixed time in seconds lets the creation times below be checked exactly instead of by
    // difference.
    const std::int64_t now = 2'000'000'000;
    const auto ingress = demo_ingress_row(now);
    EXPECT_EQ(ingress.summary, kApiHost);
    EXPECT_EQ(ingress.cells[1], std::string(kApiHost) + ", " + std::string(kConsoleHost));
    // The cell names two hosts but the object has one rule, so the cell cannot be rebuilt from the
    // object.
    EXPECT_EQ(ingress.object["spec"]["rules"].size(), 1u);
    // 28 days of 86400 s.
    EXPECT_EQ(ingress.created, now - 2419200);
    const auto map = demo_config_map_row(now);
    EXPECT_EQ(map.cells, (std::vector<std::string>{"4 keys", "18d"}));
    // 18 days of 86400 s, matching the 18d in the cell.
    EXPECT_EQ(map.created, now - 1555200);
    const auto secret = demo_secret_row(now);
    EXPECT_EQ(secret.cells, (std::vector<std::string>{"Opaque", "3", "21d"}));
    // 21 days of 86400 s, matching the 21d in the cell.
    EXPECT_EQ(secret.created, now - 1814400);
    EXPECT_TRUE(secret.sensitive);
    EXPECT_FALSE(ingress.sensitive || map.sensitive);
    ASSERT_EQ(secret.data.size(), 3u);
    const std::string& url = secret.data[2].second;
    // The size is in bytes: each bullet takes three in UTF-8, so the eight bullets account for 24
    // of the 80.
    EXPECT_EQ(url.size(), 80u);
    const std::string bullets = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
    EXPECT_NE(url.find(":" + bullets + "@postgres-primary:5432/kelmo_prod"), std::string::npos) << url;
    // The search above ties eight bullets to the colon and the @ around them; this one rules out a
    // longer run anywhere in the URL.
    EXPECT_EQ(url.find(bullets + "\u2022"), std::string::npos);
    // The object holds the row's three keys, in its order.
    std::vector<std::string> keys;
    for (auto it = secret.object["data"].begin(); it != secret.object["data"].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"POSTGRES_USER", "POSTGRES_DB", "DATABASE_URL"}));
}

// What the stamp leaves of odd builder objects: the row reads what it can
// and never guesses.
TEST(DemoObjectMetadata, StampsTimesAndReadsLabelsOwnerAndCells) {
    // An object with a numeric label, an owner without a kind, and neither name nor uid.
    Json object = {{"kind", "X"},
                   {"metadata",
                    {{"labels", {{"tier", 3}, {"app", "a"}}}, {"ownerReferences", Json::array({{{"name", "boss"}}})}}}};
    // Two hours, written in days. Just the last cell can be the age placeholder, and only when it
    // is exactly AGE: the first cell is not last and the last one ends in a blank, so both stay as
    // they are.
    auto row = demo_object_metadata(ResourceKind::ConfigMaps, object, "Active", 2.0 / 24.0, {"AGE", "AGE "});
    EXPECT_EQ(row.name, "");
    // Namespace and name are both empty, so the id ends in their two separators.
    EXPECT_EQ(row.id, "kbdemo-configmaps--");
    // A label whose value is not a string keeps its key and reads as empty text in the row.
    EXPECT_EQ(row.labels, (TextPairs{{"tier", ""}, {"app", "a"}}));
    EXPECT_EQ(row.object["metadata"]["labels"]["tier"], 3);  // the object keeps the number
    // The missing kind leaves nothing before the slash; the owner is still reported.
    EXPECT_EQ(row.owner, std::optional<std::string>("/boss"));
    EXPECT_EQ(row.cells, (std::vector<std::string>{"AGE", "AGE "}));
    EXPECT_FALSE(row.sensitive);
    EXPECT_TRUE(row.conditions.empty());
    // Stamped after the builder's members, with a numeric offset and 0, 3, 6 or 9 fraction digits.
    std::vector<std::string> order;
    for (auto it = row.object["metadata"].begin(); it != row.object["metadata"].end(); ++it) order.push_back(it.key());
    // Members the builder did not set are appended, the time before the uid. A uid that already
    // exists keeps its place, as the gp2 case shows.
    EXPECT_EQ(order, (std::vector<std::string>{"labels", "ownerReferences", "creationTimestamp", "uid"}));
    const std::string stamp = row.object["metadata"]["creationTimestamp"];
    const auto dot = stamp.find('.');
    // The offset takes the last 6 characters. For a stamp of 29 with the dot at 19, 29 - 6 - 19 -
    // 1 = 3 digits.
    const std::size_t digits = dot == std::string::npos ? 0 : stamp.size() - 6 - dot - 1;
    EXPECT_TRUE(digits == 0 || digits == 3 || digits == 6 || digits == 9) << stamp;
    EXPECT_EQ(stamp.substr(stamp.size() - 6), "+00:00") << stamp;
    // Date, time and offset take 19 + 6 = 25 characters; a fraction adds its digits and the dot,
    // so 3 digits make 29.
    EXPECT_EQ(stamp.size(), 25 + (digits ? digits + 1 : 0)) << stamp;

    // An object without metadata gets one. A quarter of a day reads 6h, and the Secrets kind is
    // enough to mark the row sensitive.
    auto bare = demo_object_metadata(ResourceKind::Secrets, Json::object(), "Opaque", 0.25, {"AGE"});
    EXPECT_TRUE(bare.object["metadata"].contains("uid"));
    EXPECT_EQ(bare.cells, std::vector<std::string>{"6h"});
    EXPECT_TRUE(bare.sensitive);
    EXPECT_FALSE(bare.owner.has_value());
    // With no cells there is no last one to replace, and the list stays empty.
    EXPECT_TRUE(demo_object_metadata(ResourceKind::Pvs, Json::object(), "Bound", 1, {}).cells.empty());
}

TEST(DemoPorts, Conversions) {
    EXPECT_EQ(container_port_number("8443/TCP"), std::optional<std::int64_t>(8443));
    // No digits before the slash means no port, not port 0.
    EXPECT_EQ(container_port_number("/TCP"), std::nullopt);
    // The number before the colon is the service's port and the one after it the target port; the
    // leading blank is ignored.
    EXPECT_EQ((*service_port_from_spec(" 443:8443/TCP"))["targetPort"], 8443);
    EXPECT_EQ((*service_port_from_spec("\u00a080/TCP\u2003"))["port"], 80);  // Unicode blanks at both ends
    EXPECT_EQ((*service_port_from_spec("5432/TCP"))["port"], 5432);
    // This parser refuses UDP, and also numbers beyond 65535, the highest port.
    EXPECT_FALSE(service_port_from_spec("53/UDP").has_value());
    EXPECT_FALSE(service_port_from_spec("70000").has_value());
    // The parser for row text has no such range check: 70000 and even -5 pass through as numbers.
    EXPECT_EQ((*service_port_from_row_text("70000/TCP"))["port"], 70000);
    EXPECT_EQ((*service_port_from_row_text("-5"))["port"], -5);
    // The port text is split at commas, and the blank after each comma must not spoil the next
    // port.
    auto svc = demo_service_row("s", "n", "ClusterIP", "1.2.3.4", "-", "443:8443/TCP, 80:8080/TCP", "30d", 0);
    EXPECT_EQ(svc.object["spec"]["ports"].size(), 2u);
}

TEST(DemoArgo, ApplicationsReadBackThroughTheSummary) {
    // One clock reading serves every application built here. The first argument picks the
    // application by its index, from 0 to 14 for the fifteen in the snapshot.
    auto now = std::chrono::system_clock::now();
    EXPECT_TRUE(demo_argo_application_object(8, now)["status"]["resources"].empty());
    auto platform = demo_argo_application_object(0, now);
    EXPECT_EQ(platform["status"]["resources"].size(), 5u);
    // Taken by value, because the object it is read from is a temporary.
    auto cm = demo_argo_application_object(1, now)["status"]["resources"];
    EXPECT_EQ(cm.size(), 38u);
    // Generated names carry their zero-based index, so the last of 38 ends in 37.
    EXPECT_EQ(cm[37]["name"], "cert-manager-37");
    auto apps = summarize_argo_app(demo_argo_application_object(6, now));
    // Child Applications and ApplicationSets are kept in separate lists.
    EXPECT_EQ(apps.child_apps.size(), 3u);
    EXPECT_EQ(apps.child_appsets, std::vector<std::string>{"storefront"});
    auto monitoring = summarize_argo_app(demo_argo_application_object(4, now));
    EXPECT_EQ(monitoring.operation_phase, std::optional<std::string>("Running"));
    EXPECT_EQ(monitoring.dest_cluster, "in-cluster");
    auto docs = summarize_argo_app(demo_argo_application_object(9, now));
    EXPECT_FALSE(docs.automated);
    // The summary gives the last activity as an age text, not as a timestamp.
    EXPECT_EQ(docs.last_activity, std::optional<std::string>("1d"));
    EXPECT_EQ(summarize_argo_app(demo_argo_application_object(14, now)).id, "demo-argo-14");
}

TEST(DemoLogs, ThirteenLinesOfOneFixedDay) {
    auto lines = demo_pod_log_lines("");
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "2026-12-03T16:14:02.104Z INFO  booting  pid=1 arch=arm64 runtime=tokio-1.41.1");
    EXPECT_EQ(lines[3], "2026-12-03T16:15:11.003Z INFO  GET  /v1/sessions                    200  11.4ms");
    EXPECT_EQ(lines[12], "2026-12-03T16:19:32.991Z INFO  ready=true active_streams=148 rss=84.2MiB");
    // This line does not depend on the argument, and the next check shows that equal arguments
    // give equal logs throughout.
    EXPECT_EQ(demo_pod_log_lines("a")[5], demo_pod_log_lines("b")[5]);
    EXPECT_EQ(demo_pod_log_lines("a"), demo_pod_log_lines("a"));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The timestamp, with milliseconds and a Z, is 24 characters long, so the first blank sits
        // at index 24.
        EXPECT_EQ(lines[i].find(' '), 24u);
        EXPECT_EQ(lines[i].find('\n'), std::string::npos);
        if (i) {
            // Timestamps of one width in one time zone sort as text in time order. The strict
            // comparison also means that no two neighbours share a moment.
            EXPECT_LT(lines[i - 1].substr(0, 24), lines[i].substr(0, 24));
        }
    }
    // The crash line comes after the error it ends on.
    EXPECT_GT(demo_crash_log_line().substr(0, 24), lines[10].substr(0, 24));
    EXPECT_LT(demo_crash_log_line().substr(0, 24), lines[11].substr(0, 24));
}

}  // namespace
}  // namespace kelmo::kube::demo
