// Probe mode, run as the program itself, against a server whose answers a
// hostile or broken API server could send: deep nesting ends its list with
// a clear text beside the OK line, and a release nested too deeply is no release.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// A list nested too deeply fails alone, named on the OK line (exit 0), but
// the pods' list failing so fails the probe, as does the version answer
// nested so (exit 1). Never a crash.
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
         1,
         {"ERR context=fx: 1 of the cluster's 26 lists failed to load: Pods: the server's answer nests too deeply\n"}},
        {"deployments, objects in an item", "/apis/apps/v1/deployments",
         R"({"kind":"DeploymentList","items":[{"metadata":{"name":"d","labels":)" + nested_objects(100000) + "}}]}",
         0,
         {" deploys=0/0 ", " helm=1 ", " failed=1: Deployments: the server's answer nests too deeply\n"}},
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

// A server whose every list fails shows no cluster: the probe fails with the
// pods' error, not an OK line of zeros.
TEST(ProbeHostile, EveryListFailingFailsTheProbe) {
    kelmo::test::KubeApiServer server;
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    server.answer("GET", "/api/v1/*", 200, deep);
    server.answer("GET", "/apis/*", 200, deep);
    char tmpl[] = "/tmp/kelmo-probe-hostile-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    kelmo::test::KubeconfigOptions options;
    options.context = "fx";
    int status = 0;
    const std::string out = probe(server.write_kubeconfig(dir + "/config", options), status);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_EQ(out, "ERR context=fx: 26 of the cluster's 26 lists failed to load: Pods: the server's answer nests too "
                   "deeply\n");
    std::filesystem::remove_all(dir);
}

// A kubeconfig whose 1 MiB string is aliased 3,000 times (4 GB once expanded)
// is refused while it is read: the probe ends with its error, never out of memory.
TEST(ProbeHostile, AKubeconfigOfAliasedLongStringsFailsCleanly) {
    char tmpl[] = "/tmp/kelmo-probe-hostile-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string kubeconfig = dir + "/config";
    {
        std::ofstream out(kubeconfig);
        out << "apiVersion: v1\nkind: Config\npreferences:\n  big: &big " << std::string(std::size_t(1) << 20, 'x')
            << "\n  copies: [*big";
        for (int i = 1; i < 3000; ++i) out << ", *big";
        out << "]\ncontexts:\n- name: fx\n  context: {cluster: c}\nclusters:\n- name: c\n  cluster: {server: "
               "https://127.0.0.1:1}\n";
    }
    int status = 0;
    const std::string out = probe(kubeconfig, status);
    ASSERT_TRUE(WIFEXITED(status)) << out.substr(0, 300);
    EXPECT_EQ(WEXITSTATUS(status), 1) << out.substr(0, 300);
    EXPECT_EQ(out.rfind("ERR context=fx: could not read the kubeconfig: " + kubeconfig +
                            ": failed to parse kubeconfig YAML: aliases expand to more than 64 MiB at line 5 column ",
                        0),
              0u)
        << out.substr(0, 300);
    std::filesystem::remove_all(dir);
}

}  // namespace
