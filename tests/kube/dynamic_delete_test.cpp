// One object of any API type deleted on the loopback API server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "core/task.h"
#include "kube/dynamic_delete.h"
#include "support/kube_api_server.h"

namespace kelmo::kube {
namespace {

namespace fs = std::filesystem;

// The server starts each test with these objects. The ConfigMap has to survive both tests: one
// deletes it without a namespace, the other as the demo cluster.
constexpr const char* kObjects = R"(
apiVersion: v1
kind: ConfigMap
metadata: {name: settings, namespace: web}
---
apiVersion: v1
kind: Namespace
metadata: {name: web}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: api, namespace: web}
spec: {replicas: 1}
)";

// The empty argument is passed on as the catalogue entry's fifth value; no test here depends on
// it.
ApiResourceEntry entry(std::string group, std::string version, std::string kind, std::string plural, bool namespaced) {
    return make_catalogue_entry(std::move(group), std::move(version), std::move(kind), std::move(plural), {}, namespaced);
}

// delete_dynamic_object gets only a context name, so the fixture points KUBECONFIG at a file that
// describes the loopback server. The variable belongs to the whole process and has to be put back
// after each test.
class DynamicDelete : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/kelmo-dyn-delete-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        api_.load(kObjects);
        // Read before setenv replaces it. An empty old_ means the variable was not set, and
        // TearDown then unsets it instead of leaving an empty value.
        if (const char* old = std::getenv("KUBECONFIG")) old_ = old;
        test::KubeconfigOptions o;
        o.context = context_;
        api_.write_kubeconfig(dir_ + "/config", o);
        ::setenv("KUBECONFIG", (dir_ + "/config").c_str(), 1);
    }
    void TearDown() override {
        if (old_) ::setenv("KUBECONFIG", old_->c_str(), 1);
        else ::unsetenv("KUBECONFIG");
        // With an error code, remove_all reports a failed cleanup there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Status del(const ApiResourceEntry& type, std::string name, std::optional<std::string> ns, bool demo = false) {
        return core::block_on(delete_dynamic_object(context_, type, std::move(name), std::move(ns), demo));
    }

    test::KubeApiServer api_;
    std::string dir_;
    // The name differs per test, such as dyn-PathsByScope, so nothing kept under a context name by
    // one test can serve another.
    std::string context_ = std::string("dyn-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::optional<std::string> old_;
};

TEST_F(DynamicDelete, PathsByScope) {
    // An empty group is the core API and its paths start with /api/v1; a named group goes under
    // /apis with its version.
    const auto cm = entry("", "v1", "ConfigMap", "configmaps", true);
    const auto ns = entry("", "v1", "Namespace", "namespaces", false);
    const auto dep = entry("apps", "v1", "Deployment", "deployments", true);
    // Names are percent-encoded, so the space becomes %20 and can't break the request path.
    EXPECT_EQ(dynamic_object_path(cm, "a b", "web"), "/api/v1/namespaces/web/configmaps/a%20b");
    EXPECT_EQ(dynamic_object_path(cm, "x", std::nullopt), "/api/v1/configmaps/x");
    EXPECT_EQ(dynamic_object_path(ns, "web", "ignored"), "/api/v1/namespaces/web");
    EXPECT_EQ(dynamic_object_path(dep, "api", "web"), "/apis/apps/v1/namespaces/web/deployments/api");

    ASSERT_TRUE(del(dep, "api", "web").ok());
    EXPECT_FALSE(api_.object("apps/v1", "Deployment", "web", "api"));
    auto sent = api_.requests_to("DELETE", "/apis/apps/v1/namespaces/web/deployments/api");
    ASSERT_EQ(sent.size(), 1u);
    // Comparing parsed values keeps the check independent of key order and spacing in the body.
    EXPECT_EQ(nlohmann::json::parse(sent[0].body), nlohmann::json::parse(R"({"kind":"DeleteOptions","apiVersion":"v1"})"));

    // Cluster-scoped with a namespace given: the cluster-wide path.
    ASSERT_TRUE(del(ns, "web", "web").ok());
    EXPECT_EQ(api_.requests_to("DELETE", "/api/v1/namespaces/web").size(), 1u);
    // Namespaced without a namespace: addressed cluster-wide, which the server refuses.
    EXPECT_FALSE(del(cm, "settings", std::nullopt).ok());
    EXPECT_EQ(api_.requests_to("DELETE", "/api/v1/configmaps/settings").size(), 1u);
}

TEST_F(DynamicDelete, FailuresAndTheDemoCluster) {
    const auto cm = entry("", "v1", "ConfigMap", "configmaps", true);
    auto missing = del(cm, "nope", "web");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().chain().find("not found"), std::string::npos) << missing.error().chain();

    // The failed delete above has been logged, and the later check for an empty log needs a fresh
    // start.
    api_.clear_log();
    EXPECT_TRUE(del(cm, "settings", "web", true).ok());
    EXPECT_TRUE(api_.object("v1", "ConfigMap", "web", "settings")) << "the demo cluster does not change";
    // An empty name would leave a path that addresses the whole collection, so it is refused
    // before a request is made.
    auto empty = del(cm, "", "web");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message(), "ConfigMap without a name can't be deleted");
    EXPECT_TRUE(api_.requests().empty()) << "neither sends anything";

    // A context that the kubeconfig doesn't hold comes back as an error status.
    auto unknown = core::block_on(delete_dynamic_object("no-such-context", cm, "settings", "web", false));
    EXPECT_FALSE(unknown.ok());
}

}  // namespace
}  // namespace kelmo::kube
