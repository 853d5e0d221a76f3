// Delete options, proxies and replace conflicts against the loopback API server.
#include "kube/kube_calls.h"

#include <gtest/gtest.h>

#include "core/task.h"
#include "kube/kube_client.h"
#include "support/kube_api_server.h"
#include "api_context.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Every test gets a fresh fixture with its own server holding one Service and one Deployment, both
// named web, so a delete or patch in one test cannot reach the next.
class KubeCalls : public ::testing::Test {
protected:
    void SetUp() override {
        api_.load(R"(
apiVersion: v1
kind: Service
metadata: {name: web, namespace: shop}
spec: {ports: [{name: http, port: 80}]}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec: {replicas: 1}
)");
        ResolvedContext c = api_context(api_, "calls");
        client_ = *KubeClient::create(std::move(c), kOrdinaryLimits);
    }
    // Declared before the client because members are destroyed in reverse order: the fixture lets
    // go of its client while the server still exists.
    test::KubeApiServer api_;
    std::shared_ptr<KubeClient> client_;
};

TEST_F(KubeCalls, DeleteSendsItsOptions) {
    const std::string path = "/apis/apps/v1/namespaces/shop/deployments/web";
    DeleteOptions o;
    // Zero is a real grace period and has to appear in the body; treating it as unset would drop
    // the field.
    o.grace_period_seconds = 0;
    o.propagation_policy = "Foreground";
    auto r = core::block_on(delete_object(client_, path, o));
    ASSERT_TRUE(r.body.ok()) << r.body.error().chain();
    auto sent = api_.requests_to("DELETE", path);
    ASSERT_EQ(sent.size(), 1u);
    // Compared as text, so this pins the key order too, and that options left unset are not
    // written at all.
    EXPECT_EQ(sent[0].body, R"({"kind":"DeleteOptions","apiVersion":"v1","gracePeriodSeconds":0,"propagationPolicy":"Foreground"})");
    EXPECT_EQ(sent[0].content_type, "application/json");
    EXPECT_FALSE(api_.object("apps/v1", "Deployment", "shop", "web"));
    // The first call removed the object, so the same path now answers 404 even with default
    // options.
    auto again = core::block_on(delete_object(client_, path, {}));
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body.error().message(), "deployments.apps \"web\" not found (404)");
}

TEST_F(KubeCalls, PatchTypesOnTheWire) {
    const std::string path = "/apis/apps/v1/namespaces/shop/deployments/web";
    // The cases run in order against one Deployment, and each sets a different replica count, 2,
    // 3, 4 and then 5, so a patch without effect would show the count of the case before. The
    // target field is the expected query: empty without a manager, and with the space in "kelmo
    // ide" sent as %20.
    struct Case {
        PatchType type;
        const char* body;
        const char* manager;
        bool force;
        const char* content_type;
        const char* target;
        int replicas;
    } cases[] = {
        {PatchType::Merge, R"({"spec":{"replicas":2}})", "kelmo-ide", false, "application/merge-patch+json",
         "?fieldManager=kelmo-ide", 2},
        {PatchType::StrategicMerge, R"({"spec":{"replicas":3}})", "", false, "application/strategic-merge-patch+json", "", 3},
        {PatchType::Json, R"([{"op":"replace","path":"/spec/replicas","value":4}])", "kelmo ide", false,
         "application/json-patch+json", "?fieldManager=kelmo%20ide", 4},
        {PatchType::Apply, "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web}\nspec: {replicas: 5}\n", "kelmo-ide",
         true, "application/apply-patch+yaml", "?fieldManager=kelmo-ide&force=true", 5},
    };
    for (const auto& c : cases) {
        // Clearing the log lets the count of 1 below mean this case's request alone.
        api_.clear_log();
        auto r = core::block_on(patch_object(client_, path, c.type, c.body, c.manager, c.force));
        ASSERT_TRUE(r.body.ok()) << c.content_type << ": " << r.body.error().chain();
        EXPECT_EQ((*r.body)["spec"]["replicas"], c.replicas);
        auto sent = api_.requests_to("PATCH", path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].target, path + c.target);
        EXPECT_EQ(sent[0].content_type, c.content_type);
    }
    // An empty manager leaves the fieldManager parameter out, as the strategic merge case shows,
    // and server-side apply requires one, hence 422.
    auto unmanaged = core::block_on(patch_object(client_, path, PatchType::Apply, "spec: {replicas: 1}\n", ""));
    EXPECT_EQ(unmanaged.status, 422);
}

TEST_F(KubeCalls, ProxyPaths) {
    EXPECT_EQ(node_proxy_path("node 1", "/stats/summary"), "/api/v1/nodes/node%201/proxy/stats/summary");
    // The port text takes three forms: nothing, a port, or a scheme and a port. A scheme moves in
    // front of the service name, so "https:443" for web becomes "https:web:443".
    const struct {
        const char* port;
        const char* want;
    } cases[] = {
        {"", "/api/v1/namespaces/shop/services/web/proxy/metrics"},
        {"http", "/api/v1/namespaces/shop/services/web:http/proxy/metrics"},
        {"https:443", "/api/v1/namespaces/shop/services/https:web:443/proxy/metrics"},
    };
    for (const auto& c : cases) EXPECT_EQ(service_proxy_path("shop", "web", c.port, "/metrics"), c.want);

    // The scripted answer belongs to "web:http" only. Asking for plain web therefore finds the
    // Service but no endpoint and gets 503, while db does not exist and gets 404.
    api_.set_service_proxy("shop", "web:http", "/metrics", R"({"up":1})");
    auto ok = core::block_on(client_->get_json(service_proxy_path("shop", "web", "http", "/metrics"), std::nullopt));
    ASSERT_TRUE(ok.body.ok()) << ok.body.error().chain();
    EXPECT_EQ((*ok.body)["up"], 1);
    auto unscripted = core::block_on(client_->get_json(service_proxy_path("shop", "web", "", "/metrics"), std::nullopt));
    EXPECT_EQ(unscripted.body.error().message(), "no endpoints available for service \"web\" (503)");
    auto missing = core::block_on(client_->get_json(service_proxy_path("shop", "db", "", "/"), std::nullopt));
    EXPECT_EQ(missing.status, 404);
}

TEST_F(KubeCalls, ReplaceOfAStaleVersionConflicts) {
    // The copy carries the resourceVersion it was read with. The first PUT matches it and moves
    // the stored one on, so sending the identical body again must conflict.
    Json current = *api_.object("v1", "Service", "shop", "web");
    KubeRequest put;
    put.method = "PUT";
    put.path = "/api/v1/namespaces/shop/services/web";
    current["metadata"]["labels"] = {{"tier", "front"}};
    put.body = current.dump();
    auto first = core::block_on(client_->request_json(put));
    ASSERT_TRUE(first.body.ok()) << first.body.error().chain();
    auto stale = core::block_on(client_->request_json(put));  // the same old resourceVersion
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(stale.body.error().message(),
              "Operation cannot be fulfilled on services \"web\": the object has been modified; please apply your changes "
              "to the latest version and try again (409)");
}

TEST_F(KubeCalls, DelayedAnswerOutlastsTheRequestLimit) {
    // The 30 s delay is far beyond the 100 ms limit, so the client gives up first, and status 0
    // marks that no HTTP answer came. The list of deployments has another path without a delay,
    // which shows that the client still works after a timeout.
    api_.delay("GET", "/api/v1/namespaces/shop/services", std::chrono::seconds(30));
    auto late = core::block_on(client_->get_json("/api/v1/namespaces/shop/services", std::chrono::milliseconds(100)));
    ASSERT_FALSE(late.body.ok());
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.body.error().message(), "no answer within 100 ms");
    auto other = core::block_on(client_->get_json("/apis/apps/v1/namespaces/shop/deployments", std::chrono::seconds(10)));
    EXPECT_TRUE(other.body.ok());
}

}  // namespace
}  // namespace kelmo::kube
