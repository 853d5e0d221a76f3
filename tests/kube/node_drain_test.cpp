// Node drains against the test API server: the sorting of a node's pods,
// evictions under disruption budgets and the deadline, the demo plan, and
// the same evictions as kubectl drain on an equal server.
#include <gtest/gtest.h>

#include <algorithm>

#include "action_fixture.h"
#include "core/channel.h"
#include "core/task.h"
#include "kube/actions/node_drain.h"
#include "kube/client_cache.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using namespace drain_event;
using std::chrono::milliseconds;

// Parsing throws on malformed text, so a typo in one of the literals stops the test instead of
// reaching the classifier as an empty pod.
Json pod(const char* text) { return Json::parse(text); }

// Eight pods, each differing in one detail that decides its group, go through classify_drain_pods
// with no server involved. The same list is classified again under looser options, so the changes
// between the two plans come from the options alone.
TEST(DrainPlanTest, SortsThePodsOfANode) {
    // The order matters, as the expected lists follow it and pods[6] is picked by position. The
    // mirror pod also has a DaemonSet controller, to show that the static pod rule wins. Both
    // finished pods would be held back if they were running: done-ds by its owner, failed-bare by
    // its missing owner and its emptyDir.
    const std::vector<Json> pods{
        pod(R"({"metadata":{"name":"mirror","namespace":"kube-system","annotations":{"kubernetes.io/config.mirror":"x"},
               "ownerReferences":[{"kind":"DaemonSet","controller":true}]}})"),
        pod(R"({"metadata":{"name":"proxy","namespace":"kube-system","ownerReferences":[{"kind":"DaemonSet","controller":true}]}})"),
        pod(R"({"metadata":{"name":"done-ds","namespace":"a","ownerReferences":[{"kind":"DaemonSet","controller":true}]},
               "status":{"phase":"Succeeded"}})"),
        pod(R"({"metadata":{"name":"failed-bare","namespace":"a"},"spec":{"volumes":[{"name":"v","emptyDir":{}}]},
               "status":{"phase":"Failed"}})"),
        pod(R"({"metadata":{"name":"loose-owner","namespace":"a","ownerReferences":[{"kind":"DaemonSet"}]}})"),
        pod(R"({"metadata":{"name":"lower","namespace":"a","ownerReferences":[{"kind":"daemonset","controller":true}]}})"),
        pod(R"({"metadata":{"name":"scratch","namespace":"a","ownerReferences":[{"kind":"ReplicaSet","controller":true}]},
               "spec":{"volumes":[{"name":"v","emptyDir":{}}]}})"),
        pod(R"({"metadata":{"name":"nowhere"}})"),
    };
    DrainOptions off;
    off.ignore_daemonsets = false;
    auto plan = classify_drain_pods(pods, off);
    // A finished phase overrides the owner and volume rules, hence done-ds and failed-bare. The
    // pod named lower is evicted because the kind is compared by exact case: "daemonset" counts as
    // some other controller.
    EXPECT_EQ(plan.evict, (std::vector<std::string>{"a/done-ds", "a/failed-bare", "a/lower"}));
    EXPECT_EQ(plan.skipped, (std::vector<PodReason>{{"kube-system/mirror", "Static pod"}}));
    // An owner reference without controller set to true doesn't count as management, so
    // loose-owner is treated like a bare pod. A pod without a namespace is keyed under "default".
    EXPECT_EQ(plan.blocked, (std::vector<PodReason>{{"kube-system/proxy", "Managed by a DaemonSet"},
                                                    {"a/loose-owner", "Not managed by a controller"},
                                                    {"a/scratch", "Uses emptyDir data"},
                                                    {"default/nowhere", "Not managed by a controller"}}));
    // ignore_daemonsets keeps its default here, which must be true: proxy moves from blocked to
    // skipped. The eight pods then split into two skipped and six evicted, and the three others
    // that were blocked join the evictions.
    DrainOptions on;
    on.delete_emptydir_data = true;
    on.force = true;
    plan = classify_drain_pods(pods, on);
    EXPECT_TRUE(plan.blocked.empty());
    EXPECT_EQ(plan.skipped.size(), 2u);
    EXPECT_EQ(plan.skipped[1], (PodReason{"kube-system/proxy", "DaemonSet"}));
    EXPECT_EQ(plan.evict.size(), 6u);
    // pods[6] is scratch, which has a controller, so emptyDir is the one thing holding it back.
    // Each obstacle needs its own option.
    DrainOptions force_only;
    force_only.force = true;
    EXPECT_EQ(classify_drain_pods({pods[6]}, force_only).blocked.at(0).second, "Uses emptyDir data")
        << "force does not allow emptyDir data";
}

// Runs whole drains against the fixture's server and turns the event channel into a vector. The
// tests then check the drain's own order by position, the messages of one pod through of_pod, and
// the server's objects and request log for what was really done.
class Drains : public ActionServerTest {
protected:
    // The drain runs to its end before anything is read, so the channel has to hold the events of
    // the whole run. That also means the time an event was sent is lost here; a test that measures
    // time must read while the drain runs. The demo gets a context name that isn't the fixture's,
    // so it can't lean on a working connection.
    std::vector<DrainEvent> drain(const std::string& node, DrainOptions options, DrainTiming timing, bool demo = false) {
        auto [tx, rx] = core::channel<DrainEvent>();
        core::block_on(drain_node(demo ? "nowhere" : context_, node, options, std::move(tx), demo, timing));
        std::vector<DrainEvent> out;
        while (auto e = rx.try_recv()) out.push_back(std::move(e).value());
        return out;
    }
    // Each pod's messages in order, by index of the variant.
    static std::vector<std::size_t> of_pod(const std::vector<DrainEvent>& events, const std::string& key) {
        std::vector<std::size_t> kinds;
        for (const auto& e : events) {
            std::visit(
                [&](const auto& v) {
                    // Events about the whole drain, such as Finished, have no pod field. The check
                    // at compile time drops the comparison for them, so one lambda can visit every
                    // alternative.
                    if constexpr (requires { v.pod; })
                        if (v.pod == key) kinds.push_back(e.index());
                },
                e);
        }
        return kinds;
    }
    static constexpr DrainTiming kQuick{milliseconds(50), milliseconds(20), milliseconds(1)};
};

// Two evictable pods and one DaemonSet pod sit on node-a; the pod on node-b must survive each
// drain of node-a. The DaemonSet itself is loaded because kubectl drain looks up the controller of
// such a pod, while the ReplicaSet is only named in the owner references.
constexpr const char* kNode = R"(
apiVersion: v1
kind: Node
metadata: {name: node-a}
---
apiVersion: apps/v1
kind: DaemonSet
metadata: {name: proxy, namespace: kube-system}
---
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop, ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: web, uid: r1, controller: true}]}
spec: {nodeName: node-a, containers: [{name: web, image: nginx}]}
---
apiVersion: v1
kind: Pod
metadata: {name: web-2, namespace: shop, ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: web, uid: r1, controller: true}]}
spec: {nodeName: node-a, containers: [{name: web, image: nginx}]}
---
apiVersion: v1
kind: Pod
metadata: {name: proxy-x, namespace: kube-system, ownerReferences: [{apiVersion: apps/v1, kind: DaemonSet, name: proxy, uid: d1, controller: true}]}
spec: {nodeName: node-a, containers: [{name: p, image: proxy}]}
---
apiVersion: v1
kind: Pod
metadata: {name: elsewhere, namespace: shop, ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: web, uid: r1, controller: true}]}
spec: {nodeName: node-b, containers: [{name: web, image: nginx}]}
)";

TEST_F(Drains, EvictsWhatItMayAndSkipsDaemonSets) {
    api_.load(kNode);
    auto events = drain("node-a", DrainOptions{}, kQuick);
    // Guards the fixed positions read below: cordoning comes first, the plan second, before any
    // message about a pod.
    ASSERT_GE(events.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<Cordoned>(events[0]));
    const auto& plan = std::get<Plan>(events[1]).plan;
    EXPECT_EQ(plan.evict, (std::vector<std::string>{"shop/web-1", "shop/web-2"}));
    EXPECT_EQ(plan.skipped, (std::vector<PodReason>{{"kube-system/proxy-x", "DaemonSet"}}));
    const auto& finished = std::get<Finished>(events.back());
    EXPECT_EQ(finished.evicted, 2u);
    EXPECT_EQ(finished.failed, 0u);
    EXPECT_EQ(of_pod(events, "shop/web-1"), (std::vector<std::size_t>{3, 5}));
    // The events alone could claim an eviction that never happened, so the server's store is asked
    // as well. The DaemonSet pod and the pod on the other node must still be there.
    EXPECT_FALSE(api_.object("v1", "Pod", "shop", "web-1"));
    EXPECT_TRUE(api_.object("v1", "Pod", "kube-system", "proxy-x"));
    EXPECT_TRUE(api_.object("v1", "Pod", "shop", "elsewhere"));
    EXPECT_EQ((*api_.object("v1", "Node", "", "node-a"))["spec"]["unschedulable"], true);
    const auto posts = api_.requests_to("POST", "/api/v1/namespaces/shop/pods/web-1/eviction");
    ASSERT_EQ(posts.size(), 1u);
    // With no grace period set, the body leaves deleteOptions out altogether. Sending a number
    // here would override the terminationGracePeriodSeconds of the pod.
    EXPECT_FALSE(Json::parse(posts[0].body).contains("deleteOptions")) << "each pod's own grace period";
}

TEST_F(Drains, TheGracePeriodGoesIntoEachEviction) {
    api_.load(kNode);
    DrainOptions options;
    options.grace_period_secs = 7;
    auto events = drain("node-a", options, kQuick);
    EXPECT_EQ(std::get<Finished>(events.back()).evicted, 2u);
    // Both pods are checked, since the option has to reach each request and not just the first
    // one.
    for (const char* pod : {"web-1", "web-2"}) {
        const auto posts = api_.requests_to("POST", std::string("/api/v1/namespaces/shop/pods/") + pod + "/eviction");
        ASSERT_EQ(posts.size(), 1u) << pod;
        EXPECT_EQ(Json::parse(posts[0].body)["deleteOptions"]["gracePeriodSeconds"], 7) << posts[0].body;
    }
}

// One blocked pod holds up the whole drain: web-1 and web-2 could be evicted, yet neither is
// touched. The bare pod has no owner references, so without force the run ends at NeedsOption with
// no Finished after it.
TEST_F(Drains, BlockedPodsStopBeforeAnyEviction) {
    api_.load(kNode);
    api_.load("apiVersion: v1\nkind: Pod\nmetadata: {name: bare, namespace: shop}\nspec: {nodeName: node-a}\n");
    auto events = drain("node-a", DrainOptions{}, kQuick);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Cordoned>(events[0]));
    EXPECT_EQ(std::get<NeedsOption>(events[1]).blocked,
              (std::vector<PodReason>{{"shop/bare", "Not managed by a controller"}}));
    for (const auto& r : api_.requests()) EXPECT_EQ(r.target.find("/eviction"), std::string::npos) << r.target;
    EXPECT_EQ((*api_.object("v1", "Node", "", "node-a"))["spec"]["unschedulable"], true) << "stays cordoned";
}

// Three drains share one server. The first two fail as a whole and end in Failed; in the third
// only the pods fail, so the drain still ends in Finished with its counts.
TEST_F(Drains, FailuresOfTheNodeAndOfPods) {
    api_.load(kNode);
    // The last argument limits the failure to one request, so the next drain gets past its cordon.
    // A refused cordon is the sole event: nothing is listed or evicted on a node that still
    // accepts pods.
    api_.fail("PATCH", "/api/v1/nodes/node-a", 403, "nodes \"node-a\" is forbidden", 1);
    auto refused = drain("node-a", DrainOptions{}, kQuick);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(std::get<Failed>(refused[0]).error, "nodes \"node-a\" is forbidden");

    // The cordon has succeeded by the time the listing fails, so Cordoned is reported before the
    // error.
    api_.fail("GET", "/api/v1/pods", 500, "etcd is gone", 1);
    auto listing = drain("node-a", DrainOptions{}, kQuick);
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Cordoned>(listing[0]));
    EXPECT_EQ(std::get<Failed>(listing[1]).error, "etcd is gone");

    // A pod that stays in termination past a 1 s deadline, and a 403 on another.
    api_.linger_after_eviction("shop", "web-1");
    api_.fail("POST", "/api/v1/namespaces/shop/pods/web-2/eviction", 403, "evictions are forbidden");
    DrainOptions quick;
    quick.timeout = std::chrono::seconds(1);
    auto events = drain("node-a", quick, kQuick);
    const auto& finished = std::get<Finished>(events.back());
    EXPECT_EQ(finished.evicted, 0u);
    EXPECT_EQ(finished.failed, 2u);
    std::vector<std::string> failures;
    for (const auto& e : events)
        if (const auto* f = std::get_if<PodFailed>(&e)) failures.push_back(f->pod + ": " + f->message);
    // The 403 comes at once and the timeout only after a second, so the order of arrival differs
    // from the order by name. Sorting makes the comparison independent of it.
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures, (std::vector<std::string>{"shop/web-1: Timed out waiting for it to terminate",
                                                  "shop/web-2: evictions are forbidden"}));
}

// The real five seconds between refusals: a budget that refuses twice.
TEST_F(Drains, ABudgetRefusingTwiceIsAskedAgainEveryFiveSeconds) {
    api_.load(kNode);
    api_.guard_with_budget("shop", "web-1", "web-pdb", 2);
    std::vector<std::chrono::steady_clock::time_point> budget_at;
    auto [tx, rx] = core::channel<DrainEvent>();
    // Spawned and read live rather than through drain(), which would stamp both refusals after the
    // run was over. No timing is passed, so the default intervals apply.
    auto running = core::spawn(core::background_executor(), drain_node(context_, "node-a", DrainOptions{}, std::move(tx), false));
    std::vector<DrainEvent> events;
    // Ends when the drain finishes and its sender is gone, so there is no need to look for a last
    // event.
    while (auto e = rx.recv_blocking()) {
        if (std::holds_alternative<Budget>(*e)) budget_at.push_back(std::chrono::steady_clock::now());
        events.push_back(std::move(*e));
    }
    // Two refusals give two Budget messages, and the third request goes through: 3, 4, 4, 5. With
    // five seconds after each refusal the test takes about ten seconds.
    EXPECT_EQ(of_pod(events, "shop/web-1"), (std::vector<std::size_t>{3, 4, 4, 5}));
    ASSERT_EQ(budget_at.size(), 2u);
    // The stamps are taken on the receiving side, where a late first wakeup shortens the measured
    // gap; 100 ms of slack covers that.
    EXPECT_GE(budget_at[1] - budget_at[0], milliseconds(4900));
    EXPECT_NE(std::get<Budget>(*std::find_if(events.begin(), events.end(), [](const auto& e) {
                  return std::holds_alternative<Budget>(e);
              })).message.find("disruption budget"), std::string::npos);
    EXPECT_EQ(std::get<Finished>(events.back()).evicted, 2u);
}

// With the deadline gone already, the first refusal ends the pod: no Budget, no retry.
TEST_F(Drains, ARefusalAfterTheDeadlineFailsThePodAtOnce) {
    api_.load(kNode);
    api_.guard_with_budget("shop", "web-1", "web-pdb");
    DrainOptions none_left;
    // A zero timeout puts the deadline at the start of the drain, yet the first request is still
    // sent for each pod. Only the wait after a refusal is cut off.
    none_left.timeout = std::chrono::seconds(0);
    auto events = drain("node-a", none_left, kQuick);
    EXPECT_EQ(of_pod(events, "shop/web-1"), (std::vector<std::size_t>{3, 6}));
    for (const auto& e : events) {
        if (const auto* f = std::get_if<PodFailed>(&e)) {
            EXPECT_EQ(f->message, "Timed out waiting for a disruption budget");
        }
    }
    EXPECT_EQ(api_.requests_to("POST", "/api/v1/namespaces/shop/pods/web-1/eviction").size(), 1u);
    EXPECT_TRUE(api_.object("v1", "Pod", "shop", "web-1"));
    const auto& finished = std::get<Finished>(events.back());
    EXPECT_EQ(finished.failed, 1u);
    EXPECT_EQ(finished.evicted, 1u) << "the other pod's eviction is accepted and it goes";
}

// One eviction alone, by how the pod's name answers after it; a pod of its own per case.
TEST_F(Drains, AnEvictionEndsByWhatTheReadFinds) {
    auto clients = core::block_on(connect_context(context_, false));
    ASSERT_TRUE(clients) << clients.error().chain();
    enum class Uid { Listed, None };
    // The uid says whether the caller knew one from its listing. The bounds on reads tell an end
    // at the first look from repeated polling.
    struct Case {
        const char* pod;
        Uid uid;
        milliseconds deadline;
        std::vector<std::size_t> messages;
        std::size_t reads_at_least, reads_at_most;
    } cases[] = {
        {"ghost", Uid::Listed, milliseconds(5000), {3, 5}, 1, 1},        // already gone: the 404 waits for the read
        {"stateful-0", Uid::Listed, milliseconds(5000), {3, 5}, 1, 1},   // recreated under the same name
        {"unmarked", Uid::Listed, milliseconds(5000), {3, 5}, 1, 1},     // listed with a uid, read without one
        {"bare-going", Uid::None, milliseconds(5000), {3, 5}, 4, 4},     // no uid either side: read until it goes
        {"bare-staying", Uid::None, milliseconds(300), {3, 6}, 2, 1000},  // ... or until the deadline
    };
    std::string first_stateful_uid;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pod);
        const std::string name = c.pod;
        const std::string path = "/api/v1/namespaces/shop/pods/" + name;
        const std::string bare = R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":")" + name + R"(","namespace":"shop"}})";
        // The ghost is never stored, so its eviction itself meets a 404.
        if (name != "ghost") api_.add(Json::parse(bare));
        if (name == "stateful-0") api_.recreate_after_eviction("shop", name);
        // A fixed answer hides the store from reads, so the pod looks present, without a uid, even
        // after its eviction. For bare-going it lasts three reads; the fourth reaches the store,
        // where the pod is gone, which gives exactly four.
        if (name == "unmarked" || name == "bare-staying") api_.answer("GET", path, 200, bare);
        if (name == "bare-going") api_.answer("GET", path, 200, bare, 3);
        const auto stored = api_.object("v1", "Pod", "shop", name);
        // Taken from the store and not from the scripted answer, so unmarked has a uid here that
        // its reads lack. The ghost gets an invented one, as it has no stored object.
        const std::optional<std::string> uid =
            c.uid == Uid::None ? std::nullopt
                               : std::optional<std::string>(stored ? (*stored)["metadata"]["uid"].get<std::string>() : "u-ghost");
        if (name == "stateful-0") first_stateful_uid = uid.value_or("");
        auto [tx, rx] = core::channel<DrainEvent>();
        const bool gone = core::block_on(evict_pod(clients->client, context_, "shop/" + name, uid, std::nullopt,
                                                   std::chrono::steady_clock::now() + c.deadline, std::move(tx), kQuick));
        std::vector<DrainEvent> events;
        while (auto e = rx.try_recv()) events.push_back(std::move(e).value());
        EXPECT_EQ(of_pod(events, "shop/" + name), c.messages);
        // The return value has to agree with the last message: true for 5, false for 6.
        EXPECT_EQ(gone, c.messages.back() == 5);
        if (const auto* f = std::get_if<PodFailed>(&events.back())) {
            EXPECT_EQ(f->message, "Timed out waiting for it to terminate");
        }
        // The log keeps growing over the loop, but each case has a path of its own, so the counts
        // don't mix.
        EXPECT_EQ(api_.requests_to("POST", path + "/eviction").size(), 1u);
        const auto reads = api_.requests_to("GET", path).size();
        EXPECT_GE(reads, c.reads_at_least);
        EXPECT_LE(reads, c.reads_at_most);
    }
    const auto recreated = api_.object("v1", "Pod", "shop", "stateful-0");
    ASSERT_TRUE(recreated) << "the new pod stays";
    // A different uid proves that the surviving pod is the replacement, and that the eviction
    // didn't go on to remove it.
    EXPECT_NE((*recreated)["metadata"]["uid"], first_stateful_uid);
}

// Seven events: two before the pods, four for the two evicted pods and Finished at the end. The
// empty request log shows that the demo never reaches the server.
TEST_F(Drains, TheDemoPlan) {
    auto events = drain("node-x", DrainOptions{}, kQuick, true);
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(std::get<Plan>(events[1]).plan.skipped, (std::vector<PodReason>{{"kube-system/kube-proxy-demo", "DaemonSet"}}));
    EXPECT_EQ(std::get<Evicted>(events[5]).pod, "production/cart-6c9d7f5b8-q8v2n");
    EXPECT_EQ(std::get<Finished>(events[6]).evicted, 2u);
    EXPECT_TRUE(api_.requests().empty());
}

// Two servers with the same objects, one drained by kubectl and one by drain_node, must end up
// with the same requests and the same node. The flag --ignore-daemonsets matches the default of
// DrainOptions.
TEST_F(Drains, SameEvictionsAsKubectlDrain) {
    test::KubeApiServer twin;
    twin.load(kNode);
    api_.load(kNode);
    auto theirs = kubectl_on(twin, {"drain", "node-a", "--ignore-daemonsets", "--timeout=60s"});
    if (!theirs) GTEST_SKIP() << "kubectl is not installed";
    ASSERT_EQ(theirs->exit_code, 0) << theirs->err;
    auto events = drain("node-a", DrainOptions{}, kQuick);
    ASSERT_TRUE(std::holds_alternative<Finished>(events.back()));
    auto evictions = [](const test::KubeApiServer& s) {
        std::vector<std::string> paths;
        for (const auto& r : s.requests())
            if (r.method == "POST" && r.target.find("/eviction") != std::string::npos)
                paths.push_back(r.target.substr(0, r.target.find('?')));
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    EXPECT_EQ(evictions(twin), evictions(api_));
    // Without this count, two servers that saw no eviction at all would also compare equal.
    EXPECT_EQ(evictions(api_).size(), 2u);
    EXPECT_TRUE(twin.requests_to("DELETE", "/api/v1/namespaces/shop/pods/web-1").empty()) << "kubectl evicts, not deletes";
    EXPECT_EQ((*twin.object("v1", "Node", "", "node-a"))["spec"], (*api_.object("v1", "Node", "", "node-a"))["spec"]);
    EXPECT_TRUE(twin.object("v1", "Pod", "kube-system", "proxy-x")) << "both skip the DaemonSet pod";
}

}  // namespace
}  // namespace kelmo::kube
