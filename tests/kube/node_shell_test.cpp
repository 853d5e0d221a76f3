// Node shells on the wire: the privileged pod's create, the wait with its
// progress lines, the deletions on every failure and at the end, and the
// time-limited deletion of the quit.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "action_fixture.h"
#include "core/oneshot.h"
#include "core/task.h"
#include "kube/actions/node_shell.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Runs node shell starts against the fixture's server, whose scripted pod statuses decide how each
// start goes. A test reads the outcome and the progress lines from Run, and the requests and
// remaining pods from the server.
class NodeShell : public ActionServerTest {
protected:
    void SetUp() override {
        // The base goes first, as the lines after it use the server that the fixture provides.
        ActionServerTest::SetUp();
        api_.load("apiVersion: v1\nkind: Node\nmetadata: {name: node-a}\n");
        timing_.poll = 5ms;
    }
    struct Run {
        // Begins as an error, so a run whose result was never set can't pass for a success.
        Result<NodeShellPod> outcome = Error("not run");
        std::vector<std::string> lines;
    };
    Run start(bool demo = false) {
        auto [tx, rx] = core::channel<std::string>();
        Run run;
        run.outcome = core::block_on(start_node_shell(context_, "node-a", demo, tx, timing_));
        // The local tx is still open at this point, so a blocking read would wait forever after
        // the last line. try_recv stops as soon as the channel is empty, which is enough because
        // the start has already finished.
        for (auto line = rx.try_recv(); line.has_value(); line = rx.try_recv()) run.lines.push_back(*line);
        return run;
    }
    // The name of the pod the start created (from its POST).
    std::string created_name() const {
        auto posts = api_.requests_to("POST", "/api/v1/namespaces/default/pods");
        if (posts.empty()) return {};
        return Json::parse(posts.front().body)["metadata"]["name"].get<std::string>();
    }
    // The shape the kubelet reports for a container that hasn't started: phase Pending, with the
    // reason nested under state.waiting. The container name matches the one in the created spec.
    static Json waiting(const char* reason) {
        return Json{{"phase", "Pending"},
                    {"containerStatuses", Json::array({Json{{"name", "shell"}, {"state", {{"waiting", {{"reason", reason}}}}}}})}};
    }
    static Json phase(const char* p) { return Json{{"phase", p}}; }
    NodeShellTiming timing_;
};

TEST_F(NodeShell, CreatesThePrivilegedPodAndWaitsUntilItRuns) {
    // Statuses are scripted by name prefix, because the end of the name is random and unknown
    // until the POST.
    api_.script_pod_status("default", "kelmo-shell-node-a-", {waiting("ContainerCreating"), phase("Running")});
    Run run = start();
    ASSERT_TRUE(run.outcome) << run.outcome.error().chain();
    const std::string name = created_name();
    // The suffix is five characters from an alphabet of 27, without vowels or the digits 0, 1 and
    // 3, which gives 27^5 or about 14.3 million names per node. regex_match needs the whole name
    // to fit, so a longer suffix fails too.
    EXPECT_TRUE(std::regex_match(name, std::regex("kelmo-shell-node-a-[bcdfghjklmnpqrstvwxz2456789]{5}"))) << name;
    EXPECT_EQ(*run.outcome, (NodeShellPod{"default", name}));

    auto posts = api_.requests_to("POST", "/api/v1/namespaces/default/pods");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].target, "/api/v1/namespaces/default/pods?fieldManager=kelmo-ide");
    const Json sent = Json::parse(posts[0].body);
    // Setting nodeName bypasses the scheduler, and the toleration without a key matches every
    // taint, so the shell also starts on a cordoned or tainted node. The sleep lasts 86400 s, or
    // 24 hours, and restartPolicy Never lets a forgotten pod end after that. ordered_json compares
    // the order of keys as well, so this literal has to follow the order in which they are sent.
    const Json expected_spec = Json::parse(R"({
        "nodeName": "node-a", "hostPID": true, "hostNetwork": true, "hostIPC": true, "restartPolicy": "Never",
        "terminationGracePeriodSeconds": 0, "tolerations": [{"operator": "Exists"}],
        "containers": [{"name": "shell", "image": "busybox:1.37", "command": ["sleep", "86400"], "stdin": true,
                        "tty": true, "securityContext": {"privileged": true}}]})");
    EXPECT_EQ(sent["spec"], expected_spec);
    EXPECT_EQ(sent["apiVersion"], "v1");
    EXPECT_EQ(sent["kind"], "Pod");
    EXPECT_EQ(sent["metadata"]["namespace"], "default");
    EXPECT_EQ(sent["metadata"]["labels"]["app.kubernetes.io/managed-by"], "kelmo");
    EXPECT_EQ(sent["metadata"]["labels"][kNodeShellLabel], "true");
    EXPECT_EQ(sent["metadata"]["annotations"][kNodeShellNodeAnnotation], "node-a");

    // The first line comes from the create, the second from the waiting reason. Reaching Running
    // adds no line of its own.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"Created pod default/" + name + ", waiting for it to start\u2026",
                                                   "ContainerCreating\u2026"}));
    EXPECT_TRUE(api_.requests_to("DELETE", "/api/v1/namespaces/default/pods/" + name).empty()) << "a running pod stays";
    EXPECT_TRUE(api_.object("v1", "Pod", "default", name));
}

// A reason is compared with the last one reported, not with all earlier ones. So A, B, A gives
// three lines, while a repeat gives none, even with a read in between that had no reason.
TEST_F(NodeShell, OneLinePerNewWaitingReason) {
    struct Case {
        const char* what;
        std::vector<Json> statuses;
        std::vector<std::string> reasons;
    } cases[] = {
        {"running at once", {phase("Running")}, {}},
        {"a repeated reason, a read without one",
         {waiting("ContainerCreating"), waiting("ContainerCreating"), phase("Pending"), waiting("ContainerCreating"),
          phase("Running")},
         {"ContainerCreating\u2026"}},
        {"a reason that comes back", {waiting("A"), waiting("B"), waiting("A"), phase("Running")}, {"A\u2026", "B\u2026", "A\u2026"}},
        {"no status at all first", {Json::object(), phase("Running")}, {}},
    };
    for (const auto& c : cases) {
        api_.clear_log();
        api_.script_pod_status("default", "kelmo-shell-node-a-", c.statuses);
        Run run = start();
        ASSERT_TRUE(run.outcome) << c.what;
        ASSERT_FALSE(run.lines.empty()) << c.what;
        // Skips the "Created pod" line, which every successful start sends first. The check for an
        // empty list above keeps begin() + 1 valid.
        EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 1, run.lines.end()), c.reasons) << c.what;
    }
}

// Once the pod exists, each way of failing must delete it exactly once, or a privileged pod would
// be left on the node. ContainerCreating is an ordinary wait, while the image errors and the final
// phases end the start without using up the deadline.
TEST_F(NodeShell, FailuresAfterTheCreateDeleteThePod) {
    struct Case {
        const char* what;
        std::vector<Json> statuses;
        std::string error;
    } cases[] = {
        {"image pull", {waiting("ErrImagePull")}, "couldn't pull busybox:1.37 (ErrImagePull)"},
        {"pull back-off after waiting", {waiting("ContainerCreating"), waiting("ImagePullBackOff")},
         "couldn't pull busybox:1.37 (ImagePullBackOff)"},
        {"invalid image", {waiting("InvalidImageName")}, "couldn't pull busybox:1.37 (InvalidImageName)"},
        {"stopped", {phase("Failed")}, "node shell pod stopped (Failed)"},
        {"succeeded", {phase("Succeeded")}, "node shell pod stopped (Succeeded)"},
        {"never running", {phase("Unknown")}, "node shell pod didn't start within 2 minutes"},
    };
    for (const auto& c : cases) {
        // Only the pod that never runs waits out its deadline; the others must
        // not race a short one on a loaded machine.
        timing_.start_deadline = std::string_view(c.what) == "never running" ? 60ms : 30s;
        // Lets created_name() find this round's POST and keeps the count of deletions to a single
        // start.
        api_.clear_log();
        api_.script_pod_status("default", "kelmo-shell-node-a-", c.statuses);
        Run run = start();
        ASSERT_FALSE(run.outcome) << c.what;
        // The wording of the timeout is fixed: the last case waits 60 ms and still says 2 minutes.
        EXPECT_EQ(run.outcome.error().chain(), c.error) << c.what;
        const std::string name = created_name();
        auto deletes = api_.requests_to("DELETE", "/api/v1/namespaces/default/pods/" + name);
        ASSERT_EQ(deletes.size(), 1u) << c.what;
        // A grace period of zero asks for removal at once, without waiting for the sleep to react
        // to a signal.
        EXPECT_EQ(Json::parse(deletes[0].body)["gracePeriodSeconds"], 0) << c.what;
        EXPECT_FALSE(api_.object("v1", "Pod", "default", name)) << c.what;
    }

    // A failed read ends the start too, and the pod goes with it.
    api_.clear_log();
    // The trailing star stands for the random suffix. Only GET fails, so the deletion on the same
    // path still works.
    api_.fail("GET", "/api/v1/namespaces/default/pods/kelmo-shell-node-a-*", 500, "etcd is gone");
    Run unread = start();
    ASSERT_FALSE(unread.outcome);
    EXPECT_EQ(unread.outcome.error().chain(), "etcd is gone");
    EXPECT_EQ(api_.requests_to("DELETE", "/api/v1/namespaces/default/pods/" + created_name()).size(), 1u);
    EXPECT_FALSE(api_.object("v1", "Pod", "default", created_name()));
}

// Three starts that end before a pod exists: by the demo, by the server and by the local write
// rules. None of them may send a deletion, as there is nothing to remove.
TEST_F(NodeShell, RefusalsBeforeTheCreate) {
    // The demo cluster answers at once and sends nothing.
    Run demo = start(true);
    ASSERT_FALSE(demo.outcome);
    EXPECT_EQ(demo.outcome.error().message(), "Node shells aren't available on the demo cluster");
    EXPECT_TRUE(core::block_on(delete_node_shell_pod(context_, "default", "x", true)));
    // Has to come before the other starts, while the log is still untouched. Loading the node in
    // SetUp leaves no request in it.
    EXPECT_TRUE(api_.requests().empty());

    api_.fail("POST", "/api/v1/namespaces/default/pods", 403,
              "pods is forbidden: User \"dev\" cannot create resource \"pods\" in the namespace \"default\"");
    Run refused = start();
    ASSERT_FALSE(refused.outcome);
    EXPECT_EQ(refused.outcome.error().chain(),
              "pods is forbidden: User \"dev\" cannot create resource \"pods\" in the namespace \"default\"");
    // The "Created pod" line is sent only after the server has accepted the pod.
    EXPECT_TRUE(refused.lines.empty());
    for (const auto& r : api_.requests()) EXPECT_NE(r.method, "DELETE") << "nothing was created";

    // Removes the refused POST from the log, so that the check at the end sees only the start
    // under the read-only rule.
    api_.clear_log();
    WriteRules rules;
    rules.contexts[context_] = true;
    set_write_rules(rules);
    Run read_only = start();
    ASSERT_FALSE(read_only.outcome);
    // The error comes from the rule and not from the 403 set up above, which shows that the start
    // stopped before sending anything.
    EXPECT_EQ(read_only.outcome.error().message(), "Read-only");
    EXPECT_TRUE(api_.requests_to("POST", "/api/v1/namespaces/default/pods").empty());
}

// The start itself succeeds here and only the handover fails. With the receiver gone nobody would
// learn the pod's name, so run_node_shell_start has to delete the pod itself.
TEST_F(NodeShell, AnOutcomeWithoutReceiverDeletesItsPod) {
    api_.script_pod_status("default", "kelmo-shell-node-a-", {phase("Running")});
    auto [progress, lines] = core::channel<std::string>();
    auto [tx, rx] = core::oneshot<Result<NodeShellPod>>();
    { auto gone = std::move(rx); }
    // Runs after the receiver has been destroyed at the end of the inner block, so the outcome
    // can't be delivered.
    core::block_on(run_node_shell_start(context_, "node-a", false, progress, std::move(tx), timing_));
    const std::string name = created_name();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(api_.requests_to("DELETE", "/api/v1/namespaces/default/pods/" + name).size(), 1u);
    EXPECT_FALSE(api_.object("v1", "Pod", "default", name));
}

// Turning the context read-only ends its shell; the pod must still go.
TEST_F(NodeShell, ItsPodGoesFromAReadOnlyContextToo) {
    api_.load("apiVersion: v1\nkind: Pod\nmetadata: {name: kelmo-shell-node-a-ccccc, namespace: default}\n"
              "---\napiVersion: v1\nkind: Pod\nmetadata: {name: kelmo-shell-node-a-ddddd, namespace: default}\n");
    WriteRules rules;
    rules.all_read_only = true;
    set_write_rules(rules);
    auto plain = core::block_on(delete_node_shell_pod(context_, "default", "kelmo-shell-node-a-ccccc", false));
    EXPECT_TRUE(plain) << plain.error().chain();
    auto limited = core::block_on(delete_node_shell_pod_with_timeout(context_, "default", "kelmo-shell-node-a-ddddd", false));
    EXPECT_TRUE(limited) << limited.error().chain();
    EXPECT_FALSE(api_.object("v1", "Pod", "default", "kelmo-shell-node-a-ccccc"));
    EXPECT_FALSE(api_.object("v1", "Pod", "default", "kelmo-shell-node-a-ddddd"));
}

TEST_F(NodeShell, Deletions) {
    api_.load("apiVersion: v1\nkind: Pod\nmetadata: {name: kelmo-shell-node-a-bbbbb, namespace: default}\n");
    EXPECT_TRUE(core::block_on(delete_node_shell_pod(context_, "default", "kelmo-shell-node-a-bbbbb", false)));
    EXPECT_FALSE(api_.object("v1", "Pod", "default", "kelmo-shell-node-a-bbbbb"));
    EXPECT_TRUE(core::block_on(delete_node_shell_pod(context_, "default", "kelmo-shell-node-a-bbbbb", false)))
        << "a pod already gone counts as done";
    // The variant with a limit treats a missing pod the same way.
    EXPECT_TRUE(core::block_on(delete_node_shell_pod_with_timeout(context_, "default", "kelmo-shell-node-a-bbbbb", false)));

    api_.fail("DELETE", "/api/v1/namespaces/default/pods/p", 403, "pods \"p\" is forbidden");
    auto refused = core::block_on(delete_node_shell_pod_with_timeout(context_, "default", "p", false));
    ASSERT_FALSE(refused);
    // A refusal within the limit keeps the server's own message and isn't reported as a timeout.
    EXPECT_EQ(refused.error().chain(), "pods \"p\" is forbidden");

    // A server that never answers holds the quit for the limit alone.
    api_.delay("DELETE", "/api/v1/namespaces/default/pods/slow", 5s);
    const auto t0 = std::chrono::steady_clock::now();
    auto late = core::block_on(delete_node_shell_pod_with_timeout(context_, "default", "slow", false, 300ms));
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "timed out");
    EXPECT_GE(took, 300ms);
    // The bound lies below the server's delay of 5 s, so passing it proves that the call didn't
    // wait for the answer. The room above 300 ms is for a loaded machine.
    EXPECT_LT(took, 3s);
}

}  // namespace
}  // namespace kelmo::kube
