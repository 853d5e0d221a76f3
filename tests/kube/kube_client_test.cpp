#include "kube/kube_client.h"

#include <gtest/gtest.h>

#include "kube/rollout_restart.h"

namespace kelmo::kube {
namespace {

using namespace std::chrono;

TEST(RolloutRestart, TimestampsAndPatchBody) {
    const auto base = sys_days{2026y / 1 / 5} + 15h + 3min + 7s;
    EXPECT_EQ(restart_timestamp(base), "2026-01-05T15:03:07+00:00");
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
    EXPECT_EQ(ok->server, "https://10.0.0.1:6443");
    EXPECT_EQ(ok->default_namespace, "shop");
    EXPECT_TRUE(ok->insecure);
    EXPECT_EQ(ok->tls_server_name, "api.local");
    EXPECT_EQ(ok->token, std::optional<std::string>("abc"));
    auto nouser = resolve_context(*kc, "nouser");
    ASSERT_TRUE(nouser.ok());
    EXPECT_EQ(nouser->default_namespace, "default");
    EXPECT_FALSE(nouser->token.has_value());
    for (const char* name : {"badserver", "nocluster", "nobody", "absent"}) {
        auto r = resolve_context(*kc, name);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().message(), std::string("failed to load kubeconfig context `") + name + "`");
    }
}

TEST(KubeClient, EncodingAndStatusTexts) {
    EXPECT_EQ(path_segment("web-1"), "web-1");
    EXPECT_EQ(path_segment("a/b c?d"), "a%2Fb%20c%3Fd");
    EXPECT_EQ(status_error_text(404, R"({"kind":"Status","message":"pods \"x\" not found","code":404})"), "pods \"x\" not found (404)");
    EXPECT_EQ(status_error_text(502, ""), "Bad Gateway (502)");
}

}  // namespace
}  // namespace kelmo::kube
