/*
 * Tests probe mode at two levels. The functions that format its lines, choose a context and judge
 * failed lists are called directly on snapshots and context lists filled by hand, so they need no
 * cluster. The built program is then run through a shell, where its output and exit status are
 * compared. Those runs set or unset KUBECONFIG in the command itself, so the value an earlier test
 * leaves in this process does not reach them.
 */
#include "app/main/probe.h"
#include "kube/demo/demo_snapshot.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include "kelmo_test_paths.h"

namespace kelmo::app {
namespace {

TEST(Probe, OkAndErrorLines) {
    kube::ClusterSnapshot snap;
    auto& s = snap.summary;
    s.context = "prod";
    s.version = "v1.31.2";
    s.latency_ms = 42;
    s.nodes_ready = 2, s.nodes = 3, s.pods_running = 10, s.pods = 12, s.deployments_ready = 4, s.deployments = 5;
    s.services = 6, s.helm_releases = 1, s.crds = 7, s.warnings = 2;
    // The events figure is the number of rows in this list, not a summary field: nine rows give
    // events=9.
    snap.lists[kube::ResourceKind::Events].resize(9);
    EXPECT_EQ(probe_ok_line(snap),
              "OK context=prod version=v1.31.2 latency=42ms nodes=2/3 pods=10/12 deploys=4/5 services=6 helm=1 crds=7 "
              "events=9 warnings=2\n");
    // The cause is joined to the message with ": " when the error is printed.
    Error e = Error("cannot reach Kubernetes API at https://x").with_cause("connection refused");
    EXPECT_EQ(probe_error_line("prod", e), "ERR context=prod: cannot reach Kubernetes API at https://x: connection refused\n");
    EXPECT_EQ(probe_context_name(std::string()), "");
    // Marks "zeta" as current wherever it stands and puts the demo entry last. The names are
    // copied, not moved, so names.empty() still holds good after the loop.
    const auto listed = [](std::vector<std::string> names) {
        std::vector<kube::ContextInfo> out;
        for (auto& n : names) out.push_back(kube::ContextInfo{n, "c", "u", "", std::nullopt, n == "zeta", false});
        out.push_back(kube::demo_context(names.empty()));
        return out;
    };
    // The list's own order: the current context first (the list puts it there).
    EXPECT_EQ(probe_context_name(listed({"zeta", "Prod", "a"})), "zeta");
    // An empty list falls back to the plain word "demo", while a list with just the demo entry
    // gives that entry's own name.
    EXPECT_EQ(probe_context_name(std::vector<kube::ContextInfo>{}), "demo");
    EXPECT_EQ(probe_context_name(listed({})), kube::kDemoContextName);
    EXPECT_FALSE(probe_list_failure(snap));
}

// Lists that failed are named on the OK line; the pods' list, or most lists,
// failing makes the probe fail, with the pods' error when theirs is among them.
TEST(Probe, FailedListsOnTheLineAndAsTheFailure) {
    kube::ClusterSnapshot snap;
    snap.summary.context = "prod";
    snap.errors = {"Secrets: forbidden", "PVs: forbidden"};
    snap.list_errors = {{kube::ResourceKind::Secrets, "forbidden"}, {kube::ResourceKind::Pvs, "forbidden"}};
    // The count covers both failures, but only the first one's text is shown.
    EXPECT_TRUE(probe_ok_line(snap).ends_with(" warnings=0 failed=2: Secrets: forbidden\n")) << probe_ok_line(snap);
    EXPECT_FALSE(probe_list_failure(snap));

    // Nodes goes in front so that the next check proves the pods' error is picked over the first
    // in the list.
    snap.errors.insert(snap.errors.begin(), "Nodes: forbidden");
    snap.errors.push_back("Pods: the server's answer nests too deeply");
    snap.list_errors[kube::ResourceKind::Pods] = "the server's answer nests too deeply";
    auto pods = probe_list_failure(snap);
    ASSERT_TRUE(pods);
    EXPECT_EQ(pods->chain(), "4 of the cluster's 26 lists failed to load: Pods: the server's answer nests too deeply");

    snap.list_errors.erase(kube::ResourceKind::Pods);
    snap.errors.pop_back();
    // Three errors are left, and ten more make 13, exactly half of 26. The count comes from
    // `errors`, where repeated texts each count; `list_errors` is not extended here. One more
    // makes 14, which is a failure.
    for (int i = 0; i < 10; ++i) snap.errors.push_back("Jobs: forbidden");
    EXPECT_FALSE(probe_list_failure(snap)) << "13 of 26 is not most";
    snap.errors.push_back("CRDs: forbidden");
    auto most = probe_list_failure(snap);
    ASSERT_TRUE(most);
    // With the pods' error gone, the first error in the list is the one reported.
    EXPECT_EQ(most->chain(), "14 of the cluster's 26 lists failed to load: Nodes: forbidden");
}

TEST(Probe, UnknownContextFailsWithItsName) {
    ::setenv("KUBECONFIG", "/nonexistent/kubeconfig", 1);
    kube::SnapshotDeps deps;
    deps.connect = kube::connect_with_client_cache;
    // block_on drives the probe to its end here, so the result can be checked at once.
    auto r = core::block_on(run_probe("nowhere", false, deps));
    ASSERT_FALSE(r.ok());
    // The chain does not hold the context's name, which probe_error_line adds. Its text names
    // ~/.kube/config even though KUBECONFIG points elsewhere.
    EXPECT_EQ(r.error().chain(), "could not read the kubeconfig: no kubeconfig found (~/.kube/config)");
}

}  // namespace
}  // namespace kelmo::app

namespace kelmo::app {
namespace {

// Runs the program as a user would, with the given environment prefix; returns both streams.
std::string run_kelmo(const std::string& env, const std::string& args, int& status) {
    // `env` stands directly before `args`' program, so it may carry options such as "-u
    // KUBECONFIG" as well as assignments.
    std::string cmd = "cd / && env " + env + " " + std::string(KELMO_BINARY_DIR) + "/src/app/kelmo " + args + " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    status = p ? WEXITSTATUS(::pclose(p)) : -1;
    return out;
}

TEST(ProbeProgram, ExactLinesAndStatuses) {
    char tmpl[] = "/tmp/kelmo-home-XXXXXX";
    // A new, empty home has no .kube/config, so with KUBECONFIG unset the program finds no
    // kubeconfig at all.
    const std::string home = ::mkdtemp(tmpl);
    int status = 0;
    EXPECT_EQ(run_kelmo("-u KUBECONFIG HOME=" + home, "--probe prod", status),
              "ERR context=prod: could not read the kubeconfig: no kubeconfig found (~/.kube/config)\n");
    EXPECT_EQ(status, 1);
    // The demo cluster needs no network and no kubeconfig.
    // The figures are the demo summary's fixed ones.
    const auto demo_snap = kube::demo::demo_snapshot();
    const auto& demo = demo_snap.summary;
    EXPECT_EQ(run_kelmo("-u KUBECONFIG HOME=" + home, "--probe demo", status),
              "OK context=kelmo-demo (sandbox) version=v1.32.4-eks-a737599 latency=11ms nodes=4/4 pods=" +
                  std::to_string(demo.pods_running) + "/" + std::to_string(demo.pods) + " deploys=4/6 services=" +
                  std::to_string(demo.services) + " helm=4 crds=3 events=" +
                  std::to_string(demo_snap.rows(kube::ResourceKind::Events).size()) + " warnings=2\n");
    // The expected line above takes its events figure from these same rows, so this pins it to 5.
    EXPECT_EQ(demo_snap.rows(kube::ResourceKind::Events).size(), 5u);
    EXPECT_EQ(status, 0);
    // Without a name and without any real context: the demo cluster.
    EXPECT_EQ(run_kelmo("-u KUBECONFIG HOME=" + home, "--probe", status).rfind("OK context=kelmo-demo (sandbox) ", 0), 0u);
    EXPECT_EQ(status, 0);
    std::ofstream(home + "/kc") << "contexts:\n- name: a\n  context: {cluster: c}\nclusters:\n- name: c\n  cluster: {server: https://127.0.0.1:1}\n";
    // The file defines only context a, so asking for b fails on the lookup, whose message quotes
    // the name.
    auto missing = run_kelmo("KUBECONFIG=" + home + "/kc", "--probe b", status);
    EXPECT_EQ(missing.rfind("ERR context=b: failed to load kubeconfig context `b`: ", 0), 0u) << missing;
    EXPECT_EQ(status, 1);
    // Without a name: the current context, which the context list puts first, not the first by name.
    std::ofstream(home + "/kc2") << "current-context: zeta\ncontexts:\n- name: zeta\n  context: {cluster: c}\n"
                                    "- name: beta\n  context: {cluster: c}\n- name: gamma\n  context: {cluster: c}\n"
                                    "clusters:\n- name: c\n  cluster: {server: https://127.0.0.1:1}\n";
    auto first = run_kelmo("KUBECONFIG=" + home + "/kc2", "--probe", status);
    // Only the start is compared: the name shows which context was picked, and the connection
    // error after it may vary.
    EXPECT_EQ(first.rfind("ERR context=zeta: ", 0), 0u) << first;
    EXPECT_EQ(status, 1);
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace kelmo::app
