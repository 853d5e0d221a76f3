// Probe mode against the test API server, run as the program itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "support/kube_api_server.h"
#include "kelmo_test_paths.h"

namespace {

// Runs through a shell from "/", so no result can hang on the test's own working directory. stderr
// is merged into the returned text, which lets one string show both OK and ERR lines; `status`
// becomes -1 when the shell cannot be started.
std::string run(const std::string& kubeconfig, const std::string& args, int& status) {
    std::string cmd = "cd / && env KUBECONFIG=" + kubeconfig + " " + std::string(KELMO_BINARY_DIR) + "/src/app/kelmo " + args + " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[1024];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    status = p ? WEXITSTATUS(::pclose(p)) : -1;
    return out;
}

// The Ready condition alone differs between nodes; capacity is the same for both.
std::string node(const char* name, bool ready) {
    return std::string("apiVersion: v1\nkind: Node\nmetadata: {name: ") + name +
           "}\nstatus:\n  capacity: {cpu: '4', memory: 16Gi}\n  conditions:\n  - {type: Ready, status: '" +
           (ready ? "True" : "False") + "'}\n";
}

// Pass at most one of `waiting` and `terminated`: each writes its own containerStatuses key, and a
// YAML mapping may hold a key only once.
std::string pod(const char* name, const char* phase, const char* waiting = nullptr, const char* terminated = nullptr) {
    std::string s = std::string("apiVersion: v1\nkind: Pod\nmetadata: {name: ") + name +
                    ", namespace: shop}\nspec:\n  containers: [{name: c, image: i}]\nstatus:\n  phase: " + phase + "\n";
    if (waiting) s += std::string("  containerStatuses: [{name: c, state: {waiting: {reason: ") + waiting + "}}}]\n";
    if (terminated) s += std::string("  containerStatuses: [{name: c, state: {terminated: {reason: ") + terminated + "}}}]\n";
    return s;
}

TEST(ProbeServer, OkLineOfAFixtureClusterAndTheUnreachableText) {
    // Held by pointer so that the test can end the server midway and keep its kubeconfig.
    auto server = std::make_unique<kelmo::test::KubeApiServer>();
    std::string docs = node("n1", true) + "---\n" + node("n2", true) + "---\n" + node("n3", false);
    for (const auto& p : {pod("a", "Running"), pod("b", "Running"), pod("c", "Pending"), pod("d", "Pending", "Init:0/1"),
                          pod("e", "Pending", "ContainerCreating"), pod("f", "Succeeded", nullptr, "Completed"),
                          pod("g", "Succeeded"), pod("h", "Running", "CrashLoopBackOff")})
        docs += "---\n" + p;
    server->load(docs);
    char tmpl[] = "/tmp/kelmo-probe-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    kelmo::test::KubeconfigOptions options;
    options.context = "fx";
    const std::string kubeconfig = server->write_kubeconfig(dir + "/config", options);

    int status = 0;
    std::string out = run(kubeconfig, "--probe fx", status);
    EXPECT_EQ(status, 0) << out;
    // n1 and n2 are ready, n3 is not: nodes=2/3. Of the eight pods only a and b count as running;
    // h has the phase Running, but its container waits in CrashLoopBackOff. The finished pods f
    // and g still count in the total. Figures the fixture does not settle are left open.
    static const std::regex ok(
        R"(OK context=fx version=\S+ latency=\d+ms nodes=2/3 pods=2/8 deploys=\d+/\d+ services=\d+ helm=\d+ crds=\d+ events=\d+ warnings=\d+( failed=\d+: .*)?\n)");
    EXPECT_TRUE(std::regex_match(out, ok)) << out;

    // Without a name: the current context, though a second one whose cluster is gone sorts before it.
    std::ofstream(dir + "/more") << "contexts:\n- name: aaa\n  context: {cluster: gone, user: nobody}\n";
    // KUBECONFIG takes several files joined by colons; the added one sets no current-context, so
    // it cannot take that role from fx.
    out = run(kubeconfig + ":" + dir + "/more", "--probe", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.rfind("OK context=fx ", 0), 0u) << out;

    server.reset();
    out = run(kubeconfig, "--probe fx", status);
    EXPECT_EQ(status, 1);
    // rfind from position 0 tests the start only; the text stops before the port, which varies.
    EXPECT_EQ(out.rfind("ERR context=fx: cannot reach Kubernetes API at https://127.0.0.1:", 0), 0u) << out;
    std::filesystem::remove_all(dir);
}

}  // namespace
