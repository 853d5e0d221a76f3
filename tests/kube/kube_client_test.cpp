/*
 * Exercises the request-building helpers of the kube client without opening a connection. The
 * kubeconfig is parsed from an inline string and then passed to resolve_context, while timestamps,
 * encoding, status texts and path checks are plain calls on literals. Most expectations compare
 * exact strings, so a change of wording in an error or of one escaped byte shows up here.
 */
#include "kube/kube_client.h"

#include <gtest/gtest.h>

#include "kube/rollout_restart.h"

namespace kelmo::kube {
namespace {

using namespace std::chrono;

TEST(RolloutRestart, TimestampsAndPatchBody) {
    const auto base = sys_days{2026y / 1 / 5} + 15h + 3min + 7s;
    EXPECT_EQ(restart_timestamp(base), "2026-01-05T15:03:07+00:00");
    // The fraction takes no digits, three, six or nine, the shortest group that loses nothing:
    // 1234567ns * 100 is 123456700ns, which needs nine and so keeps its two trailing zeros.
    EXPECT_EQ(restart_timestamp(base + 123ms), "2026-01-05T15:03:07.123+00:00");
    EXPECT_EQ(restart_timestamp(base + 123456us), "2026-01-05T15:03:07.123456+00:00");
    EXPECT_EQ(restart_timestamp(base + 1234567ns * 100), "2026-01-05T15:03:07.123456700+00:00");
    EXPECT_EQ(restart_patch_body("T"), R"({"spec":{"template":{"metadata":{"annotations":{"kubectl.kubernetes.io/restartedAt":"T"}}}}})");
}

TEST(KubeClient, ResolveContextTexts) {
    auto kc = parse_kubeconfig(R"(
clusters:
- name: good
  cluster: {server: "https://10.0.0.1:6443/", insecure-skip-tls-verify: true, tls-server-name: api.local}
- name: bad
  cluster: {server: "not a url"}
users:
- name: u
  user: {token: abc}
contexts:
- name: ok
  context: {cluster: good, user: u, namespace: shop}
- name: nouser
  context: {cluster: good}
- name: badserver
  context: {cluster: bad}
- name: nocluster
  context: {cluster: missing}
- name: nobody
)", "/");
    ASSERT_TRUE(kc.ok()) << kc.error().message();
    auto ok = resolve_context(*kc, "ok");
    ASSERT_TRUE(ok.ok()) << ok.error().chain();
    // The configured URL ends in a slash and the resolved one does not.
    EXPECT_EQ(ok->server, "https://10.0.0.1:6443");
    EXPECT_EQ(ok->default_namespace, "shop");
    EXPECT_TRUE(ok->insecure);
    EXPECT_EQ(ok->tls_server_name, "api.local");
    EXPECT_EQ(ok->token, std::optional<std::string>("abc"));
    auto nouser = resolve_context(*kc, "nouser");
    ASSERT_TRUE(nouser.ok());
    // A context with neither user nor namespace still resolves: the namespace falls back to
    // "default" and the token stays unset.
    EXPECT_EQ(nouser->default_namespace, "default");
    EXPECT_FALSE(nouser->token.has_value());
    // Four different causes: a server that is no URL, a cluster that is not defined, a context
    // without a body, and a name not in the list. The outer message is the same for them.
    for (const char* name : {"badserver", "nocluster", "nobody", "absent"}) {
        auto r = resolve_context(*kc, name);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().message(), std::string("failed to load kubeconfig context `") + name + "`");
    }
}

TEST(KubeClient, EncodingAndStatusTexts) {
    EXPECT_EQ(path_segment("web-1"), "web-1");
    // Left bare, the slash would start a new segment and the question mark the query.
    EXPECT_EQ(path_segment("a/b c?d"), "a%2Fb%20c%3Fd");
    EXPECT_EQ(status_error_text(404, R"({"kind":"Status","message":"pods \"x\" not found","code":404})"), "pods \"x\" not found (404)");
    // With no body to quote, the text falls back to the standard reason phrase of the status code.
    EXPECT_EQ(status_error_text(502, ""), "Bad Gateway (502)");
}

// Every segment of an API path but a proxy's own path is a name that may
// stand: "" aims at the collection, "." and ".." at the same or the upper path.
TEST(KubeClient, PathsWithNamesThatCannotStand) {
    // A segment after "namespaces" is called a namespace only when more path follows it:
    // "/namespaces/./pods/web-1" complains of a namespace, "/namespaces/.." of a resource name.
    const struct {
        const char* path;
        const char* error;  // none: sent
    } cases[] = {
        {"/api/v1/namespaces/shop/pods/web-1/log?follow=true", nullptr},
        {"/api/v1/namespaces/shop/pods", nullptr},
        {"/api/v1/namespaces/shop", nullptr},
        {"/api/v1/namespaces", nullptr},
        {"/apis/apps/v1/namespaces/shop/deployments/web/scale", nullptr},
        {"/api/v1/nodes/n1/proxy/stats/summary", nullptr},
        {"/api/v1/namespaces/mon/services/prom%3A9090/proxy/api/v1/query?query=up", nullptr},
        {"/api/v1/namespaces/mon/services/prom/proxy/", nullptr},  // the target's own path
        {"/api/v1/namespaces/shop/pods/proxy", nullptr},           // a pod named proxy
        {"/version", nullptr},
        {"/apis", nullptr},
        {"/api/v1/namespaces/shop/pods/", "resource name may not be empty"},
        {"/api/v1/namespaces/shop/pods/..", R"(invalid resource name "..": may not be '..')"},
        {"/api/v1/namespaces/./pods/web-1", R"(invalid namespace ".": may not be '.')"},
        {"/api/v1/namespaces//pods", "namespace may not be empty"},
        {"/api/v1/namespaces/", "resource name may not be empty"},
        {"/api/v1/namespaces/..", R"(invalid resource name "..": may not be '..')"},
        {"/api/v1/nodes/./proxy/stats", R"(invalid resource name ".": may not be '.')"},
        {"/apis/x.example/v1/namespaces/shop/..", R"(invalid resource name "..": may not be '..')"},  // a plural
        {"/api/v1/namespaces/shop/pods/web-1/./log", R"(invalid resource name ".": may not be '.')"},
    };
    for (const auto& c : cases) {
        const auto checked = check_request_path(c.path);
        if (!c.error) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a good result.
            EXPECT_TRUE(checked.ok()) << c.path << ": " << checked.error().message();
            continue;
        }
        ASSERT_FALSE(checked.ok()) << c.path;
        EXPECT_EQ(checked.error().message(), c.error) << c.path;
    }
}

}  // namespace
}  // namespace kelmo::kube
