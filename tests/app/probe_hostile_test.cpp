// Probe mode, run as the program itself, against a server whose answers a
// hostile or broken API server could send: deep nesting ends its list with
// a clear text beside the OK line, and a release nested too deeply is no release.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "core/base64.h"
#include "kube/helm_release.h"
#include "support/kube_api_server.h"
#include "kelmo_test_paths.h"

namespace {

using Json = nlohmann::ordered_json;

std::string probe(const std::string& kubeconfig, int& status) {
    const std::string cmd = "cd / && env KUBECONFIG=" + kubeconfig + " " + std::string(KELMO_BINARY_DIR) +
                            "/src/app/kelmo --probe fx 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[1024];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    status = p ? ::pclose(p) : -1;
    return out;
}

// A Helm release Secret whose record is this JSON text, written by hand.
Json release_secret(const std::string& name, const std::string& config) {
    const std::string record =
        R"({"name":")" + name + R"(","namespace":"shop","version":1,"info":{"status":"deployed"},"config":)" + config + "}";
    auto gz = kelmo::kube::gzip_compress(record);
    EXPECT_TRUE(gz);
    const std::string payload = kelmo::core::base64_encode(std::string_view(*gz));
    return Json{{"apiVersion", "v1"},
                {"kind", "Secret"},
                {"metadata", {{"name", "sh.helm.release.v1." + name + ".v1"}, {"namespace", "shop"}}},
                {"type", kelmo::kube::kHelmReleaseType},
                {"data", {{"release", kelmo::core::base64_encode(std::string_view(payload))}}}};
}

TEST(ProbeHostile, DeepNestingEndsItsListAndADeepReleaseIsNone) {
    kelmo::test::KubeApiServer server;
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    server.answer("GET", "/api/v1/pods", 200, R"({"kind":"PodList","items":[{"metadata":{"name":"d"},"spec":)" + deep + "}]}");
    server.add(release_secret("web", "{}"));
    server.add(release_secret("deep", deep));
    char tmpl[] = "/tmp/kelmo-probe-hostile-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    kelmo::test::KubeconfigOptions options;
    options.context = "fx";
    const std::string kubeconfig = server.write_kubeconfig(dir + "/config", options);

    int status = 0;
    const std::string out = probe(kubeconfig, status);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find(" pods=0/0 "), std::string::npos) << out;
    EXPECT_NE(out.find(" helm=1 "), std::string::npos) << out;
    EXPECT_NE(out.find("\nwarning: 1 of the cluster's lists failed to load; the first: Pods: the server's answer nests too "
                       "deeply\n"),
              std::string::npos)
        << out;
    std::filesystem::remove_all(dir);
}

}  // namespace
