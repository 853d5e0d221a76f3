// The X-ray trees over small fixtures: node states, references found,
// missing or placeholders, owners, deployments, services, ingresses, roots.
#include "kube/xray/xray_tree.h"

#include <gtest/gtest.h>

#include "checks_fixture.h"

namespace kelmo::kube {
namespace {

using test::healthy_pod;
using test::Json;
using test::row;
using K = ResourceKind;

// Flattens the direct children to "Kind:name", with "!" after a missing one, so a single
// comparison checks kind, order and the missing flag. Deeper levels need a call of their own.
std::vector<std::string> child_labels(const XrayNode& n) {
    std::vector<std::string> out;
    for (const auto& c : n.children) out.push_back(c.kind_label + ":" + c.name + (c.missing ? "!" : ""));
    return out;
}

// Json::array is needed here: nested braces holding key and value pairs would otherwise be read as
// an object, and ownerReferences must be a list.
Json owned_by(const std::string& kind, const std::string& name) {
    return Json{{"metadata", {{"ownerReferences", Json::array({{{"kind", kind}, {"name", name}}})}}}};
}

// Each case pairs a row with the detail text and grade it must give. Depending on the kind, these
// come from the row's status word, from its counts or from the object's JSON, so a fixture fills
// in just the part its kind reads.
TEST(XrayTree, NodeStates) {
    struct Case {
        ResourceRow r;
        std::string detail;
        std::uint8_t grade;
    };
    // Sets the counts directly on the row. None ready of 3 is an error, 2 of 3 a warning, and 0 of
    // 0 healthy because nothing was asked for.
    auto deploy = [](std::optional<int> desired, std::optional<int> ready) {
        auto d = row(K::Deployments, "d");
        d.desired = desired;
        d.ready = ready;
        return d;
    };
    auto running_unready = row(K::Pods, "p", "default", Json::object(), "Running");
    // The container's last field, false, marks it as not ready. That alone turns a Running pod
    // from healthy to warning.
    running_unready.containers = {ContainerInfo{"a", "", "", "", "", "", "", "", {}, 0, false}};
    // Some cases show which source wins. A failed count of 1 makes a job an error even when its
    // status says "Complete". Endpoints add up addresses over all subsets, 2 + 1 = "3 addresses",
    // and a subsets value that is no list counts as none. A pod with an empty status is graded as
    // an error, not as unknown.
    std::vector<Case> cases{
        {row(K::Pods, "p", "default", Json::object(), "Running"), "Running", kXrayHealthy},
        {running_unready, "Running", kXrayWarning},
        {row(K::Pods, "p", "default", Json::object(), "CrashLoopBackOff"), "CrashLoopBackOff", kXrayError},
        {row(K::Pods, "p", "default", Json::object(), "Succeeded"), "Succeeded", kXrayHealthy},
        {row(K::Pods, "p", "default", Json::object(), ""), "", kXrayError},
        {deploy(3, 0), "0/3", kXrayError},
        {deploy(3, 2), "2/3", kXrayWarning},
        {deploy(0, 0), "0/0", kXrayHealthy},
        {row(K::DaemonSets, "ds", "default", Json{{"status", {{"desiredNumberScheduled", 4}}}}), "4/4", kXrayHealthy},
        {row(K::Jobs, "j", "default", Json{{"status", {{"failed", 1}}}}, "Complete"), "Complete", kXrayError},
        {row(K::Jobs, "j", "default", Json::object(), "BackoffFailed"), "BackoffFailed", kXrayError},
        {row(K::Endpoints, "e", "default",
             Json{{"subsets", Json::array({{{"addresses", Json::array({1, 2})}}, {{"addresses", Json::array({3})}}})}}),
         "3 addresses", kXrayHealthy},
        {row(K::Endpoints, "e", "default", Json{{"subsets", Json::array({{{"addresses", Json::array({1})}}})}}),
         "1 address", kXrayHealthy},
        {row(K::Endpoints, "e", "default", Json{{"subsets", "junk"}}), "No addresses", kXrayWarning},
        {row(K::Pvcs, "c", "default", Json::object(), "Lost"), "Lost", kXrayError},
        {row(K::Pvcs, "c", "default", Json::object(), "Pending"), "Pending", kXrayWarning},
        {row(K::ConfigMaps, "c", "default", Json::object(), "x"), "x", kXrayNeutral},
    };
    for (const auto& c : cases) {
        const auto [detail, grade] = xray_node_status(c.r);
        EXPECT_EQ(detail, c.detail) << c.r.name << " " << c.r.status;
        EXPECT_EQ(grade, c.grade) << c.r.name << " " << c.r.status;
    }

    // A container that ended with reason "Completed" is healthy although ready is false, since
    // finished work is never ready. A terminated state without a reason falls back to the word
    // "Terminated" and is an error.
    const Json done = {{"ready", false}, {"state", {{"terminated", {{"reason", "Completed"}}}}}};
    const Json killed = {{"state", {{"terminated", Json::object()}}}};
    const Json waiting = {{"state", {{"waiting", {{"reason", "ContainerCreating"}}}}}};
    const Json running = {{"ready", true}, {"state", {{"running", Json::object()}}}};
    EXPECT_EQ(xray_container_status(&done, nullptr), std::make_pair(std::string("Completed"), kXrayHealthy));
    EXPECT_EQ(xray_container_status(&killed, nullptr), std::make_pair(std::string("Terminated"), kXrayError));
    EXPECT_EQ(xray_container_status(&waiting, nullptr), std::make_pair(std::string("ContainerCreating"), kXrayWarning));
    EXPECT_EQ(xray_container_status(&running, nullptr), std::make_pair(std::string("Running"), kXrayHealthy));
    // With neither a JSON status nor a row record there is nothing to judge, so the grade is
    // neutral rather than an error.
    EXPECT_EQ(xray_container_status(nullptr, nullptr), std::make_pair(std::string("Unknown"), kXrayNeutral));
    // The row's record is the fallback when the JSON status is absent.
    ContainerInfo pending{"c", "", "Pending", "", "", "", "", "", {}, 0, false};
    EXPECT_EQ(xray_container_status(nullptr, &pending), std::make_pair(std::string("Pending"), kXrayWarning));
}

// A reference can be called missing only when the snapshot holds objects of that kind to search.
// The first half has no config maps, the second has one with another name, and the same "cfg" goes
// from placeholder to missing.
TEST(XrayTree, PodReferences) {
    ClusterSnapshot s;
    auto pod = healthy_pod("p", "shop");
    pod.object.edit()["spec"]["volumes"] = Json::array({{{"configMap", {{"name", "cfg"}}}}});
    s.lists[K::Pods] = {pod};
    // No config maps at all: a neutral placeholder; no service account named: none.
    auto n = xray_pod_spec_children(s, pod);
    EXPECT_EQ(child_labels(n), (std::vector<std::string>{"Container:app", "ConfigMap:cfg"}));
    EXPECT_EQ(n.children[1].status, kXrayNeutral);
    EXPECT_FALSE(n.children[1].missing);
    EXPECT_FALSE(n.children[0].target);  // containers open nothing

    // One unrelated config map is enough to show that the list was loaded, so "cfg" is now known
    // to be absent.
    s.lists[K::ConfigMaps] = {row(K::ConfigMaps, "other", "shop")};
    pod.object.edit()["spec"]["serviceAccountName"] = "runner";
    s.lists[K::ServiceAccounts] = {row(K::ServiceAccounts, "runner", "shop")};
    n = xray_pod_spec_children(s, pod);
    // Containers come first, then the service account, then the volumes' references, whatever
    // order the spec has them in.
    EXPECT_EQ(child_labels(n), (std::vector<std::string>{"Container:app", "ServiceAccount:runner", "ConfigMap:cfg!"}));
    EXPECT_EQ(n.children[2].detail, "Missing");
    EXPECT_EQ(n.children[2].status, kXrayError);
    EXPECT_FALSE(n.children[2].target);
    EXPECT_EQ(n.status, kXrayHealthy);  // missing references leave the pod's own grade
    // The worst grade is taken over the whole subtree, so the missing config map shows here
    // although the pod's own status is healthy.
    EXPECT_EQ(xray_worst_status(n), kXrayError);
    // The count includes the node itself: the pod and its three children.
    EXPECT_EQ(xray_node_count(n), 4u);

    // Without a containers array, the row's records.
    auto bare = row(K::Pods, "b", "shop", Json{{"spec", {{"containers", "x"}}}}, "Running");
    bare.containers = {ContainerInfo{"one", "", "Running", "", "", "", "", "", {}, 0, true}};
    EXPECT_EQ(child_labels(xray_pod_spec_children(s, bare)), (std::vector<std::string>{"Container:one"}));
}

// Links run upwards through ownerReferences: a pod names its replica set, and the set names its
// deployment. The tree is built by searching for those names from the top down.
TEST(XrayTree, DeploymentsAndOwners) {
    ClusterSnapshot s;
    auto deploy = row(K::Deployments, "web", "shop");
    auto rs = [](std::string name, std::int64_t created, int desired) {
        auto r = row(K::ReplicaSets, std::move(name), "shop", owned_by("Deployment", "web"));
        r.created = created;
        r.desired = desired;
        return r;
    };
    auto pod_of = [](std::string name, const std::string& owner) {
        auto p = healthy_pod(std::move(name), "shop");
        p.object.edit()["metadata"]["ownerReferences"] = Json::array({{{"kind", "ReplicaSet"}, {"name", owner}}});
        return p;
    };
    // web-old wants 0 pods and owns none, so it is left out as a leftover of an earlier rollout.
    s.lists[K::ReplicaSets] = {rs("web-new", 200, 2), rs("web-old", 100, 0)};
    s.lists[K::Pods] = {pod_of("a", "web-new"), pod_of("b", "web-new")};
    auto n = xray_deployment_children(s, deploy);
    EXPECT_EQ(child_labels(n), (std::vector<std::string>{"ReplicaSet:web-new"}));
    EXPECT_EQ(child_labels(n.children[0]), (std::vector<std::string>{"Pod:a", "Pod:b"}));

    // One remaining pod brings web-old back. It comes first because sets are ordered by creation,
    // 100 before 200; both list order and name order would put web-new first.
    s.lists[K::Pods].push_back(pod_of("c", "web-old"));
    EXPECT_EQ(child_labels(xray_deployment_children(s, deploy)),
              (std::vector<std::string>{"ReplicaSet:web-old", "ReplicaSet:web-new"}));

    // No replica sets: pods whose owning set is named after the deployment.
    s.lists.erase(K::ReplicaSets);
    // The owner's name must be the deployment's name, a dash and one more part without a dash.
    // "web-7d9f" fits; "web-api-1" would belong to a deployment "web-api", and "web" has no suffix
    // at all.
    s.lists[K::Pods] = {pod_of("x", "web-7d9f"), pod_of("y", "web-api-1"), pod_of("z", "web")};
    EXPECT_EQ(child_labels(xray_deployment_children(s, deploy)), (std::vector<std::string>{"Pod:x"}));

    // Jobs are matched by owner reference and not by name, so the job owned by "weekly" stays out.
    auto cron = row(K::CronJobs, "nightly", "shop");
    s.lists[K::Jobs] = {row(K::Jobs, "nightly-1", "shop", owned_by("CronJob", "nightly")),
                        row(K::Jobs, "other", "shop", owned_by("CronJob", "weekly"))};
    EXPECT_EQ(child_labels(xray_cronjob_children(s, cron)), (std::vector<std::string>{"Job:nightly-1"}));
}

// A service finds its endpoints by sharing their name and its pods through the selector. An
// ingress finds services and secrets by the names written in its rules and TLS entries.
TEST(XrayTree, ServicesAndIngresses) {
    ClusterSnapshot s;
    auto pod = healthy_pod("p", "shop", {{"app", "web"}});
    // The volume is there to show what is left out: directly under a pod "cfg" would be listed,
    // under a service it is not.
    pod.object.edit()["spec"]["volumes"] = Json::array({{{"configMap", {{"name", "cfg"}}}}});
    s.lists[K::Pods] = {pod};
    s.lists[K::Endpoints] = {row(K::Endpoints, "web", "shop")};
    auto web = row(K::Services, "web", "shop", Json{{"spec", {{"selector", {{"app", "web"}}}}}});
    auto none = row(K::Services, "api", "shop", Json{{"spec", {{"selector", {{"app", "api"}}}}}}, "ClusterIP");
    s.lists[K::Services] = {web, none};
    auto n = xray_service_children(s, web);
    EXPECT_EQ(child_labels(n), (std::vector<std::string>{"Endpoints:web", "Pod:p"}));
    EXPECT_EQ(child_labels(n.children[1]), (std::vector<std::string>{"Container:app"}));  // no references under a service
    // A selector that matches no pod is told in the detail text.
    EXPECT_EQ(xray_service_children(s, none).detail, "No pods");

    // Three paths name two services, and the repeated "web" must give one child only.
    auto ing = row(K::Ingresses, "ing", "shop",
                   Json{{"spec",
                         {{"rules", Json::array({{{"http", {{"paths", Json::array({{{"backend", {{"service", {{"name", "web"}}}}}},
                                                                                  {{"backend", {{"service", {{"name", "web"}}}}}},
                                                                                  {{"backend", {{"service", {{"name", "gone"}}}}}}})}}}}})},
                          {"tls", Json::array({{{"secretName", "cert"}}})}}}});
    // The unrelated secret makes the secret list non-empty, so "cert" counts as missing instead of
    // getting a placeholder.
    s.lists[K::Secrets] = {row(K::Secrets, "other", "shop")};
    n = xray_ingress_children(s, ing);
    EXPECT_EQ(child_labels(n), (std::vector<std::string>{"Service:web", "Service:gone!", "Secret:cert!"}));
    // Missing backends make the ingress itself an error, unlike a pod, which keeps its own grade.
    EXPECT_EQ(n.status, kXrayError);
}

TEST(XrayTree, RootsAndMeasures) {
    ClusterSnapshot s;
    s.lists[K::ConfigMaps] = {row(K::ConfigMaps, "b", "x"), row(K::ConfigMaps, "a", "y"), row(K::ConfigMaps, "c", std::nullopt),
                              row(K::ConfigMaps, "a", "x")};
    auto roots = build_xray_roots(s, K::ConfigMaps, std::nullopt);
    std::vector<std::string> order;
    for (const auto& r : roots) order.push_back(r.ns.value_or("-") + "/" + r.name);
    // Roots sort by namespace and then by name, with those that have no namespace in front.
    EXPECT_EQ(order, (std::vector<std::string>{"-/c", "x/a", "x/b", "y/a"}));
    EXPECT_TRUE(roots[0].children.empty());
    // The filter keeps x/a and x/b; "c", which has no namespace, does not pass it.
    EXPECT_EQ(build_xray_roots(s, K::ConfigMaps, std::string("x")).size(), 2u);

    XrayNode root;
    root.status = kXrayHealthy;
    XrayNode neutral;
    neutral.status = kXrayNeutral;
    root.children = {neutral};
    // Neutral carries no judgement, so it never outweighs a real grade, and it is the result only
    // when the whole subtree is neutral.
    EXPECT_EQ(xray_worst_status(root), kXrayHealthy);
    XrayNode all_neutral = neutral;
    all_neutral.children = {neutral};
    EXPECT_EQ(xray_worst_status(all_neutral), kXrayNeutral);
    XrayNode grandchild;
    grandchild.status = kXrayError;
    // root.children holds copies, so the grandchild is attached through root; adding it to the
    // local neutral node would change nothing in the tree.
    root.children[0].children = {grandchild};
    EXPECT_EQ(xray_worst_status(root), kXrayError);
    EXPECT_EQ(xray_node_count(root), 3u);
}

}  // namespace
}  // namespace kelmo::kube
