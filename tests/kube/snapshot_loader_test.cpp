/*
 * Loads whole cluster snapshots from an in-memory table of API answers and checks which lists,
 * rows, figures and errors come out. healthy_cluster fills a FakeApi, run hands it to
 * load_snapshot through SnapshotDeps, blocks until the load ends and then drains the channel. A
 * cluster that answers gives two results, a first snapshot with six lists and a complete one; an
 * unreachable cluster or a demo load gives one. Tests replace single answers before calling run,
 * because the table is read without a lock during the load. Row objects stay text until read, so
 * checks of unread() have to come before any look inside them.
 */
#include "kube/snapshot_loader.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "core/task.h"
#include "kube/object_key_order.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Answers GETs from a table of paths; anything else is a 404.
class FakeApi : public KubeApi {
public:
    // Read without the mutex, so it has to be filled before a load starts and left alone until the
    // load returns. Entries are copied out, not used up, which lets one table serve several runs.
    std::map<std::string, ApiResponse> answers;
    // Guards asked alone, not answers.
    mutable std::mutex mutex;
    // Paths in the order they were asked, those answered with 404 included. It keeps growing over
    // several runs of the same FakeApi.
    std::vector<std::string> asked;

    // Taking the path by value puts it in the coroutine's frame, so it outlives the caller's
    // string. The time limit is ignored: answers come at once.
    core::Task<ApiResponse> get_json(std::string path, std::optional<std::chrono::milliseconds>) override {
        {
            std::lock_guard lock(mutex);
            asked.push_back(path);
        }
        auto it = answers.find(path);
        // A path without an entry gives an Error and the status 404 as an ordinary answer, so an
        // unlisted API looks to the loader like one the cluster does not serve.
        if (it == answers.end()) co_return ApiResponse{Error("the server could not find the requested resource (404)"), 404};
        co_return it->second;
    }
    std::string server() const override { return "https://cluster.test:6443"; }

    // Wraps the items as a list reply with status 200. Assigning by path replaces an earlier
    // answer, which is how tests change one kind of a healthy cluster.
    void list(const std::string& path, Json items) { answers[path] = ApiResponse{Json{{"items", std::move(items)}}, 200}; }
    // A status of 0 goes with an error that came without any HTTP reply, such as a refused
    // connection.
    void fail(const std::string& path, int status, std::string message) { answers[path] = ApiResponse{Error(std::move(message)), status}; }
};

// Returns what the load sent, in order. Receiving starts after block_on has returned, so the
// channel has to hold the results meanwhile; the drain ends once the sender, moved into the load,
// is gone and the channel is empty.
std::vector<SnapshotResult> run(std::shared_ptr<FakeApi> api, bool demo = false, PreviousRows previous = {}) {
    auto [tx, rx] = core::channel<SnapshotResult>();
    SnapshotDeps deps;
    // The old rows live in deps, a local, so they are let go at the latest when run returns. The
    // refresh test relies on that.
    deps.previous = std::move(previous);
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame. The
    // closure sits in deps, which outlives block_on, so api stays valid for as long as the task
    // runs.
    deps.connect = [api](std::string) -> core::Task<Result<std::shared_ptr<KubeApi>>> { co_return std::shared_ptr<KubeApi>(api); };
    deps.demo_snapshot = [] {
        ClusterSnapshot s;
        s.summary.demo = true;
        return s;
    };
    core::block_on(load_snapshot("ctx", std::move(tx), demo, deps));
    std::vector<SnapshotResult> out;
    while (auto r = rx.recv_blocking()) out.push_back(std::move(*r));
    return out;
}

// One node, three namespaces, one pod and three events, with an empty list for the other kinds so
// that they count as read rather than failed. Argo CD applications have no answer here; the empty
// list of definitions keeps that from becoming an error.
std::shared_ptr<FakeApi> healthy_cluster() {
    auto api = std::make_shared<FakeApi>();
    api->answers["/version"] = ApiResponse{Json{{"gitVersion", "v1.31.2"}}, 200};
    api->list("/api/v1/nodes", Json::parse(R"([{"metadata":{"name":"n1"},"status":{"capacity":{"cpu":"4","memory":"16Gi"},
        "conditions":[{"type":"Ready","status":"True"}]}}])"));
    // Out of name order, so the sorted namespace_names cannot come from passing the answer
    // through.
    api->list("/api/v1/namespaces", Json::parse(R"([{"metadata":{"name":"prod"}},{"metadata":{"name":"kube-system"}},{"metadata":{"name":"app"}}])"));
    api->list("/api/v1/pods", Json::parse(R"([{"metadata":{"name":"web","namespace":"prod"},"spec":{"nodeName":"n1","containers":[{"name":"c"}]},"status":{"phase":"Running"}}])"));
    // Created at seconds 10, 30 and 20: newest first, the order has to become b, c, a.
    api->list("/api/v1/events", Json::parse(R"([{"metadata":{"name":"a","creationTimestamp":"2026-01-01T00:00:10Z"}},
        {"metadata":{"name":"b","creationTimestamp":"2026-01-01T00:00:30Z"}},{"metadata":{"name":"c","creationTimestamp":"2026-01-01T00:00:20Z"}}])"));
    for (const char* p : {"/apis/apps/v1/deployments", "/api/v1/services", "/apis/apps/v1/daemonsets", "/apis/apps/v1/statefulsets",
                          "/apis/apps/v1/replicasets", "/apis/batch/v1/jobs", "/apis/batch/v1/cronjobs", "/apis/networking.k8s.io/v1/ingresses",
                          "/api/v1/endpoints", "/apis/networking.k8s.io/v1/networkpolicies", "/api/v1/configmaps", "/api/v1/secrets",
                          "/apis/autoscaling/v2/horizontalpodautoscalers", "/api/v1/persistentvolumeclaims", "/api/v1/persistentvolumes",
                          "/apis/storage.k8s.io/v1/storageclasses", "/api/v1/serviceaccounts", "/apis/rbac.authorization.k8s.io/v1/roles",
                          "/apis/rbac.authorization.k8s.io/v1/clusterroles", "/apis/rbac.authorization.k8s.io/v1/rolebindings",
                          "/apis/rbac.authorization.k8s.io/v1/clusterrolebindings", "/apis/apiextensions.k8s.io/v1/customresourcedefinitions"})
        api->list(p, Json::array());
    // Two containers of one pod, whose CPU has to be summed: 100m + 150m = 250m, or 0.25 cores.
    api->list("/apis/metrics.k8s.io/v1beta1/pods", Json::parse(R"([{"metadata":{"name":"web","namespace":"prod"},
        "containers":[{"usage":{"cpu":"100m","memory":"64Mi"}},{"usage":{"cpu":"150m","memory":"64Mi"}}]}])"));
    // The node uses 1073741824 of 10737418240 bytes, which is 10 percent, and the pod 2147483648
    // bytes, which is 2 GiB.
    api->answers["/api/v1/nodes/n1/proxy/stats/summary"] =
        ApiResponse{Json::parse(R"({"node":{"fs":{"usedBytes":1073741824,"capacityBytes":10737418240}},"pods":[{"podRef":{"name":"web","namespace":"prod"},"ephemeral-storage":{"usedBytes":2147483648}}]})"), 200};
    return api;
}

TEST(SnapshotLoader, HealthyClusterSendsPartialThenComplete) {
    auto results = run(healthy_cluster());
    // ASSERT rather than EXPECT, since the lines below index and dereference both results.
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[0].ok() && results[1].ok());
    const auto& first = *results[0];
    EXPECT_EQ(first.lists.size(), 6u);
    EXPECT_EQ(first.summary.version, "v1.31.2");
    EXPECT_EQ(first.summary.pods_running, 1u);
    EXPECT_EQ(first.summary.nodes_ready, 1u);
    EXPECT_DOUBLE_EQ(first.summary.cpu_cores, 4);
    EXPECT_EQ(first.namespace_names, (std::vector<std::string>{"app", "kube-system", "prod"}));
    std::vector<std::string> event_order;
    for (const auto& e : first.rows(ResourceKind::Events)) event_order.push_back(e.id);
    // Newest first. The events name no namespace, and their ids carry an underscore in front of
    // the name.
    EXPECT_EQ(event_order, (std::vector<std::string>{"evt-_-b", "evt-_-c", "evt-_-a"}));
    const auto& done = *results[1];
    EXPECT_EQ(done.lists.size(), 28u);
    // The streamed message is evaluated just when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(done.errors.empty()) << done.errors.front();
    // Metrics CPU stays, the kubelet's storage is folded in.
    const auto& pod = done.rows(ResourceKind::Pods).at(0);
    EXPECT_FLOAT_EQ(pod.usage->cpu_cores, 0.25f);
    EXPECT_FLOAT_EQ(pod.usage->storage_gib, 2.0f);
    // 1 GiB used of 10 GiB.
    EXPECT_FLOAT_EQ(done.rows(ResourceKind::Nodes).at(0).usage->storage_percent, 10.0f);
    // The first snapshot's node and pod rows are whole, and so are the rebuilt ones.
    EXPECT_FLOAT_EQ(first.rows(ResourceKind::Pods).at(0).usage->storage_gib, 0.0f);
    // The kinds the kubelets' figures leave alone are the first snapshot's very
    // rows; the pods they changed are the complete one's own.
    for (auto kind : {ResourceKind::Namespaces, ResourceKind::Events})
        EXPECT_TRUE(done.lists.at(kind).shares_with(first.lists.at(kind))) << int(kind);
    EXPECT_FALSE(done.lists.at(ResourceKind::Pods).shares_with(first.lists.at(ResourceKind::Pods)));
    for (const ClusterSnapshot* s : {&first, &done}) {
        ASSERT_EQ(s->rows(ResourceKind::Pods).size(), 1u);
        const auto& row = s->rows(ResourceKind::Pods)[0];
        EXPECT_EQ(row.name, "web");
        EXPECT_EQ(json_string(row.object, {"spec", "nodeName"}), "n1");
        ASSERT_EQ(s->rows(ResourceKind::Nodes).size(), 1u);
        EXPECT_EQ(json_string(s->rows(ResourceKind::Nodes)[0].object, {"metadata", "name"}), "n1");
    }
}

// The pod rows are built once a load, as their answer's batches are parsed
// (more than one here): each keeps its place and its own object in both
// snapshots, and the kubelet's figures reach exactly the pod they name,
// usage cell included.
TEST(SnapshotLoader, ManyPodsKeepTheirOrderAndTakeTheKubeletsFigures) {
    auto api = healthy_cluster();
    // Every third pod from p0 on is Pending, which makes 3000 of 9000.
    constexpr int kPods = 9000;
    Json pods = Json::array();
    for (int i = 0; i < kPods; ++i)
        pods.push_back({{"metadata", {{"name", "p" + std::to_string(i)}, {"namespace", "prod"}}},
                        {"spec", {{"nodeName", "n1"}, {"containers", Json::array({{{"name", "c"}}})}}},
                        {"status", {{"phase", i % 3 ? "Running" : "Pending"}}}});
    api->list("/api/v1/pods", std::move(pods));
    // Names p7 alone, with 2 GiB against a node capacity of 10 GiB. The metrics answer still
    // speaks of "web", which is no longer listed, so p7 has no CPU or memory figures.
    api->answers["/api/v1/nodes/n1/proxy/stats/summary"] = ApiResponse{
        Json::parse(R"({"node":{"fs":{"capacityBytes":10737418240}},"pods":[{"podRef":{"name":"p7","namespace":"prod"},"ephemeral-storage":{"usedBytes":2147483648}}]})"),
        200};
    auto results = run(api);
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[0].ok() && results[1].ok());
    const auto& first = results[0]->rows(ResourceKind::Pods);
    const auto& done = results[1]->rows(ResourceKind::Pods);
    ASSERT_EQ(first.size(), std::size_t(kPods));
    ASSERT_EQ(done.size(), std::size_t(kPods));
    // Listed over several batches, the rows are held in a block of their count, no more.
    EXPECT_EQ(first.capacity(), first.size());
    EXPECT_EQ(results[0]->summary.pods_pending, 3000u);
    // Both snapshots' rows hold their objects as text until read (the pods
    // from their first snapshot on), and read back what the answer held.
    for (const auto* rows : {&first, &done, &results[1]->rows(ResourceKind::Namespaces), &results[1]->rows(ResourceKind::Events)})
        for (const auto& row : *rows) ASSERT_TRUE(row.object.unread()) << row.name;
    // Objects are read from here on, and reading ends their unread state, so the unread() checks
    // above must stay ahead of this. The table still holds the listed body because get_json
    // returned a copy.
    const auto& listed = api->answers["/api/v1/pods"].body->at("items");
    // Dumping and parsing is costly, so every 97th pod stands for the rest: 93 of the 9000.
    for (int i = 0; i < kPods; i += 97) {
        Json typed = listed[std::size_t(i)];
        // List items carry neither member, but the row's object has both, so they are added to a
        // copy before comparing.
        typed["apiVersion"] = "v1";
        typed["kind"] = "Pod";
        // Member order aside (rows keep theirs by name).
        ASSERT_EQ(nlohmann::json::parse(done[std::size_t(i)].object->dump()), nlohmann::json::parse(typed.dump()));
    }
    for (int i = 0; i < kPods; ++i) {
        const std::string name = "p" + std::to_string(i);
        for (const auto* rows : {&first, &done}) {
            const auto& row = (*rows)[std::size_t(i)];
            ASSERT_EQ(row.name, name);
            ASSERT_EQ(json_string(row.object, {"metadata", "name"}), name);
            ASSERT_EQ(row.status, i % 3 ? "Running" : "Pending");
        }
        // p7 is the one pod whose cells and usage may differ between the snapshots; it is checked
        // after the loop.
        if (i == 7) continue;
        ASSERT_EQ(done[std::size_t(i)].cells, first[std::size_t(i)].cells) << name;
        ASSERT_EQ(done[std::size_t(i)].usage, first[std::size_t(i)].usage) << name;
    }
    EXPECT_FLOAT_EQ(first[7].usage->storage_gib, 0.0f);
    EXPECT_EQ(first[7].cells.at(2), "0% / 0% / 0%");
    EXPECT_FLOAT_EQ(done[7].usage->storage_gib, 2.0f);
    // 2 GiB of the node's 10 GiB moves the middle figure from 0% to 20%; the outer two stay as
    // they were.
    EXPECT_EQ(done[7].cells.at(2), "0% / 20% / 0%");
}

// A refresh given the rows shown before holds an object that came back word
// for word once: the new row takes the old row's object over (reading one
// reads both). A changed object, or one the program read meanwhile (its
// text is gone), is the new answer's own; the old rows are let go after.
TEST(SnapshotLoader, ARefreshTakesOverTheObjectsThatCameBackUnchanged) {
    auto api = healthy_cluster();
    constexpr int kPods = 3000;
    // Long enough that the answer is parsed in several batches beside the read.
    const std::string note(400, 'x');
    // Builds the same text for the same pod at each call, apart from the phase. 0 changes no pod,
    // and is tested first so that it never becomes a divisor; 7 turns p0, p7, p14 and so on to
    // Pending.
    auto pods_listed = [&](int changed_phase_every) {
        Json pods = Json::array();
        for (int i = 0; i < kPods; ++i) {
            const bool changed = changed_phase_every && i % changed_phase_every == 0;
            pods.push_back({{"metadata", {{"name", "p" + std::to_string(i)}, {"namespace", "prod"},
                                          {"uid", "uid-" + std::to_string(i)}, {"annotations", {{"note", note}}}}},
                            {"spec", {{"nodeName", "n1"}}},
                            {"status", {{"phase", changed ? "Pending" : "Running"}}}});
        }
        return pods;
    };
    api->list("/api/v1/pods", pods_listed(0));
    auto before = run(api);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_TRUE(before[1].ok());
    ClusterSnapshot shown = std::move(*before[1]);
    // Drops the first snapshot too, which shares some of its rows with the complete one, and
    // leaves shown as the holder of the old rows.
    before.clear();
    const auto& old_pods = shown.rows(ResourceKind::Pods);
    ASSERT_EQ(old_pods.size(), std::size_t(kPods));
    // Reading p0, p11, p22 and so on drops their text, so the next load has nothing to compare the
    // new answer with for these pods.
    for (int i = 0; i < kPods; i += 11) ASSERT_EQ(old_pods[std::size_t(i)].object["kind"], "Pod");

    api->list("/api/v1/pods", pods_listed(7));
    const ResourceRow* old_block = shown.lists.at(ResourceKind::Pods).data();
    // Passes a copy of the lists, which shares its rows with shown for the length of the load.
    auto after = run(api, false, shown.lists);
    ASSERT_EQ(after.size(), 2u);
    ASSERT_TRUE(after[0].ok() && after[1].ok());
    // The block's address is unchanged, so the rows were neither replaced nor copied while the
    // load shared them.
    EXPECT_EQ(shown.lists[ResourceKind::Pods].data(), old_block) << "no one holds the old rows after the load";
    // Has to run before the loop below, which reads the old objects and with them the ones taken
    // over.
    for (const auto* snap : {&*after[0], &*after[1]}) {
        const auto& pods = snap->rows(ResourceKind::Pods);
        ASSERT_EQ(pods.size(), std::size_t(kPods));
        for (int i = 0; i < kPods; ++i) ASSERT_TRUE(pods[std::size_t(i)].object.unread()) << i;
    }
    const auto& new_pods = after[1]->rows(ResourceKind::Pods);
    for (int i = 0; i < kPods; ++i) {
        const auto& row = new_pods[std::size_t(i)];
        // Reading the old object shows whether the new row holds the same one. p1 is unchanged and
        // was unread, so the new row now counts as read too. p7 changed and p11 was read before
        // the load, so both have objects of their own that are still unread.
        const bool changed = i % 7 == 0, read_before = i % 11 == 0;
        (void)old_pods[std::size_t(i)].object.get();
        ASSERT_EQ(row.object.unread(), changed || read_before) << i;
        ASSERT_EQ(json_string(row.object, {"status", "phase"}), changed ? "Pending" : "Running") << i;
        ASSERT_EQ(row.status, changed ? "Pending" : "Running") << i;
        ASSERT_EQ(json_string(row.object, {"metadata", "name"}), "p" + std::to_string(i));
    }
}

// A row's object lists "apiVersion" and "kind" first, then every member by
// name; nested objects (in lists too) by name alone, whatever the server sent.
TEST(SnapshotLoader, RowObjectsHoldTheirKeysInNameOrder) {
    auto api = healthy_cluster();
    api->list("/apis/apps/v1/deployments", Json::parse(R"([{"metadata":{"name":"web","namespace":"prod",
        "labels":{"tier":"web","app":"web"},"ownerReferences":[{"name":"x","kind":"K","controller":true}]},
        "spec":{"template":{"spec":{"containers":[{"name":"c","image":"img:1","env":[{"value":"1","name":"B"}]}]}},"replicas":2},
        "status":{"readyReplicas":2,"conditions":null}}])"));
    // Already has kind and apiVersion, in the wrong places: they have to move to the front, not
    // appear twice.
    api->list("/api/v1/configmaps", Json::parse(R"([{"kind":"ConfigMap","data":{"b":"2","a":"1"},"apiVersion":"v1","metadata":{"name":"cfg"}}])"));
    auto results = run(api);
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[1].ok());
    // Sorting reaches into the objects inside lists, while null "conditions" goes away and the two
    // type members, which the answer lacked, are added.
    EXPECT_EQ(results[1]->rows(ResourceKind::Deployments).at(0).object->dump(),
              R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"labels":{"app":"web","tier":"web"},"name":"web",)"
              R"("namespace":"prod","ownerReferences":[{"controller":true,"kind":"K","name":"x"}]},"spec":{"replicas":2,)"
              R"("template":{"spec":{"containers":[{"env":[{"name":"B","value":"1"}],"image":"img:1","name":"c"}]}}},)"
              R"("status":{"readyReplicas":2}})");
    EXPECT_EQ(results[1]->rows(ResourceKind::ConfigMaps).at(0).object->dump(),
              R"({"apiVersion":"v1","kind":"ConfigMap","data":{"a":"1","b":"2"},"metadata":{"name":"cfg"}})");
}

TEST(SnapshotLoader, TypedObjectsLeaveOutNullMembers) {
    Json pod = Json::parse(R"({"metadata":{"name":"p","creationTimestamp":null},"spec":{"template":[{"x":null,"y":1}]},"z":null})");
    // order_object_keys changes its argument in place, so the copy has to be taken before the
    // first call.
    Json metric = pod;
    // With true, null members go at each depth, inside lists too. Without it, as below, members
    // are sorted and the nulls stay.
    order_object_keys(pod, true);
    EXPECT_EQ(pod.dump(), R"({"metadata":{"name":"p"},"spec":{"template":[{"y":1}]}})");
    order_object_keys(metric);
    EXPECT_EQ(metric.dump(), R"({"metadata":{"creationTimestamp":null,"name":"p"},"spec":{"template":[{"x":null,"y":1}]},"z":null})");
}

TEST(SnapshotLoader, KubeletPathsTakeTheNodeNameAsOneSegment) {
    // A node name from the server cannot reach another path of the API.
    auto api = healthy_cluster();
    // Put into the path as it stands, the slashes would add segments and the question mark would
    // start a query. Encoded, they become %2F and %3F, the equals sign %3D, and the dots stay as
    // they are.
    api->list("/api/v1/nodes", Json::parse(R"([{"metadata":{"name":"../namespaces/kube-system/secrets?x=1"},"status":{}}])"));
    run(api);
    std::lock_guard lock(api->mutex);
    std::vector<std::string> kubelet;
    for (const auto& p : api->asked)
        if (p.find("/proxy/") != std::string::npos) kubelet.push_back(p);
    EXPECT_EQ(kubelet, (std::vector<std::string>{"/api/v1/nodes/..%2Fnamespaces%2Fkube-system%2Fsecrets%3Fx%3D1/proxy/stats/summary"}));
}

TEST(SnapshotLoader, FailuresAndArgoErrors) {
    auto api = healthy_cluster();
    // One refused kind does not end the load: both snapshots still come, and the failure becomes a
    // line in errors made of the kind's title and the message.
    api->fail("/api/v1/secrets", 403, "secrets is forbidden");
    api->fail("/apis/argoproj.io/v1alpha1/applications", 403, "applications is forbidden");
    // With this definition listed, Argo CD counts as installed, so a refused read of its
    // applications is reported. Once the list is emptied further down, the same refusal is passed
    // over.
    api->list("/apis/apiextensions.k8s.io/v1/customresourcedefinitions",
              Json::parse(R"([{"metadata":{"name":"applications.argoproj.io"}}])"));
    auto results = run(api);
    ASSERT_EQ(results.size(), 2u);
    const auto& done = *results[1];
    EXPECT_EQ(done.errors, (std::vector<std::string>{"Secrets: secrets is forbidden", "Argo CD Applications: applications is forbidden"}));
    EXPECT_TRUE(done.rows(ResourceKind::HelmReleases).empty());

    api->list("/apis/apiextensions.k8s.io/v1/customresourcedefinitions", Json::array());
    EXPECT_EQ((*run(api)[1]).errors.size(), 1u);  // no definition, no Argo CD text

    auto down = std::make_shared<FakeApi>();
    // Failing at the version read ends the load with a single error and no snapshot.
    down->fail("/version", 0, "connection refused");
    auto one = run(down);
    ASSERT_EQ(one.size(), 1u);
    ASSERT_FALSE(one[0].ok());
    EXPECT_EQ(one[0].error().message(), "cannot reach Kubernetes API at https://cluster.test:6443");
    // message() gives the outermost text; chain() appends the cause after a colon.
    EXPECT_EQ(one[0].error().chain(), "cannot reach Kubernetes API at https://cluster.test:6443: connection refused");
}

TEST(SnapshotLoader, DemoAndDroppedReceiver) {
    auto api = std::make_shared<FakeApi>();
    auto demo = run(api, true);
    ASSERT_EQ(demo.size(), 1u);
    EXPECT_TRUE(demo[0]->summary.demo);
    // An empty log shows that the demo snapshot is sent without a single request.
    EXPECT_TRUE(api->asked.empty());

    auto cluster = healthy_cluster();
    auto [tx, rx] = core::channel<SnapshotResult>();
    // Closed before the load starts, so the first snapshot cannot be delivered. The channel is
    // made here because run keeps its receiver open. A read of the secrets would show that the
    // load went on regardless.
    rx.close();
    SnapshotDeps deps;
    deps.connect = [cluster](std::string) -> core::Task<Result<std::shared_ptr<KubeApi>>> { co_return std::shared_ptr<KubeApi>(cluster); };
    core::block_on(load_snapshot("ctx", std::move(tx), false, deps));
    for (const auto& p : cluster->asked) EXPECT_NE(p, "/api/v1/secrets") << "second batch must not start";
}

}  // namespace
}  // namespace kelmo::kube
