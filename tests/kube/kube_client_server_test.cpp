// The client, its cache and the calls built on it against the loopback API server.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/executor.h"
#include "core/task.h"
#include "kube/client_cache.h"
#include "kube/kube_client.h"
#include "kube/rollout_restart.h"
#include "kube/snapshot_loader.h"
#include "net/http_client.h"
#include "net/websocket.h"
#include "support/kube_api_server.h"
#include "api_context.h"

namespace kelmo::kube {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The expected counts in the tests below rest on this set: one ready node, one Deployment, one
// Service and two pods. The pods share the label app=web and the node node-1 but differ in phase,
// web-1 Running and web-2 Pending, so filters and running counts can tell them apart. Adding an
// object or label here can change several results.
constexpr const char* kShop = R"(
apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: v1
kind: Node
metadata: {name: node-1}
status:
  capacity: {cpu: "4", memory: 16Gi}
  allocatable: {cpu: "4", memory: 16Gi}
  conditions: [{type: Ready, status: "True"}]
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop, labels: {app: web}}
spec:
  replicas: 2
  selector: {matchLabels: {app: web}}
  template:
    metadata: {labels: {app: web}}
    spec: {containers: [{name: web, image: "nginx:1.27"}]}
status: {replicas: 2, readyReplicas: 2, availableReplicas: 2}
---
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop, labels: {app: web}}
spec: {nodeName: node-1, containers: [{name: web, image: "nginx:1.27"}]}
status:
  phase: Running
  containerStatuses: [{name: web, ready: true, restartCount: 0, image: "nginx:1.27"}]
---
apiVersion: v1
kind: Pod
metadata: {name: web-2, namespace: shop, labels: {app: web}}
spec: {nodeName: node-1, containers: [{name: web, image: "nginx:1.27"}]}
status:
  phase: Pending
---
apiVersion: v1
kind: Service
metadata: {name: web, namespace: shop}
spec: {type: ClusterIP, clusterIP: 10.0.0.10, ports: [{port: 80}]}
)";

// A private folder with a kubeconfig for the server, named by KUBECONFIG
// while the fixture lives.
class KubeClientServer : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kelmo-kube-server-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        api_.load(kShop);
        // Copied into a string at once, because a later setenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv("KUBECONFIG")) old_kubeconfig_ = old;
    }
    void TearDown() override {
        // A variable that was not set before is removed again, not left empty, since the two can
        // mean different things to whoever reads it.
        if (old_kubeconfig_) ::setenv("KUBECONFIG", old_kubeconfig_->c_str(), 1);
        else ::unsetenv("KUBECONFIG");
        std::error_code ec;
        // The error_code form does not throw, so a failed cleanup cannot turn into a test failure.
        fs::remove_all(dir_, ec);
    }
    // Points KUBECONFIG at a new kubeconfig; the context name is unique per
    // test so the process-wide cache never hands one test another's client.
    void use_kubeconfig(test::KubeconfigOptions options) {
        // The path is the same on every call, so a test that calls this again replaces its earlier
        // kubeconfig.
        api_.write_kubeconfig(dir_ + "/config", options);
        ::setenv("KUBECONFIG", (dir_ + "/config").c_str(), 1);
    }
    // Builds a client straight from the server's address and credentials, without KUBECONFIG or
    // the cache. ASSERT cannot be used in a function that returns a value, so a failure is
    // recorded with EXPECT and null is returned; callers assert the pointer before they use it.
    std::shared_ptr<KubeClient> direct_client() {
        ResolvedContext c = api_context(api_, "direct");
        auto client = KubeClient::create(std::move(c), kOrdinaryLimits);
        // The text after << is built only when the check fails, so error() is not called on a good
        // result. The same pattern is used throughout these tests.
        EXPECT_TRUE(client.ok()) << client.error().chain();
        return client.ok() ? *client : nullptr;
    }

    test::KubeApiServer api_;
    std::string dir_;
    // Empty means KUBECONFIG was not set when the test began.
    std::optional<std::string> old_kubeconfig_;
};

test::KubeconfigOptions options(const std::string& context, const std::string& token_file) {
    test::KubeconfigOptions o;
    o.context = context;
    o.token_file = token_file;
    return o;
}

// Joins the running test's name and the suffix, for example "SnapshotLoadAgainstTheServer-ctx". It
// must be called from inside a test, because outside one current_test_info() is null.
std::string context_name(const char* suffix) {
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + suffix;
}

// Starts n callers of the cache at once on the background pool and collects their clients.
std::vector<std::shared_ptr<KubeClient>> concurrent_clients(const std::string& context, int n) {
    std::vector<core::JoinHandle<Result<KubeClients>>> handles;
    // All the tasks are started before the first wait below, so the callers can overlap; waiting
    // inside this loop would run them one after another.
    for (int i = 0; i < n; ++i) handles.push_back(core::spawn(core::background_executor(), client_for_context(context)));
    std::vector<std::shared_ptr<KubeClient>> out;
    for (auto& h : handles) {
        auto r = h.wait();
        EXPECT_TRUE(r && r->ok()) << (r && !r->ok() ? r->error().chain() : "aborted");
        // A failed or aborted caller is left out, so the result can be shorter than n. Callers
        // check the size before they index into it.
        if (r && r->ok()) out.push_back((*r)->client);
    }
    return out;
}

TEST_F(KubeClientServer, CacheBuildsOnceAndReusesWhileNothingChanges) {
    const auto ctx = context_name("ctx");
    use_kubeconfig(options(ctx, dir_ + "/token"));
    auto kc = load_kubeconfig();
    ASSERT_TRUE(kc.ok()) << kc.error().chain();
    const auto fingerprint = kubeconfig_fingerprint(*kc);

    // The counter covers the whole process and other tests add to it, so only the difference from
    // this reading means anything.
    const auto before = client_builds();
    auto first = core::block_on(client_for_context(ctx));
    ASSERT_TRUE(first.ok()) << first.error().chain();
    auto second = core::block_on(client_for_context(ctx));
    ASSERT_TRUE(second.ok());
    // Compares the pointers: the second call must hand back the very same client, not an equal
    // one.
    EXPECT_EQ(first->client, second->client);
    EXPECT_EQ(first->server, api_.url());
    EXPECT_EQ(client_builds() - before, 1u);
    // Building and using a client must leave the fingerprint as it was; otherwise the next lookup
    // would see a change and build again.
    EXPECT_EQ(kubeconfig_fingerprint(*load_kubeconfig()), fingerprint);

    // The token comes from the token file and the server's CA is trusted.
    auto version = core::block_on(first->client->get_json("/version", std::nullopt));
    ASSERT_TRUE(version.body.ok()) << version.body.error().chain();
    EXPECT_EQ((*version.body)["gitVersion"], "v1.32.0");
}

// A token file that is a folder or never ends fails the request with the
// file's name and why, and the program keeps its memory.
TEST_F(KubeClientServer, AnUnreadableTokenFileFailsTheRequestWithItsReason) {
    const struct {
        std::string token_file;
        // The size reported for /dev/zero is 0, so a check before reading would let it through.
        // The limit has to be applied while the bytes come in.
        std::string why;
    } cases[] = {{dir_, "Is a directory"}, {"/dev/zero", "larger than 128 MiB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token_file);
        // A separate name for each case keeps the second from meeting the client cached for the
        // first.
        const auto ctx = context_name(c.why == "Is a directory" ? "dir" : "zero");
        use_kubeconfig(options(ctx, c.token_file));
        auto clients = core::block_on(client_for_context(ctx));
        // The build succeeds even with an unusable token file. The failure belongs to the request,
        // which is where the file's name and the reason have to appear.
        ASSERT_TRUE(clients.ok()) << clients.error().chain();
        auto version = core::block_on(clients->client->get_json("/version", std::nullopt));
        ASSERT_FALSE(version.body.ok());
        const std::string chain = version.body.error().chain();
        EXPECT_NE(chain.find("cannot read the token file " + c.token_file + ": " + c.why), std::string::npos) << chain;
    }
}

TEST_F(KubeClientServer, TouchedCredentialFileRebuildsOnceUnderConcurrentCallers) {
    const auto ctx = context_name("ctx");
    const auto token_file = dir_ + "/token";
    use_kubeconfig(options(ctx, token_file));

    auto before = client_builds();
    auto round1 = concurrent_clients(ctx, 20);
    ASSERT_EQ(round1.size(), 20u);
    // Twenty callers meet a cache without an entry for this context. One build in total means the
    // others took its result instead of building their own.
    EXPECT_EQ(client_builds() - before, 1u);
    // The set drops equal pointers, so size 1 means that all twenty callers hold the same client.
    EXPECT_EQ(std::set(round1.begin(), round1.end()).size(), 1u);

    // Same bytes, new time stamp: only the metadata tells it changed.
    const auto fingerprint = kubeconfig_fingerprint(*load_kubeconfig());
    // The step is added to the file's own stamp and not taken from the clock, so the new time
    // differs even where file times are coarse.
    fs::last_write_time(token_file, fs::last_write_time(token_file) + std::chrono::seconds(5));
    EXPECT_NE(kubeconfig_fingerprint(*load_kubeconfig()), fingerprint);

    before = client_builds();
    auto round2 = concurrent_clients(ctx, 20);
    ASSERT_EQ(round2.size(), 20u);
    EXPECT_EQ(client_builds() - before, 1u);
    EXPECT_EQ(std::set(round2.begin(), round2.end()).size(), 1u);
    // round1 still owns the old client, so its address cannot have been reused and differing
    // pointers prove a new object.
    EXPECT_NE(round2[0], round1[0]);

    // The replacement must also work, not just exist: it lists the two pods of the namespace.
    auto pods = core::block_on(round2[0]->get_json("/api/v1/namespaces/shop/pods", std::nullopt));
    ASSERT_TRUE(pods.body.ok()) << pods.body.error().chain();
    EXPECT_EQ((*pods.body)["items"].size(), 2u);
}

// Sets or clears one environment variable for a scope, then puts back what was there.
class ScopedEnv {
public:
    // The old value is read before the new one is set, and an empty optional stands for a variable
    // that is not set. Only the name's pointer is kept, so the name must outlive the object; the
    // callers pass literals.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    // A copy would put the old value back a second time, possibly after another scope had changed
    // the variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

constexpr const char* kOrdinaryRefusal = "failed to initialize kube HTTP/2 client";
constexpr const char* kStreamingRefusal = "failed to initialize streaming kube client";

// Tries the ordinary and the streaming mode. Each has its own outermost message, checked exactly,
// while the shared reason lies deeper and is searched for in the whole chain. A failed ASSERT in
// here leaves only this helper, and the calling test goes on.
void expect_refused(const std::string& context, const std::string& label) {
    for (bool streaming : {false, true}) {
        auto r = core::block_on(connect_context(context, streaming));
        ASSERT_FALSE(r.ok()) << label << (streaming ? " streaming" : " ordinary");
        EXPECT_EQ(r.error().message(), streaming ? kStreamingRefusal : kOrdinaryRefusal) << label;
        EXPECT_NE(r.error().chain().find("proxies are not supported"), std::string::npos) << r.error().chain();
    }
}

TEST_F(KubeClientServer, AnyProxyRefusesTheBuildInBothModes) {
    struct Case {
        const char* label;
        std::optional<std::string> upper, lower;
        std::string proxy_url;
    };
    // The second case shows that an empty HTTPS_PROXY does not hide https_proxy. The third clears
    // both variables, so the proxy-url in the kubeconfig is the only thing left that can cause the
    // refusal.
    const Case cases[] = {
        {"HTTPS_PROXY", "http://127.0.0.1:3128", std::nullopt, ""},
        {"https_proxy behind an empty HTTPS_PROXY", "", "socks5://127.0.0.1:1080", ""},
        {"cluster proxy-url", std::nullopt, std::nullopt, "https://proxy.example:8443"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Both variables are set or cleared for every case, so a proxy in the environment of
        // whoever runs the tests has no influence. They are put back at the end of each pass.
        ScopedEnv upper("HTTPS_PROXY", c.upper), lower("https_proxy", c.lower);
        auto o = options(context_name(std::to_string(n++).c_str()), dir_ + "/token");
        // The text goes into the YAML as it stands, so the four spaces have to fit the indentation
        // of the cluster entry and the line must end itself.
        if (!c.proxy_url.empty()) o.cluster_extra = "    proxy-url: " + c.proxy_url + "\n";
        use_kubeconfig(o);
        expect_refused(o.context, c.label);
    }
    // Empty values are no proxy.
    ScopedEnv upper("HTTPS_PROXY", ""), lower("https_proxy", "");
    auto o = options(context_name("empty"), dir_ + "/token");
    o.cluster_extra = "    proxy-url: \"\"\n";
    use_kubeconfig(o);
    for (bool streaming : {false, true}) {
        auto r = core::block_on(connect_context(o.context, streaming));
        EXPECT_TRUE(r.ok()) << r.error().chain();
    }
}

TEST_F(KubeClientServer, ProxySetLaterKeepsCachedClientsUntilTheFilesChange) {
    const auto ctx = context_name("ctx");
    ScopedEnv lower("https_proxy", std::nullopt);
    // Held in an optional so that the value can be switched in the middle of the test.
    std::optional<ScopedEnv> upper;
    upper.emplace("HTTPS_PROXY", std::nullopt);
    use_kubeconfig(options(ctx, dir_ + "/token"));
    auto ordinary = core::block_on(client_for_context(ctx));
    auto streaming = core::block_on(stream_client_for_context(ctx));
    ASSERT_TRUE(ordinary.ok() && streaming.ok());

    // emplace destroys the old guard before it constructs the new one. The variable therefore
    // first returns to its outer value, and that is what the new guard saves and restores at the
    // end.
    upper.emplace("HTTPS_PROXY", "http://127.0.0.1:3128");
    // Taken after both clients exist, so any build from here on, ordinary or streaming, would show
    // in the count.
    const auto before = client_builds();
    auto again = core::block_on(client_for_context(ctx));
    auto stream_again = core::block_on(stream_client_for_context(ctx));
    ASSERT_TRUE(again.ok() && stream_again.ok());
    EXPECT_EQ(again->client, ordinary->client);
    EXPECT_EQ(stream_again->client, streaming->client);
    EXPECT_EQ(client_builds(), before);
    // Still talks to the server directly, not through the proxy.
    auto version = core::block_on(again->client->get_json("/version", std::nullopt));
    ASSERT_TRUE(version.body.ok()) << version.body.error().chain();

    // A new fingerprint needs a build, which the proxy refuses; the old entries stay.
    const auto config = dir_ + "/config";
    const auto stamp = fs::last_write_time(config);
    fs::last_write_time(config, stamp + std::chrono::seconds(5));
    expect_refused(ctx, "after the touch");
    // With the old stamp back, the fingerprint is the earlier one again and matches the entry kept
    // from before. Had the refused build replaced or dropped it, the next call would need a build,
    // which the proxy still set would refuse.
    fs::last_write_time(config, stamp);
    auto restored = core::block_on(client_for_context(ctx));
    ASSERT_TRUE(restored.ok()) << restored.error().chain();
    EXPECT_EQ(restored->client, ordinary->client);
    // Still the reading from before the refusals, so a refused build is not counted either.
    EXPECT_EQ(client_builds(), before);
}

TEST_F(KubeClientServer, RolloutRestartWireFormat) {
    auto client = direct_client();
    ASSERT_TRUE(client);
    // A fixed time makes the annotation predictable: 15:03 plus 7123 ms is 15:03:07.123, which
    // also shows that milliseconds are kept and minutes and seconds padded.
    const auto now = std::chrono::sys_days{std::chrono::year{2026} / 1 / 5} + std::chrono::hours(15) +
                     std::chrono::minutes(3) + std::chrono::milliseconds(7123);
    auto done = core::block_on(rollout_restart_with(client, ResourceKind::Deployments, "shop", "web", now));
    ASSERT_TRUE(done.ok()) << done.error().chain();

    auto sent = api_.requests_to("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/apis/apps/v1/namespaces/shop/deployments/web?fieldManager=kelmo-ide");
    EXPECT_EQ(sent[0].content_type, "application/merge-patch+json");
    EXPECT_EQ(Json::parse(sent[0].body),
              Json::parse(R"({"spec":{"template":{"metadata":{"annotations":{"kubectl.kubernetes.io/restartedAt":"2026-01-05T15:03:07.123+00:00"}}}}})"));

    // The merge kept the rest of the template.
    auto web = api_.object("apps/v1", "Deployment", "shop", "web");
    // Reads the stored object, not the answer, to see what the patch did on the server.
    ASSERT_TRUE(web);
    EXPECT_EQ((*web)["spec"]["template"]["metadata"]["annotations"]["kubectl.kubernetes.io/restartedAt"],
              "2026-01-05T15:03:07.123+00:00");
    EXPECT_EQ((*web)["spec"]["template"]["metadata"]["labels"]["app"], "web");
    EXPECT_EQ((*web)["spec"]["template"]["spec"]["containers"][0]["name"], "web");
}

TEST_F(KubeClientServer, RolloutRestartErrors) {
    auto client = direct_client();
    ASSERT_TRUE(client);
    const auto now = std::chrono::system_clock::now();
    for (auto kind : {ResourceKind::Pods, ResourceKind::Services, ResourceKind::Jobs}) {
        auto refused = core::block_on(rollout_restart_with(client, kind, "shop", "web", now));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message(), "rollout restart is only supported for Deployments, StatefulSets, and DaemonSets");
    }
    // The refusal comes before anything is sent. The empty log also shows that creating the client
    // makes no request, which the count of 2 below relies on.
    EXPECT_TRUE(api_.requests().empty());

    auto missing = core::block_on(rollout_restart_with(client, ResourceKind::StatefulSets, "shop", "db", now));
    ASSERT_FALSE(missing.ok());
    // The server's text is searched for in the chain because the outermost message need not be the
    // one from the server.
    EXPECT_NE(missing.error().chain().find("statefulsets.apps \"db\" not found (404)"), std::string::npos)
        << missing.error().chain();
    // Names are percent-encoded on the way out.
    auto odd = core::block_on(rollout_restart_with(client, ResourceKind::DaemonSets, "kube system", "a/b", now));
    ASSERT_FALSE(odd.ok());
    auto all = api_.requests();
    // The missing StatefulSet and the oddly named DaemonSet account for the two requests. In the
    // second, the slash of "a/b" must travel as %2F, or it would split the name into two path
    // segments.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].target, "/apis/apps/v1/namespaces/kube%20system/daemonsets/a%2Fb?fieldManager=kelmo-ide");
}

TEST_F(KubeClientServer, StatusObjectsBecomeErrorTexts) {
    api_.fail("GET", "/api/v1/namespaces/shop/configmaps", 403,
              "configmaps is forbidden: User \"alice\" cannot list resource \"configmaps\" in the namespace \"shop\"");
    // The last argument limits this failure to one request, so the end of the test can see the
    // same path recover.
    api_.fail("GET", "/apis/apps/v1/deployments", 503, "the server is currently unable to handle the request", 1);
    auto client = direct_client();
    ASSERT_TRUE(client);
    struct Case {
        const char* path;
        int status;
        const char* text;
    };
    // The texts follow the API's naming: a core resource appears as "pods", one in a group as
    // "deployments.apps", and an unknown group gets a general text without a name. In each case
    // the client appends the HTTP status in brackets.
    const Case cases[] = {
        {"/api/v1/namespaces/shop/pods/nope", 404, "pods \"nope\" not found (404)"},
        {"/apis/apps/v1/namespaces/shop/deployments/nope", 404, "deployments.apps \"nope\" not found (404)"},
        {"/api/v1/namespaces/shop/configmaps", 403,
         "configmaps is forbidden: User \"alice\" cannot list resource \"configmaps\" in the namespace \"shop\" (403)"},
        {"/apis/apps/v1/deployments", 503, "the server is currently unable to handle the request (503)"},
        {"/apis/no.such.group/v1/things", 404, "the server could not find the requested resource (404)"},
        {"/api/v1/namespaces/shop/pods/web-1/log?container=nope", 400, "container nope is not valid for pod web-1 (400)"},
    };
    for (const auto& c : cases) {
        auto r = core::block_on(client->get_json(c.path, std::nullopt));
        EXPECT_EQ(r.status, c.status) << c.path;
        ASSERT_FALSE(r.body.ok()) << c.path;
        EXPECT_EQ(r.body.error().message(), c.text) << c.path;
    }
    // The injected 503 was for one request only.
    auto again = core::block_on(client->get_json("/apis/apps/v1/deployments", std::nullopt));
    ASSERT_TRUE(again.body.ok()) << again.body.error().chain();
    EXPECT_EQ((*again.body)["items"].size(), 1u);
}

TEST_F(KubeClientServer, SnapshotLoadAgainstTheServer) {
    const auto ctx = context_name("ctx");
    use_kubeconfig(options(ctx, ""));
    // One kind is refused on purpose, to see that the rest of the snapshot still loads.
    api_.fail("GET", "/api/v1/secrets", 403, "secrets is forbidden: User \"alice\" cannot list resource \"secrets\" at the cluster scope");

    auto [tx, rx] = core::channel<SnapshotResult>();
    SnapshotDeps deps;
    deps.connect = connect_with_client_cache;
    // An empty snapshot, so if the loader took this way by mistake the counts below would be 0 and
    // fail.
    deps.demo_snapshot = [] { return ClusterSnapshot{}; };
    // The sender is moved into the loader, and nothing reads until the loader has finished, so the
    // channel has to hold both results. The receive loop ends once no sender is left; a copy kept
    // in this test would make it wait forever.
    core::block_on(load_snapshot(ctx, std::move(tx), false, deps));
    std::vector<SnapshotResult> got;
    while (auto r = rx.recv_blocking()) got.push_back(std::move(*r));

    // The load reports twice: an early snapshot with the version and the pods, then the full one.
    // Both are successes, because a kind that cannot be listed becomes an entry in errors and does
    // not fail the load.
    ASSERT_EQ(got.size(), 2u);
    for (const auto& s : got) ASSERT_TRUE(s.ok()) << s.error().chain();
    const auto& first = *got[0];
    const auto& full = *got[1];
    EXPECT_EQ(first.summary.version, "v1.32.0");
    EXPECT_EQ(first.summary.pods, 2u);
    // web-1 is the one counted; web-2 is still Pending.
    EXPECT_EQ(first.summary.pods_running, 1u);
    EXPECT_EQ(first.rows(ResourceKind::Pods).size(), 2u);
    EXPECT_EQ(full.rows(ResourceKind::Deployments).size(), 1u);
    EXPECT_EQ(full.rows(ResourceKind::Services).size(), 1u);
    EXPECT_EQ(full.summary.nodes, 1u);
    EXPECT_EQ(full.summary.nodes_ready, 1u);

    ASSERT_EQ(full.errors.size(), 1u) << ::testing::PrintToString(full.errors);
    EXPECT_EQ(full.errors[0],
              "Secrets: secrets is forbidden: User \"alice\" cannot list resource \"secrets\" at the cluster scope (403)");

    // Both batches went out as plain list calls of the whole cluster.
    EXPECT_EQ(api_.requests_to("GET", "/api/v1/pods").size(), 1u);
    // A count of 1 here and for the pods means that the second result did not list the first batch
    // again.
    EXPECT_EQ(api_.requests_to("GET", "/apis/rbac.authorization.k8s.io/v1/clusterrolebindings").size(), 1u);
}

// The server's write verbs behave as a cluster's do: the other tests rely on them.
TEST_F(KubeClientServer, ServerWriteVerbsAndSelectors) {
    auto client = direct_client();
    ASSERT_TRUE(client);
    // send() hands back the answer whatever its status, so a 409 or 422 is still an ok result
    // here, and the error text has to be made with status_error_text. Only a request without an
    // answer fails the check, and the default response then returned fails the status checks that
    // follow.
    auto send = [&](std::string method, std::string path, std::string body = {},
                    std::string type = "application/json") -> KubeResponse {
        KubeRequest r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.body = std::move(body);
        r.content_type = std::move(type);
        auto got = core::block_on(client->send(std::move(r)));
        EXPECT_TRUE(got.ok()) << got.error().chain();
        return got.ok() ? *got : KubeResponse{};
    };
    const std::string cms = "/api/v1/namespaces/shop/configmaps";
    const std::string cfg = R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"cfg"},"data":{"a":"1"}})";

    auto created = send("POST", cms, cfg);
    ASSERT_EQ(created.status, 201);
    auto obj = Json::parse(created.body);
    // The body named no namespace, so the server filled it in from the path.
    EXPECT_EQ(obj["metadata"]["namespace"], "shop");
    const std::string rv = obj["metadata"]["resourceVersion"];

    auto again = send("POST", cms, cfg);
    EXPECT_EQ(status_error_text(again.status, again.body), "configmaps \"cfg\" already exists (409)");

    obj["data"]["a"] = "2";
    // Any value other than the stored one counts as stale. The same edit goes through below once
    // the real version is put back, so the version alone caused the conflict.
    obj["metadata"]["resourceVersion"] = "1";
    auto stale = send("PUT", cms + "/cfg", obj.dump());
    EXPECT_EQ(status_error_text(stale.status, stale.body),
              "Operation cannot be fulfilled on configmaps \"cfg\": the object has been modified; please apply your "
              "changes to the latest version and try again (409)");
    obj["metadata"]["resourceVersion"] = rv;
    auto put = send("PUT", cms + "/cfg", obj.dump());
    ASSERT_EQ(put.status, 200) << put.body;
    // Compared as numbers, since as text "10" would sort before "9".
    EXPECT_GT(std::stoull(Json::parse(put.body)["metadata"]["resourceVersion"].get<std::string>()), std::stoull(rv));

    struct Patch {
        const char* type;
        const char* body;
        int status;
        const char* data;  // the ConfigMap's data afterwards
    };
    // The patches build on one another, so their order matters. Data starts as a=2; the first adds
    // b, the null in the second removes a, and the third adds c. The last two are refused, one for
    // a missing path and one for its type, and must leave b and c untouched.
    const Patch patches[] = {
        {"application/json-patch+json", R"([{"op":"add","path":"/data/b","value":"3"}])", 200, R"({"a":"2","b":"3"})"},
        {"application/merge-patch+json", R"({"data":{"a":null}})", 200, R"({"b":"3"})"},
        {"application/strategic-merge-patch+json", R"({"data":{"c":"4"}})", 200, R"({"b":"3","c":"4"})"},
        {"application/json-patch+json", R"([{"op":"remove","path":"/data/zzz"}])", 422, R"({"b":"3","c":"4"})"},
        {"text/plain", "{}", 415, R"({"b":"3","c":"4"})"},
    };
    for (const auto& p : patches) {
        auto r = send("PATCH", cms + "/cfg", p.body, p.type);
        EXPECT_EQ(r.status, p.status) << p.type << " " << p.body << "\n" << r.body;
        EXPECT_EQ((*api_.object("v1", "ConfigMap", "shop", "cfg"))["data"], Json::parse(p.data)) << p.body;
    }

    struct Select {
        const char* query;
        std::size_t items;
    };
    // The queries are percent-encoded: %3D is "=" and %21 is "!". Both pods carry app=web, so
    // "app!=web" and "!app" match none, and only web-2 is not Running. Two selectors must both
    // hold, and no pod is on node-2, which gives 0 although both labels match.
    const Select selects[] = {
        {"labelSelector=app%3Dweb", 2}, {"labelSelector=app%21%3Dweb", 0}, {"labelSelector=app", 2},
        {"labelSelector=%21app", 0},    {"fieldSelector=metadata.name%3Dweb-1", 1},
        {"fieldSelector=status.phase%21%3DRunning", 1}, {"labelSelector=app%3Dweb&fieldSelector=spec.nodeName%3Dnode-2", 0},
    };
    for (const auto& q : selects) {
        auto r = send("GET", std::string("/api/v1/pods?") + q.query);
        auto list = Json::parse(r.body);
        EXPECT_EQ(list["items"].size(), q.items) << q.query;
        EXPECT_EQ(list["kind"], "PodList");
        EXPECT_TRUE(list["metadata"]["resourceVersion"].is_string());
        // The items of a list leave out kind, which is given once for the whole list; code that
        // reads items cannot count on finding it there.
        for (const auto& item : list["items"]) EXPECT_FALSE(item.contains("kind")) << q.query;
    }

    EXPECT_EQ(send("DELETE", cms + "/cfg").status, 200);
    EXPECT_EQ(send("GET", cms + "/cfg").status, 404);

    ResolvedContext wrong;
    wrong.server = api_.url();
    wrong.ca_pem = api_.ca_pem();
    wrong.token = "not-the-token";
    // Creating a client does not check the token, so the wrong one shows only when a request is
    // answered with 401.
    auto stranger = KubeClient::create(std::move(wrong), kOrdinaryLimits);
    ASSERT_TRUE(stranger.ok());
    auto refused = core::block_on((*stranger)->get_json("/api/v1/pods", std::nullopt));
    EXPECT_EQ(refused.status, 401);
    ASSERT_FALSE(refused.body.ok());
    EXPECT_EQ(refused.body.error().message(), "Unauthorized (401)");
}

// Reads watch lines until n have come or the stream ends.
std::vector<Json> watch_lines(net::ResponseStream& stream, std::size_t n) {
    std::vector<Json> out;
    std::string buffer;
    // Blocks until data arrives, so n must not exceed what the server will send unless the stream
    // is going to end. A read error stops the loop just as the end does.
    while (out.size() < n) {
        auto chunk = stream.read_sync();
        if (!chunk.ok() || !*chunk) break;
        buffer += **chunk;
        // Chunks need not match lines: one may hold several, or end in the middle of one, and the
        // rest waits in the buffer. Every complete line is taken, so the result can be longer than
        // n.
        for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
            out.push_back(Json::parse(buffer.substr(0, nl)));
            buffer.erase(0, nl + 1);
        }
    }
    return out;
}

TEST_F(KubeClientServer, ServerWatchStreamsChangesAndExpires) {
    auto client = direct_client();
    ASSERT_TRUE(client);
    // This is the last version already given out. If the next were 8, the watch would start after
    // 7, so the objects from SetUp are not reported and only later changes are.
    const auto from = std::to_string(api_.next_resource_version() - 1);
    // The stream is opened on the HTTP client itself because a watch has no end to wait for, and
    // so the request carries its own Authorization header.
    auto open = [&](const std::string& rv) {
        net::Request req("GET", api_.url() + "/api/v1/namespaces/shop/pods?watch=true&resourceVersion=" + rv,
                         net::Headers{{"Authorization", "Bearer " + api_.token()}});
        return client->http().open_sync(std::move(req));
    };
    auto stream = open(from);
    ASSERT_TRUE(stream.ok()) << stream.error().chain();
    EXPECT_EQ(stream->status(), 200);

    // The pod in the namespace data comes first, so a watch that ignored its namespace would
    // report it ahead of web-3.
    api_.load(R"(
apiVersion: v1
kind: Pod
metadata: {name: other, namespace: data}
---
apiVersion: v1
kind: Pod
metadata: {name: web-3, namespace: shop}
)");
    KubeRequest patch;
    patch.method = "PATCH";
    patch.path = "/api/v1/namespaces/shop/pods/web-1";
    patch.body = R"({"metadata":{"labels":{"tier":"front"}}})";
    patch.content_type = "application/merge-patch+json";
    ASSERT_EQ(core::block_on(client->send(patch))->status, 200);
    KubeRequest del;
    del.method = "DELETE";
    del.path = "/api/v1/namespaces/shop/pods/web-2";
    ASSERT_EQ(core::block_on(client->send(del))->status, 200);

    auto events = watch_lines(*stream, 3);
    ASSERT_EQ(events.size(), 3u);
    const std::pair<const char*, const char*> want[] = {{"ADDED", "web-3"}, {"MODIFIED", "web-1"}, {"DELETED", "web-2"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i]["type"], want[i].first);
        EXPECT_EQ(events[i]["object"]["metadata"]["name"], want[i].second);
        // Unlike the items of a list, an object in a watch event carries its kind.
        EXPECT_EQ(events[i]["object"]["kind"], "Pod");
    }
    EXPECT_EQ(events[1]["object"]["metadata"]["labels"]["tier"], "front");
    // Without this the next read would wait for another event; an ended stream lets it return with
    // nothing.
    api_.end_watches();
    EXPECT_TRUE(watch_lines(*stream, 1).empty());

    // Compacting makes the old starting version too old to resume from. Opening the watch still
    // succeeds, and the expiry arrives as an ERROR event inside the stream.
    api_.compact();
    auto stale = open(from);
    ASSERT_TRUE(stale.ok()) << stale.error().chain();
    auto expired = watch_lines(*stale, 2);
    // Two lines were asked for, so getting one also shows that the server ends the stream after
    // the error.
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0]["type"], "ERROR");
    EXPECT_EQ(expired[0]["object"]["code"], 410);
    EXPECT_EQ(expired[0]["object"]["reason"], "Expired");
}

TEST_F(KubeClientServer, ServerNodeProxyAndEviction) {
    auto client = direct_client();
    ASSERT_TRUE(client);
    // Three outcomes are kept apart here: a scripted path returns its text, an unknown node gives
    // 404, and a known node without a script for the path gives 503.
    api_.set_node_proxy("node-1", "/stats/summary", R"({"node":{"nodeName":"node-1"},"pods":[]})");
    auto stats = core::block_on(client->get_json("/api/v1/nodes/node-1/proxy/stats/summary", std::nullopt));
    ASSERT_TRUE(stats.body.ok()) << stats.body.error().chain();
    EXPECT_EQ((*stats.body)["node"]["nodeName"], "node-1");
    auto missing = core::block_on(client->get_json("/api/v1/nodes/node-9/proxy/stats/summary", std::nullopt));
    EXPECT_EQ(missing.status, 404);
    auto unscripted = core::block_on(client->get_json("/api/v1/nodes/node-1/proxy/metrics", std::nullopt));
    EXPECT_EQ(unscripted.status, 503);

    // Only web-1 is guarded. Its eviction must be refused with 429 and leave the pod in place,
    // while the same call removes web-2.
    api_.guard_with_budget("shop", "web-1", "web-pdb");
    auto evict = [&](const char* pod) {
        KubeRequest r;
        r.method = "POST";
        r.path = std::string("/api/v1/namespaces/shop/pods/") + pod + "/eviction";
        // In a format string doubled braces stand for single ones, so the only slot to fill is the
        // pod's name.
        r.body = fmt::format(R"({{"apiVersion":"policy/v1","kind":"Eviction","metadata":{{"name":"{}","namespace":"shop"}}}})", pod);
        return *core::block_on(client->send(std::move(r)));
    };
    auto blocked = evict("web-1");
    EXPECT_EQ(status_error_text(blocked.status, blocked.body),
              "Cannot evict pod as it would violate the pod's disruption budget. (429)");
    EXPECT_TRUE(api_.object("v1", "Pod", "shop", "web-1"));
    EXPECT_EQ(evict("web-2").status, 201);
    EXPECT_FALSE(api_.object("v1", "Pod", "shop", "web-2"));
}

TEST_F(KubeClientServer, ServerPortForwardEcho) {
    auto client = direct_client();
    ASSERT_TRUE(client);
    net::Request req("GET", api_.url() + "/api/v1/namespaces/shop/pods/web-1/portforward?ports=8080,5432",
                     net::Headers{{"Authorization", "Bearer " + api_.token()}});
    auto up = client->http().open_websocket_sync(std::move(req), net::WebSocketOptions({"portforward.k8s.io"}));
    ASSERT_TRUE(up.ok()) << up.error().chain();
    // A refused upgrade is still an ok result, so acceptance is checked separately and the status
    // shows why it was turned down.
    ASSERT_TRUE(up->accepted()) << up->response.status;
    auto& ws = up->socket;
    EXPECT_EQ(ws.subprotocol(), "portforward.k8s.io");
    // Channels 0..3 open with their port: 8080 = 0x1f90, 5432 = 0x1538.
    const std::string opening[] = {std::string("\x00\x90\x1f", 3), std::string("\x01\x90\x1f", 3),
                                   std::string("\x02\x38\x15", 3), std::string("\x03\x38\x15", 3)};
    // Each port has two channels, data and then error, so 8080 owns 0 and 1 and 5432 owns 2 and 3.
    // The port follows the channel byte with its low byte first, 0x1f90 as 90 1f. The explicit
    // length of 3 matters because the first frame begins with a zero byte, which would otherwise
    // end the string.
    for (const auto& want : opening) {
        auto m = ws.receive_sync();
        ASSERT_TRUE(m.ok() && *m) << "frame missing";
        EXPECT_EQ((*m)->data, want);
    }
    // Channel 2 carries the data of port 5432. The six bytes are the channel number and five
    // letters; the escape ends at "h" because that is not a hex digit, whereas a text starting
    // with a to f would be drawn into it.
    ASSERT_TRUE(ws.send_sync(net::WsMessage(true, std::string("\x02hello", 6))).ok());
    auto echo = ws.receive_sync();
    ASSERT_TRUE(echo.ok() && *echo);
    // The echo returns on the same channel, with the channel byte still in front.
    EXPECT_EQ((*echo)->data, std::string("\x02hello", 6));
    EXPECT_TRUE(ws.close_sync().ok());
}

}  // namespace
}  // namespace kelmo::kube
