/*
 * Pins down the demo cluster's data with exact expectations: rows are looked up by name in a built
 * snapshot, and the JSON objects they carry are compared field by field. Key order counts too,
 * since the ordered_json alias keeps insertion order. The third test leaves the built snapshot
 * aside and drives an empty ClusterSnapshot and the builders directly. The last one joins both
 * sides by matching pod names against the workload templates' prefixes.
 */
#include "kube/demo/demo_dataset.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kube/demo/demo_snapshot.h"
#include "kube/demo/demo_workloads.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

// The result refers into the snapshot, so callers keep that in a named local for as long as they
// use the row. Only the name is compared: of two rows with the same name in different namespaces,
// the first wins.
const ResourceRow& find(const ClusterSnapshot& s, ResourceKind k, std::string_view name) {
    for (const auto& r : s.rows(k))
        if (r.name == name) return r;
    // GoogleTest's fatal assertions need a void function, so a missing row throws instead, and the
    // running test fails with the row's name.
    throw std::runtime_error("no row " + std::string(name));
}

// Keys come out in insertion order, so comparing the vector catches a reordered or extra key as
// well as a missing one.
std::vector<std::string> keys(const Json& o) {
    std::vector<std::string> out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
}

TEST(DemoDataset, PodsGetControllersVolumesAndStatuses) {
    auto snap = demo_snapshot();
    const auto& gw = find(snap, ResourceKind::Pods, "api-gateway-7d9f4c8b6-xk2lp");
    EXPECT_EQ(keys(gw.object["metadata"]), (std::vector<std::string>{"name", "namespace", "labels", "ownerReferences", "uid"}));
    EXPECT_EQ(keys(gw.object["spec"]), (std::vector<std::string>{"nodeName", "containers", "serviceAccountName", "volumes"}));
    // An owner's uid is built from its kind and name, here "demo-" + "ReplicaSet" + "-" + the
    // ReplicaSet's name.
    EXPECT_EQ(gw.object["metadata"]["ownerReferences"][0]["uid"], "demo-ReplicaSet-api-gateway-7d9f4c8b6");
    const Json& app = gw.object["spec"]["containers"][0];
    EXPECT_EQ(app["readinessProbe"]["httpGet"]["port"], 8443);
    EXPECT_EQ(app["volumeMounts"][1]["mountPath"], "/var/run/tls");
    EXPECT_FALSE(gw.object["spec"]["containers"][1].contains("livenessProbe"));
    EXPECT_EQ(gw.labels.back(), (std::pair<std::string, std::string>{"app", "api-gateway"}));

    const auto& replica = find(snap, ResourceKind::Pods, "postgres-replica-1");
    // The claim joins the claim template, the set and the ordinal: "data", "postgres-cluster" and
    // "1". The pod is named after its role, so its own name does not yield the claim.
    EXPECT_EQ(replica.object["spec"]["volumes"][0]["persistentVolumeClaim"]["claimName"], "data-postgres-cluster-1");
    EXPECT_EQ(find(snap, ResourceKind::Pods, "billing-reconciler-289102-q9f2x").object["metadata"]["ownerReferences"][0]["apiVersion"],
              "batch/v1");
    const auto& crash = find(snap, ResourceKind::Pods, "checkout-worker-5f9b8c7d-l2w8j");
    EXPECT_EQ(crash.object["status"]["containerStatuses"][0]["state"]["waiting"]["reason"], "CrashLoopBackOff");
    EXPECT_TRUE(find(snap, ResourceKind::Pods, "search-indexer-6b8d9f4c-p4k9t").object["spec"].contains("initContainers"));
    EXPECT_EQ(find(snap, ResourceKind::Pods, "preview-web-9c4d2e1f-m8x3a").object["status"]["containerStatuses"][0]["state"]["waiting"]["reason"],
              "ContainerCreating");
}

TEST(DemoDataset, WorkloadsServicesAndIngress) {
    auto snap = demo_snapshot();
    const auto& checkout = find(snap, ResourceKind::Deployments, "checkout-worker");
    EXPECT_EQ(checkout.object["status"]["unavailableReplicas"], 1);
    EXPECT_EQ(checkout.object["status"]["conditions"][0]["reason"], "MinimumReplicasUnavailable");
    EXPECT_EQ(keys(checkout.object["status"]),
              (std::vector<std::string>{"readyReplicas", "availableReplicas", "replicas", "updatedReplicas", "unavailableReplicas", "conditions"}));
    EXPECT_EQ(find(snap, ResourceKind::Deployments, "api-gateway").object["spec"]["template"]["spec"]["serviceAccountName"], "api-gateway");
    const auto& prom = find(snap, ResourceKind::StatefulSets, "prometheus-server");
    EXPECT_EQ(prom.object["spec"]["volumeClaimTemplates"][0]["metadata"]["name"], "prometheus-data");
    EXPECT_EQ(keys(prom.object["status"]), (std::vector<std::string>{"replicas", "readyReplicas"}));
    const auto& pg = find(snap, ResourceKind::Services, "postgres-primary");
    // The selector holds the app label of the StatefulSet, which differs from the Service's own
    // name.
    EXPECT_EQ(pg.object["spec"]["selector"]["app"], "postgres-cluster");
    EXPECT_FALSE(pg.object->contains("status"));
    const auto& gw = find(snap, ResourceKind::Services, "api-gateway");
    EXPECT_EQ(gw.object["spec"]["ports"][0]["targetPort"], 8443);
    EXPECT_TRUE(gw.object["status"]["loadBalancer"]["ingress"][0].contains("hostname"));
    const auto& ing = snap.rows(ResourceKind::Ingresses)[0];
    EXPECT_EQ(ing.object["spec"]["rules"].size(), 2u);
    EXPECT_EQ(keys(ing.object["spec"]), (std::vector<std::string>{"ingressClassName", "rules", "tls"}));
}

TEST(DemoDataset, RowsOnlyWhereEmptyAndMergedByName) {
    ClusterSnapshot s;
    ResourceRow a;
    a.name = "a";
    s.set_rows_if_empty(ResourceKind::Jobs, {a});
    ResourceRow b;
    b.name = "b";
    // The list already holds a row, so this call must change nothing.
    s.set_rows_if_empty(ResourceKind::Jobs, {b});
    ASSERT_EQ(s.rows(ResourceKind::Jobs).size(), 1u);
    EXPECT_EQ(s.rows(ResourceKind::Jobs)[0].name, "a");
    // Even an empty list leaves an entry for its kind, so a kind that was set to nothing differs
    // from one never set.
    s.set_rows_if_empty(ResourceKind::CronJobs, {});
    EXPECT_EQ(s.lists.count(ResourceKind::CronJobs), 1u);
    // The list holds a, and the merge brings a and b: a is matched by name, so two rows result,
    // not three.
    s.merge_rows(ResourceKind::Jobs, {a, b});
    EXPECT_EQ(s.rows(ResourceKind::Jobs).size(), 2u);
    auto refs = demo_owner_references("Job", "billing-reconciler-289102", "batch/v1");
    EXPECT_EQ(refs.dump(),
              R"([{"apiVersion":"batch/v1","kind":"Job","name":"billing-reconciler-289102","controller":true,"uid":"demo-Job-billing-reconciler-289102"}])");
    auto templates = demo_workload_objects();
    // Fatal, because the fixed indexes below would read past the end of a shorter list.
    ASSERT_EQ(templates.size(), 11u);
    EXPECT_TRUE(templates[1].volumes.is_array() && templates[1].volumes.empty());
    EXPECT_TRUE(templates[5].security_context.is_null());
}

// The first template whose prefix a pod name begins with is the pod's; a
// second fit would hand the pod another workload's volumes and owner.
TEST(DemoDataset, EveryDemoPodFitsExactlyOneWorkloadTemplate) {
    const auto templates = demo_workload_objects();
    const auto again = demo_workload_objects();
    ASSERT_EQ(again.size(), templates.size());
    for (std::size_t i = 0; i < templates.size(); ++i) {
        SCOPED_TRACE(templates[i].app);
        EXPECT_EQ(templates[i].volumes.dump(), again[i].volumes.dump());
        EXPECT_EQ(templates[i].security_context.dump(), again[i].security_context.dump());
        EXPECT_EQ(templates[i].pod_prefix, again[i].pod_prefix);
        // Templates are identified by position here and in the loop below, so inserting one ahead
        // of these shifts the expected indexes.
        EXPECT_EQ(templates[i].init_image.has_value(), i == 1) << "only the indexer waits for its database";
        EXPECT_TRUE(templates[i].volumes.is_array());
    }
    for (std::size_t i : {1u, 5u, 6u}) EXPECT_TRUE(templates[i].security_context.is_null()) << i;
    const auto snap = demo_snapshot();
    for (const auto& pod : snap.rows(ResourceKind::Pods)) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. An empty prefix would fit every pod.
        const auto fits = std::count_if(templates.begin(), templates.end(),
                                        [&](const WorkloadTemplate& t) { return pod.name.rfind(t.pod_prefix, 0) == 0; });
        EXPECT_EQ(fits, 1) << pod.name;
    }
    // A Deployment is found by its app alone: the ingress controller's name is its DaemonSet's.
    EXPECT_EQ(std::count_if(templates.begin(), templates.end(),
                            [](const WorkloadTemplate& t) { return t.app == "ingress-nginx-controller"; }),
              0);
}

}  // namespace
}  // namespace kelmo::kube::demo
