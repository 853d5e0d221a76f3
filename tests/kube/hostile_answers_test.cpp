// A server's deep, huge or malformed answers to the snapshot's lists, from
// the test API server through the real client: each fails its own list with a
// clear text (the load goes on), and what nests too deeply is never kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/base64.h"
#include "core/task.h"
#include "kube/forward/forward_target.h"
#include "kube/forward/pod_forward.h"
#include "kube/helm_release.h"
#include "kube/helm_rows.h"
#include "kube/snapshot_loader.h"
#include "support/kube_api_server.h"
#include "api_context.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// The complete snapshot of one load of the server, with these limits.
ClusterSnapshot load(const test::KubeApiServer& api, SnapshotLimits limits = {}) {
    auto client = KubeClient::create(api_context(api, "hostile"), kOrdinaryLimits);
    EXPECT_TRUE(client) << client.error().chain();
    SnapshotDeps deps;
    std::shared_ptr<KubeApi> connected = *client;
    deps.connect = [connected](std::string) -> core::Task<Result<std::shared_ptr<KubeApi>>> { co_return connected; };
    deps.limits = limits;
    auto [tx, rx] = core::channel<SnapshotResult>();
    core::block_on(load_snapshot("hostile", std::move(tx), false, deps));
    std::optional<SnapshotResult> last;
    while (auto r = rx.recv_blocking()) last = std::move(*r);
    EXPECT_TRUE(last && last->ok());
    return last && last->ok() ? std::move(**last) : ClusterSnapshot{};
}

// A Helm release Secret whose record is this JSON text (written by hand: a
// record too deep for our writer is what the test is about).
std::string release_payload(const std::string& record_text) {
    auto gz = gzip_compress(record_text);
    EXPECT_TRUE(gz);
    return core::base64_encode(std::string_view(*gz));
}

Json release_secret_of(const std::string& name, const std::string& record_text) {
    const std::string payload = release_payload(record_text);
    return Json{{"apiVersion", "v1"},
                {"kind", "Secret"},
                {"metadata", {{"name", "sh.helm.release.v1." + name + ".v1"}, {"namespace", "shop"}}},
                {"type", kHelmReleaseType},
                {"data", {{"release", core::base64_encode(std::string_view(payload))}}}};
}

std::string release_record(const std::string& name, const std::string& config) {
    return R"({"name":")" + name + R"(","namespace":"shop","version":1,"info":{"status":"deployed"},"config":)" + config + "}";
}

TEST(HostileAnswers, ListsNestedTooDeeplyOrNoJsonFailTheirKindAndDeepReleasesAreSkipped) {
    using std::string_literals::operator""s;
    test::KubeApiServer api;
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    api.answer("GET", "/api/v1/pods", 200, R"({"kind":"PodList","items":[{"metadata":{"name":"d"},"spec":)" + deep + "}]}");
    api.answer("GET", "/api/v1/services", 200, "{\"kind\":\"List\",\"items\":[\xEF\xBB\xBF{\"a\":1}]}");
    api.answer("GET", "/api/v1/events", 200, "{\"items\":[5\0garbage\"{[x]}"s);
    api.answer("GET", "/api/v1/configmaps", 200, "{\"kind\":\"ConfigMapList\",\"items\":[]}\0"s);
    api.answer("GET", "/api/v1/namespaces", 200, "\xEF\xBB\xBF{\"kind\":\"NamespaceList\",\"items\":[{\"metadata\":{\"name\":\"shop\"}}]}");
    api.add(release_secret_of("web", release_record("web", R"({"replicas":2})")));
    api.add(release_secret_of("deep", release_record("deep", deep)));

    const ClusterSnapshot snap = load(api);
    EXPECT_EQ(snap.errors, (std::vector<std::string>{"Pods: the server's answer nests too deeply",
                                                     "Services: the server's answer is not JSON",
                                                     "Events: the server's answer is not JSON",
                                                     "ConfigMaps: the server's answer is not JSON"}));
    EXPECT_EQ(snap.namespace_names, (std::vector<std::string>{"shop"}));
    // The deep record decodes to nothing, so it makes no row to be copied.
    ASSERT_EQ(snap.rows(ResourceKind::HelmReleases).size(), 1u);
    EXPECT_EQ(snap.rows(ResourceKind::HelmReleases).front().name, "web");
    EXPECT_EQ(snap.summary.helm_releases, 1u);
    EXPECT_EQ(snap.rows(ResourceKind::Secrets).size(), 2u);
    EXPECT_FALSE(decode_release_payload(release_payload(release_record("deep", deep))));
    EXPECT_TRUE(decode_release_payload(release_payload(release_record("web", "{}"))));
}

// Big answers are parsed in batches beside the read: the objects keep the
// answer's order, and the first fault in the answer is the one its list fails
// for, wherever the batches stand when a later fault is met.
TEST(HostileAnswers, BigListsKeepTheirOrderAndFailForTheirFirstFault) {
    auto entries = [](const std::string& prefix, int from, int to) {
        std::string text;
        for (int i = from; i < to; ++i)
            text += std::string(i > from ? "," : "") + R"({"metadata":{"name":")" + prefix + std::to_string(i) +
                    R"(","namespace":"shop","annotations":{"note":")" + std::string(900, 'x') + R"("}}})";
        return text;
    };
    // Some 5 MiB around the entry in the middle.
    auto list = [&](const std::string& prefix, const std::string& middle) {
        return R"({"kind":"List","items":[)" + entries(prefix, 0, 2500) + "," + middle + "," + entries(prefix, 2500, 5000) +
               "]}";
    };
    const std::string deep = R"({"spec":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const std::string malformed = R"({"metadata":{"name":tru}})";
    const std::string large = R"({"data":")" + std::string(8192, 'l') + R"("})";
    struct Case {
        const char* what;
        SnapshotLimits limits;
        std::vector<std::pair<std::string, std::string>> answers;  // path, answer
        std::vector<std::string> errors;
        int pods = 9000;  // rows built in slices
    };
    const Case cases[] = {
        {"faults after many entries",
         {},
         {{"/api/v1/services", list("svc-", deep)},
          {"/api/v1/events", list("ev-", malformed)},
          {"/api/v1/configmaps",
           R"({"kind":"List","items":[)" + entries("old-", 0, 5000) + R"(],"items":[{"metadata":{"name":"only"}}]})"}},
         {"Services: the server's answer nests too deeply", "Events: the server's answer is not JSON"}},
        {"a refused entry before one too large, and the other way round",
         {4096, kSnapshotAnswerLimit},
         {{"/apis/apps/v1/deployments", list("dep-", malformed + "," + entries("mid-", 0, 2000) + "," + large)},
          {"/api/v1/secrets", list("sec-", large + "," + entries("mid-", 0, 2000) + "," + malformed)}},
         {"Deployments: the server's answer is not JSON",
          "Secrets: a Secret in the server's answer is larger than 4 KiB"}},
        {"a refused entry before the budget runs out",
         {kListedObjectLimit, std::size_t(3) << 20},
         {{"/api/v1/services", R"({"kind":"List","items":[)" + entries("a-", 0, 500) + "," + malformed + "," +
                                   entries("b-", 0, 5000) + "]}"}},
         {"Services: the server's answer is not JSON"},
         0},  // the one list read: no other list meets the budget first
    };
    for (const auto& c : cases) {
        test::KubeApiServer api;
        if (c.pods) api.answer("GET", "/api/v1/pods", 200, R"({"kind":"PodList","items":[)" + entries("pod-", 0, c.pods) + "]}");
        for (const auto& [path, answer] : c.answers) api.answer("GET", path, 200, answer);
        const ClusterSnapshot snap = load(api, c.limits);
        EXPECT_EQ(snap.errors, c.errors) << c.what;
        const auto& pods = snap.rows(ResourceKind::Pods);
        ASSERT_EQ(pods.size(), std::size_t(c.pods)) << c.what;
        for (std::size_t i = 0; i < pods.size(); ++i) {
            ASSERT_EQ(pods[i].name, "pod-" + std::to_string(i)) << c.what;
        }
        if (c.limits.object_bytes == kListedObjectLimit && c.limits.total_bytes == kSnapshotAnswerLimit) {
            ASSERT_EQ(snap.rows(ResourceKind::ConfigMaps).size(), 1u);
            EXPECT_EQ(snap.rows(ResourceKind::ConfigMaps).front().name, "only");
        }
    }
}

TEST(HostileAnswers, ListsPastTheirLimitsFailWithTheKindAndTheLimit) {
    test::KubeApiServer api;
    // Twenty pods of some 600 bytes pass; a Deployment with a 2 KiB annotation does not.
    for (int i = 0; i < 20; ++i)
        api.add({{"apiVersion", "v1"},
                 {"kind", "Pod"},
                 {"metadata", {{"name", "pod-" + std::to_string(i)}, {"namespace", "shop"},
                               {"annotations", {{"note", std::string(400, 'p')}}}}}});
    api.add({{"apiVersion", "apps/v1"},
             {"kind", "Deployment"},
             {"metadata", {{"name", "big"}, {"namespace", "shop"}, {"annotations", {{"note", std::string(2048, 'd')}}}}}});
    // The config maps would pass alone, but not beside the pods the load holds.
    for (int i = 0; i < 20; ++i)
        api.add({{"apiVersion", "v1"},
                 {"kind", "ConfigMap"},
                 {"metadata", {{"name", "cm-" + std::to_string(i)}, {"namespace", "shop"}}},
                 {"data", {{"k", std::string(400, 'c')}}}});

    const ClusterSnapshot snap = load(api, SnapshotLimits{1024, 16 * 1024});
    const std::string budget = "the cluster's lists together are larger than 16 KiB";
    const auto has = [&](const std::string& text) {
        return std::find(snap.errors.begin(), snap.errors.end(), text) != snap.errors.end();
    };
    EXPECT_TRUE(has("Deployments: a Deployment in the server's answer is larger than 1 KiB"));
    EXPECT_TRUE(has("ConfigMaps: " + budget));
    EXPECT_EQ(snap.rows(ResourceKind::Pods).size(), 20u);
    EXPECT_TRUE(snap.rows(ResourceKind::Deployments).empty());
    EXPECT_TRUE(snap.rows(ResourceKind::ConfigMaps).empty());
    // A list that met the budget while the config maps held it names the budget too.
    for (const auto& e : snap.errors)
        EXPECT_TRUE(e.starts_with("Deployments: ") || e.ends_with(": " + budget)) << e;
}

// A forward reads its target and the pods it may pick afresh; a pod nested
// 100,000 deep once overflowed the stack where the pod list is copied.
TEST(HostileAnswers, ForwardTargetsNestedTooDeeplyEndInAClearError) {
    test::KubeApiServer api;
    auto client = KubeClient::create(api_context(api, "hostile"), kOrdinaryLimits);
    ASSERT_TRUE(client) << client.error().chain();
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string pod = R"({"kind":"Pod","metadata":{"name":"web-1","namespace":"shop","labels":{"app":"web"}},)"
                            R"("spec":{"containers":[{"name":"a"}],"x":)" + deep + R"(},"status":{"phase":"Running"}})";
    api.answer("GET", "/api/v1/namespaces/shop/pods/web-1", 200, pod);
    api.answer("GET", "/api/v1/namespaces/shop/pods", 200, R"({"kind":"PodList","items":[)" + pod + "]}");
    api.answer("GET", "/apis/apps/v1/namespaces/shop/deployments/web", 200,
               R"({"kind":"Deployment","metadata":{"name":"web"},"spec":{"selector":{"matchLabels":{"app":"web"}}}})");
    api.answer("GET", "/api/v1/namespaces/shop/services/web", 200,
               R"({"kind":"Service","metadata":{"name":"web"},"spec":{"selector":{"app":"web"},"ports":[{"port":80}]}})");
    for (const auto& [kind, name, port] : {std::tuple{ResourceKind::Pods, "web-1", 8080},
                                           std::tuple{ResourceKind::Deployments, "web", 8080},
                                           std::tuple{ResourceKind::Services, "web", 80}}) {
        PodForwardRequest request;
        request.context = "hostile";
        request.ns = "shop";
        request.name = name;
        request.kind = kind;
        request.remote_port = std::uint16_t(port);
        auto target = core::block_on(resolve_forward_target(*client, request));
        if (target) {
            ADD_FAILURE() << name << " resolved to " << target->first;
            continue;
        }
        EXPECT_EQ(target.error().message(), "the server's answer nests too deeply") << name;
    }
}

}  // namespace
}  // namespace kelmo::kube
