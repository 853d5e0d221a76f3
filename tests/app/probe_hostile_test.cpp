// Probe mode, run as the program itself, against a server whose answers a
// hostile or broken API server could send: deep nesting ends its list with
// a clear text beside the OK line, and a release nested too deeply is no release.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

std::string nested_objects(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += R"({"a":)";
    return text + "1" + std::string(static_cast<std::size_t>(levels), '}');
}

// A list nested too deeply fails alone, beside the OK line (exit 0); the
// version answer nested so is the probe's own error (exit 1). Never a crash.
TEST(ProbeHostile, DeepNestingEndsItsListAndADeepReleaseIsNone) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* what;
        std::string path, answer;
        int exit_code;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"pods, arrays in an item", "/api/v1/pods",
         R"({"kind":"PodList","items":[{"metadata":{"name":"d"},"spec":)" + deep + "}]}",
         0,
         {" pods=0/0 ", " helm=1 ",
          "\nwarning: 1 of the cluster's lists failed to load; the first: Pods: the server's answer nests too deeply\n"}},
        {"deployments, objects in an item", "/apis/apps/v1/deployments",
         R"({"kind":"DeploymentList","items":[{"metadata":{"name":"d","labels":)" + nested_objects(100000) + "}}]}",
         0,
         {" deploys=0/0 ", " helm=1 ",
          "\nwarning: 1 of the cluster's lists failed to load; the first: Deployments: the server's answer nests too "
          "deeply\n"}},
        {"the version", "/version", nested_objects(100000), 1, {"ERR context=fx: ", "nests too deeply"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kelmo::test::KubeApiServer server;
        server.answer("GET", c.path, 200, c.answer);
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
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << out;
        for (const auto& text : c.shown) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
