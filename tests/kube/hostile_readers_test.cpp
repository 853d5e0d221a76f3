// Readers of what a broken or hostile API server sends, fed realistic
// documents with one member at a time replaced by each other JSON type: a
// mistyped member reads as absent or gives the reader's own error, never an
// exception (which once ended the program from inside a task).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "action_fixture.h"
#include "core/channel.h"
#include "core/task.h"
#include "kube/actions/node_drain.h"
#include "kube/actions/yaml_edit.h"
#include "kube/argo/argo_tree.h"
#include "kube/argo_app.h"
#include "kube/checks/cluster_checks.h"
#include "kube/cluster_snapshot.h"
#include "kube/demo/demo_snapshot.h"
#include "kube/describe/describe_object.h"
#include "kube/helm_ops/release_revisions.h"
#include "kube/helm_release.h"
#include "kube/helm_revision.h"
#include "kube/helm_rows.h"
#include "kube/kind_rows.h"
#include "kube/pod_node_rows.h"
#include "kube/rbac/rbac_rules.h"
#include "kube/snapshot_arms.h"
#include "kube/workload_rows.h"
#include "kube/xray/xray_tree.h"
#include "support/json_variants.h"
#include "support/row_builders.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Carries a mirror annotation, a DaemonSet controller and an emptyDir volume together, so a
// variant that breaks one of them still has the other two to be classified by. It returns by
// value, and the test below changes its own copy.
Json drained_pod() {
    return Json::parse(R"({"apiVersion":"v1","kind":"Pod",
      "metadata":{"name":"web-1","namespace":"shop","uid":"u1",
        "annotations":{"kubernetes.io/config.mirror":"x"},
        "ownerReferences":[{"apiVersion":"apps/v1","kind":"DaemonSet","name":"proxy","uid":"d1","controller":true}]},
      "spec":{"nodeName":"node-a","volumes":[{"name":"v","emptyDir":{}}]},
      "status":{"phase":"Running"}})");
}

// The sweep only asks that no variant throws, so its results are dropped. The hand-made cases
// after it fix which verdict a mistyped owner must lead to.
TEST(HostileReaders, DrainPlanOfPodsOfEveryShape) {
    test::expect_variants_read("classify_drain_pods", drained_pod(), [](const Json& pod) {
        (void)classify_drain_pods({pod}, DrainOptions{});
        (void)drain_pod_key(pod);
    });
    // An owner whose controller flag is no boolean controls nothing; a kind that is no text names none.
    auto pod = drained_pod();
    // Removed so that the verdicts below turn on the owner and the volume alone.
    pod["metadata"].erase("annotations");
    // The string "true", not the boolean. Were it accepted, the DaemonSet would count as the pod's
    // controller; instead the pod is judged as unowned by it and the emptyDir volume is the one
    // reason given.
    pod["metadata"]["ownerReferences"][0]["controller"] = "true";
    EXPECT_EQ(classify_drain_pods({pod}, DrainOptions{}).blocked,
              (std::vector<PodReason>{{"shop/web-1", "Uses emptyDir data"}}));
    // The flag is a real boolean again, which leaves the kind as the only mistyped member of the
    // owner.
    pod["metadata"]["ownerReferences"][0]["controller"] = true;
    // A one-element array whose element is the right word: a reader that turned any JSON into
    // text, or looked inside the array, could still see a DaemonSet here.
    pod["metadata"]["ownerReferences"][0]["kind"] = Json::array({"DaemonSet"});
    DrainOptions with_data;
    // Lifts the emptyDir objection seen above, so the pod has to land in the evict list. That
    // shows the unreadable kind neither blocks the pod nor passes it off as a DaemonSet's.
    with_data.delete_emptydir_data = true;
    EXPECT_EQ(classify_drain_pods({pod}, with_data).evict, (std::vector<std::string>{"shop/web-1"}));
}

// Each kind here needs at least one row in the demo cluster and a builder behind
// test::row_builder. A kind without a row, or one listed twice, makes the map below smaller than
// this array, and the size assertion in the sweep fails.
constexpr ResourceKind kSnapshotKinds[] = {
    ResourceKind::Pods,       ResourceKind::Nodes,       ResourceKind::Deployments,  ResourceKind::ReplicaSets,
    ResourceKind::StatefulSets, ResourceKind::DaemonSets, ResourceKind::Jobs,        ResourceKind::CronJobs,
    ResourceKind::Services,   ResourceKind::Ingresses,   ResourceKind::Endpoints,    ResourceKind::ConfigMaps,
    ResourceKind::Secrets,    ResourceKind::Pvcs,        ResourceKind::Hpas,         ResourceKind::ServiceAccounts,
    ResourceKind::Roles,      ResourceKind::ClusterRoles, ResourceKind::RoleBindings, ResourceKind::ClusterRoleBindings};

// One object of each kind from the demo cluster: they refer to each other
// (pods to their claims, secrets and owners; bindings to roles), so the
// readers follow every reference from a mistyped member.
const ClusterSnapshot& demo_cluster() {
    // Built on the first call and kept until the program ends, so the references handed out stay
    // valid and the snapshot is made once for all the tests here.
    static const ClusterSnapshot demo = demo::demo_snapshot();
    return demo;
}

const std::map<ResourceKind, Json>& demo_objects() {
    // The lambda is called on the spot, which lets the map be filled in a loop and still be const
    // afterwards.
    static const std::map<ResourceKind, Json> objects = [] {
        const ClusterSnapshot& demo = demo_cluster();
        std::map<ResourceKind, Json> out;
        for (ResourceKind kind : kSnapshotKinds) {
            const auto& rows = demo.rows(kind);
            // front() on an empty list is undefined, so a kind without rows is left out here and
            // shows up later as a wrong map size.
            if (!rows.empty()) out[kind] = rows.front().object;
        }
        return out;
    }();
    return objects;
}

// One snapshot holds a single good row of each kind. For each kind in turn its row is swapped for
// every variant and the readers run over the whole snapshot, so a broken object is also reached
// through the good ones that refer to it.
TEST(HostileReaders, ChecksXrayRbacAndDescribeOverRowsOfEveryShape) {
    // Stops the test at once if a kind has no sample, which would otherwise shrink the sweep
    // without a sign.
    ASSERT_EQ(demo_objects().size(), std::size(kSnapshotKinds));
    ClusterSnapshot snap;
    for (const auto& [kind, object] : demo_objects()) snap.lists[kind] = {test::row_builder(kind)(object)};
    for (const auto& [kind, object] : demo_objects()) {
        test::expect_variants_read(view_id(kind), object, [&, kind = kind](const Json& variant) {
            // Overwrites the row in place, so each list keeps exactly one row and no earlier
            // variant stays behind to blur a failure.
            snap.lists[kind].front() = test::row_builder(kind)(variant);
            (void)run_cluster_checks(snap, nullptr, std::nullopt);
            // The pod tree is built for every kind, since pods refer to objects of many other
            // kinds. When the kind is Pods itself, the same tree is simply built twice.
            for (ResourceKind tree : {kind, ResourceKind::Pods}) (void)build_xray_roots(snap, tree, std::nullopt);
            // A range test on the enumerators: it relies on the service account, role and binding
            // kinds standing next to each other in ResourceKind. Reordering them there changes
            // which kinds get the RBAC readers.
            if (kind >= ResourceKind::ServiceAccounts && kind <= ResourceKind::ClusterRoleBindings) {
                // Follows the references from subject to rules; the loop after it goes the other
                // way, from a role to its bindings.
                for (const auto& subject : rbac::all_subjects(snap))
                    for (const auto& rule : rbac::rules_for_subject(snap, subject)) (void)rbac::rule_resource_text(rule);
                for (const auto& role : snap.rows(ResourceKind::ClusterRoles))
                    (void)rbac::bindings_for_role(snap, "ClusterRole", role.name, std::nullopt);
            }
            (void)describe_object(snap.rows(kind).front(), snap);
        });
        // Puts the good row back before the next kind, so only one object in the snapshot is
        // broken at any time.
        snap.lists[kind].front() = test::row_builder(kind)(object);
    }
}

TEST(HostileReaders, HelmAndArgoRecordsOfEveryShape) {
    const ClusterSnapshot& demo = demo_cluster();
    // Guards the front() on the next line.
    ASSERT_FALSE(demo.rows(ResourceKind::ArgoApps).empty());
    const Json app = demo.rows(ResourceKind::ArgoApps).front().object;
    test::expect_variants_read("Argo CD application", app, [&](const Json& variant) {
        (void)argo_app_row(variant);
        (void)short_revision(variant);
        // The variant stands beside the intact application, so grouping has to cope with a good
        // and a broken summary in the same input.
        const auto groups = build_argo_app_tree({summarize_argo_app(variant), summarize_argo_app(app)});
        (void)layout_argo_app_tree(groups);
    });

    // A decoded release record with a chart, config, manifest and hook, so each reader below has
    // members of its own that can be broken.
    const Json record = Json::parse(R"({"name":"web","namespace":"shop","version":2,
      "info":{"status":"deployed","first_deployed":"2026-01-01T00:00:00Z","last_deployed":"2026-01-02T00:00:00Z",
        "description":"Upgrade complete","notes":"n"},
      "chart":{"metadata":{"name":"web","version":"1.2.3","appVersion":"4.5"},"values":{"a":1}},
      "config":{"replicas":2},"manifest":"apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: c\n",
      "hooks":[{"name":"h","kind":"Job","events":["pre-rollback"],"manifest":"kind: Job"}]})");
    // The rollback runs twice with the arguments swapped, so each of its two records is the
    // mistyped one in turn while the other stays intact.
    test::expect_variants_read("Helm release record", record, [&](const Json& variant) {
        (void)read_release_payload(variant);
        (void)release_hook_events(variant);
        (void)release_manifest(variant);
        (void)rollback_release_record(record, variant, "2026-01-03T00:00:00Z");
        (void)rollback_release_record(variant, record, "2026-01-03T00:00:00Z");
        // set_release_status changes the record it is given and the variant is const, so it works
        // on a copy.
        Json copy = variant;
        set_release_status(copy, "superseded");
    });

    // From here the variants break the secret around the record, not the record itself. Building
    // the secret can fail, hence the check before it is dereferenced.
    auto secret = release_secret(record, {{"status", "deployed"}});
    ASSERT_TRUE(secret.ok()) << secret.error().chain();
    test::expect_variants_read("Helm release secret", *secret, [&](const Json& variant) {
        (void)helm_release_rows({variant, *secret});
        (void)release_revisions_from_secrets({variant, *secret}, "web");
        (void)release_record_replacement(variant, record, 1767225600);
    });
}

class HostileServer : public ActionServerTest {
protected:
    // Waits of a few milliseconds, passed to drain_node so that a drain that has to wait or give
    // up does so quickly.
    static constexpr DrainTiming kQuick{std::chrono::milliseconds(50), std::chrono::milliseconds(20),
                                        std::chrono::milliseconds(1)};
};

TEST_F(HostileServer, DrainOverAnswersOfTheWrongShape) {
    // The pod has a controller and no volumes, so it is a plain candidate for eviction and the
    // drain gets as far as reading it again afterwards.
    api_.load(R"(
apiVersion: v1
kind: Node
metadata: {name: node-a}
---
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop, ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: web, uid: r1, controller: true}]}
spec: {nodeName: node-a, containers: [{name: web, image: nginx}]}
)");
    // After the eviction the pod's read answers a Status whose reason is a number.
    api_.answer("GET", "/api/v1/namespaces/shop/pods/web-1", 404, R"({"kind":"Status","code":404,"reason":404,"message":7})");
    // The sender moves into the drain, which runs to its end inside block_on. The events wait in
    // the channel and are read afterwards without blocking.
    auto [tx, rx] = core::channel<DrainEvent>();
    core::block_on(drain_node(context_, "node-a", DrainOptions{}, std::move(tx), false, kQuick));
    std::vector<std::string> seen;
    // Other event types are passed over; only failures and the closing counts are kept, in the
    // order they were sent.
    while (auto e = rx.try_recv()) {
        if (const auto* f = std::get_if<drain_event::PodFailed>(&*e)) seen.push_back("failed " + f->pod);
        if (const auto* f = std::get_if<drain_event::Finished>(&*e))
            seen.push_back("finished " + std::to_string(f->evicted) + "/" + std::to_string(f->failed));
    }
    // The 404 alone doesn't prove the pod gone when its reason is not text. The pod counts as
    // failed, giving 0 evicted and 1 failed, and the drain still reports that it finished.
    EXPECT_EQ(seen, (std::vector<std::string>{"failed shop/web-1", "finished 0/1"}));
}

TEST_F(HostileServer, YamlReplaceOverADiscoveryOfTheWrongShape) {
    // The stored object and the edited text differ only in data.a, "1" against "2", so reading
    // that value back shows whether the replace took effect.
    api_.load("apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c, namespace: shop}\ndata: {a: '1'}\n");
    const std::string edited = "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c, namespace: shop}\ndata: {a: '2'}\n";
    // Entries of every wrong shape before the one that names the kind.
    api_.answer("GET", "/api/v1", 200, R"({"kind":"APIResourceList","groupVersion":"v1","resources":[
        7, {"name":7,"kind":"ConfigMap"}, {"name":"configmaps","kind":["ConfigMap"]},
        {"name":"configmaps/status","kind":"ConfigMap"},
        {"name":"configmaps","kind":"ConfigMap","namespaced":true,"verbs":["get","update"]}]})", 1);
    auto applied = core::block_on(replace_object(context_, edited, std::nullopt, false));
    // The message after the assertion is evaluated only when it fails, which is when the variant
    // holds an ApplyError and std::get can fetch it.
    ASSERT_TRUE(std::holds_alternative<ApplyOutcome>(applied)) << std::get<ApplyError>(applied).message;
    EXPECT_EQ(std::get<ApplyOutcome>(applied), ApplyOutcome::Applied);
    // Looks at the server's stored object, not just the reported outcome.
    EXPECT_EQ((*api_.object("v1", "ConfigMap", "shop", "c"))["data"]["a"], "2");

    // The whole answer is an array, or resources is an object or a string. Each must end in the
    // ordinary unknown-type error, as if the list named no kinds.
    for (const char* list : {R"([])", R"({"resources":{"name":"configmaps"}})", R"({"resources":"configmaps"})"}) {
        api_.answer("GET", "/api/v1", 200, list, 1);
        auto answer = core::block_on(replace_object(context_, edited, std::nullopt, false));
        ASSERT_TRUE(std::holds_alternative<ApplyError>(answer)) << list;
        EXPECT_EQ(std::get<ApplyError>(answer).message, "the server doesn't have a resource type \"ConfigMap\" in v1");
    }
    // A scope that is no boolean reads as cluster-wide, where the server has no such object.
    api_.answer("GET", "/api/v1", 200, R"({"resources":[{"name":"configmaps","kind":"ConfigMap","namespaced":"yes"}]})", 1);
    auto scoped = core::block_on(replace_object(context_, edited, std::nullopt, false));
    ASSERT_TRUE(std::holds_alternative<ApplyError>(scoped));
    // The path lacks namespaces/shop, which shows how the scope was read. The error alone could
    // have come from some other step.
    EXPECT_EQ(api_.requests_to("PUT", "/api/v1/configmaps/c").size(), 1u);
}

}  // namespace
}  // namespace kelmo::kube
