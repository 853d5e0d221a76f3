// The action jobs on the wire against the test API server, beside kubectl
// where it is installed: cordon, suspend, set image, scale, a CronJob run
// now, the write guard, and the names and coordinates they are built from.
#include <gtest/gtest.h>

#include "action_fixture.h"
#include "core/task.h"
#include "kube/actions/api_kinds.h"
#include "kube/actions/cronjob_trigger.h"
#include "kube/actions/generated_names.h"
#include "kube/actions/object_patches.h"
#include "kube/actions/ownership.h"
#include "kube/rollout_restart.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Runs the jobs that change cluster objects and checks the request sent, the object left on the
// server and the wording of errors. The plain TESTs cover the pure builders these jobs rest on:
// generated names, API coordinates, ownership matching, patch bodies and the Job made from a
// CronJob. The Actions tests load this cluster into api_, block on a job that is given the
// fixture's context name, then read the request log and the stored objects. The write rules are
// process-wide, so a test that needs other rules must set them before it runs the job.
constexpr const char* kCluster = R"(
apiVersion: v1
kind: Node
metadata: {name: node-a}
spec: {unschedulable: true}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec:
  replicas: 2
  template:
    spec:
      containers: [{name: web, image: "nginx:1.27"}, {name: proxy, image: "envoy:1.30"}]
      initContainers: [{name: migrate, image: "flyway:9"}]
---
apiVersion: apps/v1
kind: ReplicaSet
metadata: {name: web-5d8, namespace: shop}
---
apiVersion: batch/v1
kind: CronJob
metadata: {name: backup, namespace: shop}
spec:
  schedule: "0 3 * * *"
  suspend: false
  jobTemplate:
    metadata:
      labels: {app: backup}
      annotations: {team: data, cronjob.kubernetes.io/instantiate: scheduled}
    spec:
      template:
        spec:
          restartPolicy: OnFailure
          containers: [{name: backup, image: "busybox:1.37"}]
)";

TEST(GeneratedNames, SuffixesAndNames) {
    // A seeded suffix is repeatable. The name checks below pass the suffix of seed 1, so whole
    // names can be compared.
    EXPECT_EQ(name_suffix_from_seed(0, 5), "bbbbb");
    EXPECT_EQ(name_suffix_from_seed(1, 5), "nlzjh");
    const auto drawn = random_name_suffix(5);
    ASSERT_EQ(drawn.size(), 5u);
    // A random suffix can only be held to its length and its alphabet.
    EXPECT_EQ(drawn.find_first_not_of(kNameSuffixAlphabet), std::string::npos);

    // A 63 character pod name leaves 63 - 12 ("kelmo-shell-") - 6 ("-nlzjh") = 45 characters for
    // the node. These 44 letters plus a hyphen fill that exactly, so the cut falls right behind
    // the hyphen.
    const std::string a44(44, 'a');
    // Node names are lowercased, and a run of other characters becomes one hyphen: the two bytes
    // of the accented letter give "n-ud". Hyphens at the ends go, and when nothing is left the
    // middle part disappears with its hyphen, as for "..__".
    struct Case {
        std::string node, pod;
    } cases[] = {
        {"GPU_Node.7", "kelmo-shell-gpu-node-7-nlzjh"},
        {"", "kelmo-shell-nlzjh"},
        {"..__", "kelmo-shell-nlzjh"},
        {"n\xC3\xA9ud", "kelmo-shell-n-ud-nlzjh"},
        {a44 + "-bbbbbbb", "kelmo-shell-" + a44 + "-nlzjh"},  // cut right after the hyphen, which goes
    };
    for (const auto& c : cases) {
        const auto pod = node_shell_pod_name(c.node, "nlzjh");
        EXPECT_EQ(pod, c.pod) << c.node;
        // 63 characters is the limit of a DNS label.
        EXPECT_LE(pod.size(), 63u);
    }
    // 12 + 44 + 6: the hyphen that was cut off isn't made up for with the next character of the
    // node name.
    EXPECT_EQ(node_shell_pod_name(a44 + "-bbbbbbb", "nlzjh").size(), 62u);

    EXPECT_EQ(manual_job_name("backup", "nlzjh"), "backup-manual-nlzjh");
    // "-manual-" and the suffix take 13 characters, which leaves 50 for the CronJob's name. The
    // cut keeps 49 letters and one hyphen, and that hyphen is dropped before "-manual-" adds its
    // own.
    const std::string long_name = std::string(49, 'x') + "---";  // 52 characters, the 50th a hyphen
    EXPECT_EQ(manual_job_name(long_name, "nlzjh"), std::string(49, 'x') + "-manual-nlzjh");
    // With no hyphen at the cut all 50 characters stay, and 50 + 13 reaches the limit exactly.
    EXPECT_EQ(manual_job_name(std::string(52, 'y'), "nlzjh").size(), 63u);
}

TEST(ApiKinds, CoordinatesAndScope) {
    struct Case {
        ResourceKind kind;
        const char *api_version, *api_kind, *plural;
    } cases[] = {
        {ResourceKind::Nodes, "v1", "Node", "nodes"},
        {ResourceKind::Events, "v1", "Event", "events"},
        {ResourceKind::Endpoints, "v1", "Endpoints", "endpoints"},
        {ResourceKind::Hpas, "autoscaling/v2", "HorizontalPodAutoscaler", "horizontalpodautoscalers"},
        {ResourceKind::ArgoApps, "argoproj.io/v1alpha1", "Application", "applications"},
    };
    for (const auto& c : cases) {
        auto api = api_resource_for_kind(c.kind);
        ASSERT_TRUE(api) << c.api_kind;
        EXPECT_EQ(api->api_version, c.api_version);
        EXPECT_EQ(api->kind, c.api_kind);
        EXPECT_EQ(api->plural, c.plural);
    }
    // The core group has an empty name, which is why its api_version is a bare "v1".
    EXPECT_TRUE(api_resource_for_kind(ResourceKind::Nodes)->group.empty());
    // These kinds have no API resource behind them and give an empty result, so a caller has to
    // test it before use.
    for (auto none : {ResourceKind::Overview, ResourceKind::HelmReleases, ResourceKind::PortForwards,
                      ResourceKind::KelmoForwards, ResourceKind::Other})
        EXPECT_FALSE(api_resource_for_kind(none));
    EXPECT_TRUE(kind_is_cluster_scoped(ResourceKind::Crds));
    EXPECT_FALSE(kind_is_cluster_scoped(ResourceKind::ArgoApps));
    // Dynamic is reported as namespaced, like any kind that isn't known to be cluster scoped.
    EXPECT_FALSE(kind_is_cluster_scoped(ResourceKind::Dynamic));
    // A cluster-scoped kind ignores the namespace it is given, and the name is percent-encoded.
    // Core kinds live under /api, those of a named group under /apis, as the next line shows.
    EXPECT_EQ(kind_object_path(ResourceKind::Nodes, "shop", "node a"), "/api/v1/nodes/node%20a");
    EXPECT_EQ(kind_object_path(ResourceKind::CronJobs, "shop", "backup"), "/apis/batch/v1/namespaces/shop/cronjobs/backup");
}

TEST(Ownership, PodsOfADeploymentAndSelectorTexts) {
    auto row = [](std::string name, std::optional<std::string> ns, std::optional<std::string> owner = std::nullopt,
                  const char* object = "{}") {
        ResourceRow r;
        r.name = std::move(name);
        r.ns = std::move(ns);
        r.owner = std::move(owner);
        // The text is parsed before row returns, so the pointer into a temporary string that the
        // cases pass is good for long enough.
        r.object = Json::parse(object);
        return r;
    };
    // Builds an object whose metadata holds a single owner reference, the shape ownership is read
    // from first hand; the row's owner text is the other source.
    auto owned_by = [](const char* kind, const char* name) {
        return std::string(R"({"metadata":{"ownerReferences":[{"kind":")") + kind + R"(","name":")" + name + R"("}]}})";
    };
    // A pod belongs to a deployment when its owner is a ReplicaSet whose name, cut at the last
    // dash, equals the deployment's name: "web-api-7d9f5c" gives "web-api", which isn't "web".
    // Both rows must also have the same namespace, and a deployment without one owns nothing here.
    struct Case {
        const char* what;
        ResourceRow deployment, pod;
        bool owned;
    } cases[] = {
        {"its replica set", row("web", "shop"), row("p", "shop", {}, owned_by("ReplicaSet", "web-7d9f5c").c_str()), true},
        {"another deployment's", row("web", "shop"), row("p", "shop", {}, owned_by("ReplicaSet", "web-api-7d9f5c").c_str()), false},
        {"the last dash counts", row("web-7d9f5c", "shop"), row("p", "shop", {}, owned_by("ReplicaSet", "web-7d9f5c-x1").c_str()), true},
        {"no dash", row("web", "shop"), row("p", "shop", {}, owned_by("ReplicaSet", "webabcdefgh").c_str()), false},
        {"a stateful set", row("web", "shop"), row("p", "shop", {}, owned_by("StatefulSet", "web-7d9f5c").c_str()), false},
        {"other namespace", row("web", "shop"), row("p", "dev", {}, owned_by("ReplicaSet", "web-7d9f5c").c_str()), false},
        {"one without namespace", row("web", std::nullopt), row("p", "shop", {}, owned_by("ReplicaSet", "web-7d9f5c").c_str()), false},
        {"the row's owner text", row("web", "shop"), row("p", "shop", "ReplicaSet/web-7d9f5c"), true},
        {"no owner at all", row("web", "shop"), row("p", "shop"), false},
        {"a bare prefix", row("", "shop"), row("p", "shop", "ReplicaSet/"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(pod_owned_by_deployment(c.deployment, c.pod), c.owned) << c.what;

    // Label values are strings, so a number or a boolean gives no pair instead of being turned
    // into text.
    EXPECT_EQ(string_value_pairs("app", Json("web")), (std::pair<std::string, std::string>{"app", "web"}));
    EXPECT_FALSE(string_value_pairs("replicas", Json(3)));
    EXPECT_FALSE(string_value_pairs("on", Json(true)));
}

TEST(ObjectPatches, SetImageBodies) {
    // The last argument picks initContainers over containers. A CronJob holds its pod spec under
    // jobTemplate and template, while a Pod has it directly in spec. The bodies name just the
    // container and its image, so nothing else is touched.
    EXPECT_EQ(*set_image_patch(ResourceKind::CronJobs, "c", "i:2", true),
              R"({"spec":{"jobTemplate":{"spec":{"template":{"spec":{"initContainers":[{"name":"c","image":"i:2"}]}}}}}})");
    EXPECT_EQ(*set_image_patch(ResourceKind::Pods, "c", "i:2", false), R"({"spec":{"containers":[{"name":"c","image":"i:2"}]}})");
    // Kinds without support give an error that names the kind, and no body.
    EXPECT_EQ(set_image_patch(ResourceKind::ReplicaSets, "c", "i", false).error().message(),
              "set image isn't supported for ReplicaSets");
    EXPECT_EQ(set_image_patch(ResourceKind::Jobs, "c", "i", false).error().message(), "set image isn't supported for Jobs");
}

using Actions = ActionServerTest;

TEST_F(Actions, CordonAndSuspendPatches) {
    api_.load(kCluster);
    // The two flags are demo mode and the wanted state. node-a is loaded as cordoned, so this
    // uncordon has something to change.
    ASSERT_TRUE(core::block_on(set_node_unschedulable(context_, "node-a", false, false)));
    auto sent = api_.requests_to("PATCH", "/api/v1/nodes/node-a");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].content_type, "application/merge-patch+json");
    EXPECT_EQ(sent[0].body, R"({"spec":{"unschedulable":false}})") << "uncordon sets false, never removes";
    EXPECT_EQ(sent[0].target, "/api/v1/nodes/node-a") << "no field manager";

    ASSERT_TRUE(core::block_on(set_cronjob_suspend(context_, "shop", "backup", false, true)));
    // Read back from the stored object: the server took the patch, it wasn't merely sent.
    EXPECT_EQ((*api_.object("batch/v1", "CronJob", "shop", "backup"))["spec"]["suspend"], true);

    auto missing = core::block_on(set_node_unschedulable(context_, "node-x", false, true));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain(), "nodes \"node-x\" not found") << "the server's message, no code";

    // The earlier patches must leave the log, because the demo calls are judged by an empty one.
    // Their context doesn't exist either, so success shows that demo mode needs no connection.
    api_.clear_log();
    EXPECT_TRUE(core::block_on(set_node_unschedulable("nowhere", "node-a", true, true))) << "demo";
    EXPECT_TRUE(core::block_on(set_cronjob_suspend("nowhere", "shop", "backup", true, true)));
    EXPECT_TRUE(api_.requests().empty());
}

TEST_F(Actions, SetImageChangesOnlyTheNamedContainer) {
    api_.load(kCluster);
    ASSERT_TRUE(core::block_on(set_container_image(context_, "shop", "web", "proxy", "envoy:1.31",
                                                   ResourceKind::Deployments, false, false)));
    // The patch has to merge the list by container name. With a plain JSON merge patch the
    // one-entry list would replace both containers and the nginx one would be lost.
    auto spec = (*api_.object("apps/v1", "Deployment", "shop", "web"))["spec"]["template"]["spec"];
    EXPECT_EQ(spec["containers"][0]["image"], "nginx:1.27");
    EXPECT_EQ(spec["containers"][1]["image"], "envoy:1.31");
    EXPECT_EQ(spec["initContainers"][0]["image"], "flyway:9");
    // This ReplicaSet does exist in the loaded cluster, so the error comes from its kind and not
    // from a missing object.
    auto refused = core::block_on(set_container_image(context_, "shop", "web-5d8", "web", "x:1",
                                                      ResourceKind::ReplicaSets, false, false));
    EXPECT_EQ(refused.error().message(), "set image isn't supported for ReplicaSets");
}

TEST_F(Actions, ScaleAndRestart) {
    api_.load(kCluster);
    // A negative count is raised to zero: -3 is sent as replicas 0.
    ASSERT_TRUE(core::block_on(scale_workload(context_, false, ResourceKind::Deployments, "shop", "web", -3)));
    auto sent = api_.requests_to("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"spec":{"replicas":0}})");
    // requests_to finds requests by path alone; target also holds the query, here the field
    // manager that scaling sends and cordoning doesn't.
    EXPECT_EQ(sent[0].target, "/apis/apps/v1/namespaces/shop/deployments/web?fieldManager=kelmo-ide");
    for (auto kind : {ResourceKind::DaemonSets, ResourceKind::ReplicaSets})
        EXPECT_EQ(core::block_on(scale_workload(context_, false, kind, "shop", "web", 1)).error().message(),
                  "scaling is only supported for Deployments and StatefulSets");
    auto unreachable = core::block_on(scale_workload("no-such-context", false, ResourceKind::ReplicaSets, "shop", "w", 1));
    ASSERT_FALSE(unreachable);
    EXPECT_NE(unreachable.error().chain().find("no-such-context"), std::string::npos)
        << "the connection fails before the kind is checked: " << unreachable.error().chain();
}

TEST_F(Actions, TheWriteGuardRefusesBeforeSending) {
    api_.load(kCluster);
    WriteRules rules;
    // True makes this one context read-only, whatever the other contexts may do.
    rules.contexts[context_] = true;
    set_write_rules(rules);
    // The initialisers run the jobs one after another, so all five have ended before the first
    // check.
    struct Job {
        const char* what;
        Status outcome;
    } jobs[] = {
        {"cordon", core::block_on(set_node_unschedulable(context_, "node-a", false, true))},
        {"suspend", core::block_on(set_cronjob_suspend(context_, "shop", "backup", false, true))},
        {"image", core::block_on(set_container_image(context_, "shop", "web", "web", "x:1", ResourceKind::Deployments,
                                                     false, false))},
        {"scale", core::block_on(scale_workload(context_, false, ResourceKind::Deployments, "shop", "web", 1))},
        {"restart", core::block_on(rollout_restart(context_, false, ResourceKind::Deployments, "shop", "web"))},
    };
    for (const auto& j : jobs) {
        ASSERT_FALSE(j.outcome) << j.what;
        EXPECT_EQ(j.outcome.error().message(), "Read-only") << j.what;
    }
    // Checked apart from the table because a trigger gives the new Job's name and not a bare
    // status.
    auto trigger = core::block_on(trigger_cronjob(context_, "shop", "backup", false));
    ASSERT_FALSE(trigger);
    EXPECT_EQ(trigger.error().message(), "Read-only");
    // A job may read before the guard stops it, so GETs are allowed in the log; any other method
    // would be a write that got through.
    for (const auto& r : api_.requests()) EXPECT_EQ(r.method, "GET") << r.target;

    // The order of precedence: a context's own switch beats the default, so false here allows
    // writing although default_read_only is set. all_read_only, set further down, beats both.
    rules.contexts[context_] = false;
    rules.default_read_only = true;
    set_write_rules(rules);
    EXPECT_TRUE(core::block_on(set_node_unschedulable(context_, "node-a", false, true))) << "its own switch holds";
    rules.all_read_only = true;
    set_write_rules(rules);
    EXPECT_FALSE(core::block_on(set_node_unschedulable(context_, "node-a", false, true)));
}

TEST(CronJobTrigger, JobFromTheTemplate) {
    const Json cronjob = Json::parse(R"({"metadata":{"name":"backup","namespace":"shop","uid":"u-1"},
        "spec":{"jobTemplate":{"metadata":{"labels":{"app":"b"},"annotations":{"team":"data","cronjob.kubernetes.io/instantiate":"x"}},
                               "spec":{"backoffLimit":2}}}})");
    // Name and time are passed in, so the whole Job can be compared with a fixed text.
    auto job = job_from_cronjob(cronjob, "backup-manual-nlzjh", "2026-12-19T07:00:00Z");
    ASSERT_TRUE(job);
    // The template's labels and annotations are carried over, except that "instantiate" is
    // overwritten with "manual". The members' order counts too, as Json compares in order.
    EXPECT_EQ(*job, Json::parse(R"({"apiVersion":"batch/v1","kind":"Job","metadata":{"name":"backup-manual-nlzjh",
        "namespace":"shop","labels":{"app":"b"},"annotations":{"team":"data","cronjob.kubernetes.io/instantiate":"manual",
        "batch.kubernetes.io/cronjob-scheduled-timestamp":"2026-12-19T07:00:00Z"},
        "ownerReferences":[{"apiVersion":"batch/v1","kind":"CronJob","name":"backup","uid":"u-1","controller":true,
        "blockOwnerDeletion":true}]},"spec":{"backoffLimit":2}})"));

    // An empty jobTemplate still makes a Job, with the absent parts left out instead of written as
    // null or empty.
    auto bare = job_from_cronjob(Json::parse(R"({"metadata":{"name":"b"},"spec":{"jobTemplate":{}}})"), "j", "t");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->contains("spec"));
    EXPECT_FALSE((*bare)["metadata"].contains("ownerReferences")) << "no uid, no owner";
    EXPECT_FALSE((*bare)["metadata"].contains("labels"));
    // The two are the "manual" mark and the scheduled timestamp, which are written even when the
    // template has no annotations.
    EXPECT_EQ((*bare)["metadata"]["annotations"].size(), 2u);
    // A CronJob with no spec at all is an error, unlike the empty template above.
    EXPECT_EQ(job_from_cronjob(Json::parse(R"({"metadata":{"name":"b"}})"), "j", "t").error().message(),
              "CronJob has no spec");
}

TEST_F(Actions, TriggerCreatesAManualJob) {
    api_.load(kCluster);
    auto first = core::block_on(trigger_cronjob(context_, "shop", "backup", false));
    ASSERT_TRUE(first) << first.error().chain();
    // The x's stand for the five drawn characters, so just the length is compared here and the
    // fixed part on the next line.
    ASSERT_EQ(first->size(), std::string("backup-manual-xxxxx").size());
    EXPECT_TRUE(first->starts_with("backup-manual-"));
    auto job = api_.object("batch/v1", "Job", "shop", *first);
    ASSERT_TRUE(job);
    const auto cronjob = *api_.object("batch/v1", "CronJob", "shop", "backup");
    EXPECT_EQ((*job)["metadata"]["ownerReferences"][0]["uid"], cronjob["metadata"]["uid"]);
    // The template in kCluster says "scheduled", so this shows the value being replaced; "team"
    // next to it has to survive.
    EXPECT_EQ((*job)["metadata"]["annotations"]["cronjob.kubernetes.io/instantiate"], "manual");
    EXPECT_EQ((*job)["metadata"]["annotations"]["team"], "data");
    EXPECT_TRUE((*job)["metadata"]["annotations"].contains("batch.kubernetes.io/cronjob-scheduled-timestamp"));
    EXPECT_EQ(api_.requests_to("POST", "/apis/batch/v1/namespaces/shop/jobs").at(0).target,
              "/apis/batch/v1/namespaces/shop/jobs?fieldManager=kelmo-ide");

    auto second = core::block_on(trigger_cronjob(context_, "shop", "backup", false));
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second) << "each run draws its own suffix";
    // The Job is built from the CronJob on the server, so a missing one fails with the server's
    // message.
    auto missing = core::block_on(trigger_cronjob(context_, "shop", "nightly", false));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "cronjobs.batch \"nightly\" not found");
    api_.clear_log();
    // Demo mode makes up a name of the usual form and sends nothing.
    auto demo = core::block_on(trigger_cronjob("nowhere", "shop", "backup", true));
    ASSERT_TRUE(demo);
    EXPECT_TRUE(demo->starts_with("backup-manual-"));
    EXPECT_TRUE(api_.requests().empty());
}

// kubectl's own requests on an equal server leave the same objects behind.
TEST_F(Actions, SameResultsAsKubectl) {
    // kubectl works on twin and our jobs on api_. Both start from the same objects, so any
    // difference afterwards comes from the requests.
    test::KubeApiServer twin;
    twin.load(kCluster);
    api_.load(kCluster);
    auto cordon = kubectl_on(twin, {"cordon", "node-a"});
    // The later kubectl results are used without a test of their own and rely on this check.
    if (!cordon) GTEST_SKIP() << "kubectl is not installed";
    ASSERT_EQ(cordon->exit_code, 0) << cordon->err;
    ASSERT_TRUE(core::block_on(set_node_unschedulable(context_, "node-a", false, true)));
    EXPECT_EQ((*twin.object("v1", "Node", "", "node-a"))["spec"], (*api_.object("v1", "Node", "", "node-a"))["spec"]);

    auto image = kubectl_on(twin, {"-n", "shop", "set", "image", "deployment/web", "proxy=envoy:1.31"});
    ASSERT_EQ(image->exit_code, 0) << image->err;
    ASSERT_TRUE(core::block_on(set_container_image(context_, "shop", "web", "proxy", "envoy:1.31",
                                                   ResourceKind::Deployments, false, false)));
    // In a strategic merge patch containers are matched by name, which is how kubectl changes one
    // of the two.
    EXPECT_EQ(twin.requests_to("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web").at(0).content_type,
              "application/strategic-merge-patch+json");
    EXPECT_EQ((*twin.object("apps/v1", "Deployment", "shop", "web"))["spec"],
              (*api_.object("apps/v1", "Deployment", "shop", "web"))["spec"]);

    // kubectl posts built-in kinds as protobuf, which the test server can't read: its client-side dry run prints the Job.
    auto run = kubectl_on(twin, {"-n", "shop", "create", "job", "backup-by-hand", "--from=cronjob/backup",
                                 "--dry-run=client", "-o", "json"});
    ASSERT_EQ(run->exit_code, 0) << run->err;
    // The two Jobs have different names, so the parts are compared one by one and not the objects
    // as a whole.
    auto ours = core::block_on(trigger_cronjob(context_, "shop", "backup", false));
    ASSERT_TRUE(ours);
    auto theirs = Json::parse(run->out);
    auto mine = *api_.object("batch/v1", "Job", "shop", *ours);
    // kubectl writes its typed zero values too (creationTimestamp null, resources {}): compare what was set.
    const auto& their_pod = theirs["spec"]["template"]["spec"];
    const auto& my_pod = mine["spec"]["template"]["spec"];
    EXPECT_EQ(their_pod["restartPolicy"], my_pod["restartPolicy"]);
    EXPECT_EQ(their_pod["containers"][0]["image"], my_pod["containers"][0]["image"]);
    EXPECT_EQ(their_pod["containers"].size(), my_pod["containers"].size());
    EXPECT_EQ(theirs["metadata"]["labels"], mine["metadata"]["labels"]);
    EXPECT_EQ(theirs["metadata"]["ownerReferences"][0]["kind"], mine["metadata"]["ownerReferences"][0]["kind"]);
    // The uids come from two separate servers, so this also needs equally loaded servers to give
    // equal uids.
    EXPECT_EQ(theirs["metadata"]["ownerReferences"][0]["uid"], mine["metadata"]["ownerReferences"][0]["uid"]);
    EXPECT_EQ(theirs["metadata"]["ownerReferences"][0]["controller"], mine["metadata"]["ownerReferences"][0]["controller"]);
    EXPECT_EQ(theirs["metadata"]["annotations"]["team"], mine["metadata"]["annotations"]["team"]);
    // The differences: kubectl lets the template's own "instantiate" value win, ours is always "manual".
    EXPECT_EQ(theirs["metadata"]["annotations"]["cronjob.kubernetes.io/instantiate"], "scheduled");
    EXPECT_EQ(mine["metadata"]["annotations"]["cronjob.kubernetes.io/instantiate"], "manual");
    // Ours also stamps the trigger time, which kubectl leaves out.
    EXPECT_TRUE(mine["metadata"]["annotations"].contains("batch.kubernetes.io/cronjob-scheduled-timestamp"));
}

}  // namespace
}  // namespace kelmo::kube
