// The request handling behind the agent socket, driven by the console program
// as a coding agent would run it, against the loopback API server with the
// machine's kubectl beside it. The agents page is played by a thread that
// answers the approvals it is sent.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/base64.h"
#include "core/shell_word.h"
#include "agent/activity_log.h"
#include "agent/line_reader.h"
#include "agent/server.h"
#include "app/agents/agent_kube_op.h"
#include "app/agents/agent_listings.h"
#include "app/agents/agent_request.h"
#include "app/records/agents_state.h"
#include "app/prefs_fixture.h"
#include "core/rfc3339.h"
#include "kube/agent_ops/text_table.h"
#include "platform/agent_socket.h"
#include "platform/process.h"
#include "support/kube_api_server.h"
#include "support/kubectl_run.h"
#include "kelmo_test_paths.h"

namespace kelmo::app::test {
namespace {

namespace fs = std::filesystem;
using agent::AccessMode;

const std::string kCli = std::string(KELMO_BINARY_DIR) + "/src/cli/kelmo_cli";

constexpr const char* kCluster = R"(
apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop, creationTimestamp: "2025-01-01T00:00:00Z"}
spec:
  replicas: 1
  selector: {matchLabels: {app: web}}
  template:
    metadata: {labels: {app: web}}
    spec: {containers: [{name: web, image: "nginx:1.27"}]}
---
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop, labels: {app: web}, creationTimestamp: "2025-01-01T00:00:00Z"}
spec: {nodeName: node-1, containers: [{name: web, image: "nginx:1.27"}]}
status:
  phase: Running
  containerStatuses: [{name: web, ready: true, restartCount: 0, image: "nginx:1.27"}]
---
apiVersion: v1
kind: Secret
metadata: {name: creds, namespace: shop}
type: Opaque
data: {password: c2VjcmV0LXZhbHVl}
)";

// Hosts the backend and its socket server inside the test process, beside an API server on the
// loopback. A console run by cli() is a separate process: its request goes over the socket to the
// backend, which sends any question as an event to the page thread; the answer returns through the
// approval's own channel, and the console prints the result and exits. Tests look at the console's
// output and exit code, the questions seen, the activity log and the objects in the cluster.
class AgentRequests : public PrefsDirTest {
protected:
    void SetUp() override {
        PrefsDirTest::SetUp();
        base_ = dir.parent_path().parent_path();
        fs::create_directories(dir);
        ::chmod(base_.c_str(), 0700);
        // The runtime directory is closed to other users with mode 0700, as the XDG rules ask.
        runtime_ = base_ / "run";
        fs::create_directories(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        // Kept in `envs_` so that the variables hold for the whole test; clearing the vector in
        // TearDown puts them back.
        envs_.emplace_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime_.c_str()));
        api_.load(kCluster);
        kelmo::test::KubeconfigOptions options;
        options.context = context_;
        options.ns = "shop";
        kubeconfig_ = api_.write_kubeconfig((base_ / "kubeconfig").string(), options);
        envs_.emplace_back(std::make_unique<ScopedEnv>("KUBECONFIG", kubeconfig_.c_str()));
        // The backend keeps the sending end and the page thread reads the other. A test that plays
        // no page leaves its events unread.
        auto [tx, rx] = core::channel<AgentEvent>();
        backend_ = std::make_shared<AgentBackend>(std::move(tx));
        backend_->data_directory = dir;
        events_.emplace(std::move(rx));
        auto started = agent::start_agent_server(agent::agent_pipe_name(dir),
                                                 std::make_shared<BackendRequestHandler>(backend_));
        ASSERT_TRUE(started) << started.error().chain();
        server_ = std::make_unique<agent::AgentServer>(std::move(*started));
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: server, page thread, environment. The thread
        // has to be joined before the members go, as it uses them, and destroying a joinable
        // std::thread ends the process.
        server_.reset();
        stop_page();
        envs_.clear();
        PrefsDirTest::TearDown();
    }

    // Changes the live policy under its lock, so a test can tighten or loosen access between two
    // console runs while the server keeps going.
    void set_policy(const std::function<void(agent::Policy&)>& change) {
        std::lock_guard guard(backend_->policy_lock);
        change(backend_->policy);
    }

    // The page: answers each approval as `answer` says (none: leaves it waiting).
    void play_page(std::function<std::optional<ApprovalAnswer>(const PendingApproval&)> answer) {
        page_ = std::thread([this, answer = std::move(answer)] {
            while (!stop_) {
                // Closed and empty are different results: closed ends the thread, while empty
                // sleeps 5 ms and then looks at `stop_` again.
                auto ev = events_->try_recv();
                if (ev.is_closed()) break;
                if (!ev) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                if (auto* ask = std::get_if<AgentEvent::Ask>(&ev->event)) {
                    {
                        // The question is recorded before its answer is sent, so a test whose
                        // console has returned finds it in asked(). The lock is let go before
                        // `answer` runs.
                        std::lock_guard guard(seen_lock_);
                        asked_.push_back(ask->approval.question + " | " + ask->approval.detail + " | " +
                                         ask->approval.target_line);
                    }
                    // A question without an answer is moved to `kept_`, so that its answer channel
                    // isn't destroyed with the event while the question is meant to stay open.
                    if (auto a = answer(ask->approval)) ask->approval.answer->send(*a);
                    else kept_.push_back(std::move(ask->approval));
                } else if (std::holds_alternative<AgentEvent::Withdraw>(ev->event)) {
                    ++withdrawn_;
                }
            }
        });
    }
    void stop_page() {
        // Does nothing if no page was played or it has already been joined. `stop_` is never set
        // back, so a test can play only one page.
        if (!page_.joinable()) return;
        stop_ = true;
        page_.join();
    }

    // Runs the console to its end and returns its output and exit status. It blocks the test
    // thread meanwhile, so any question must be answered by the page thread.
    platform::ProcessOutput cli(std::vector<std::string> args, std::string input = {}) {
        platform::ProcessSpec spec;
        spec.argv = {kCli};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.cwd = base_;
        // The runtime and data directories lead the console to this fixture's server. CLAUDECODE
        // makes it introduce itself as Claude Code, which the status test reads back.
        spec.env = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"KELMO_DATA_DIR", dir.string()},
                    {"KELMO_APP", "/nonexistent"},         {"CLAUDECODE", "1"},
                    {"KUBECONFIG", kubeconfig_}};
        auto out = platform::run_process(spec, input, std::chrono::seconds(60));
        EXPECT_TRUE(out.ok());
        // A run that failed has already been recorded above; the empty result lets the caller's
        // checks go on without touching an error value.
        return out.ok() ? std::move(*out) : platform::ProcessOutput{};
    }
    // Needs an installed kubectl: callers check find_kubectl() first, as the result is used here
    // unchecked. It reads the fixture's own kubeconfig, so `shop` is the default namespace for it
    // as for the console.
    std::string kubectl(std::vector<std::string> args) {
        auto kubectl = kelmo::test::find_kubectl();
        auto run = kelmo::test::run_kubectl(*kubectl, kubeconfig_, base_.string(), args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.out;
    }
    // Work the backend finishes after the console has its answer: waited for, with room for a loaded machine.
    static void wait_until(const std::function<bool()>& done) {
        // Returns after 30 s as well, without reporting anything, so callers check the awaited
        // state again afterwards. The steady clock keeps a change of the system time from
        // stretching or cutting the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Returns a copy made under the lock, since the page thread may still be adding questions.
    std::vector<std::string> asked() {
        std::lock_guard guard(seen_lock_);
        return asked_;
    }

    fs::path base_, runtime_;
    std::vector<std::unique_ptr<ScopedEnv>> envs_;
    // Counts fixtures across the process. Together with the test's name it gives each one a
    // context name of its own, even when a test is repeated in one run.
    static inline std::atomic<int> runs_{0};
    std::string context_ = std::string("agents-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                           "-" + std::to_string(++runs_);
    std::string kubeconfig_;
    kelmo::test::KubeApiServer api_;
    std::shared_ptr<AgentBackend> backend_;
    std::optional<core::Receiver<AgentEvent>> events_;
    std::unique_ptr<agent::AgentServer> server_;
    std::thread page_;
    std::mutex seen_lock_;
    std::vector<std::string> asked_;
    // Only the page thread touches this, so it needs no lock, unlike `asked_`.
    std::vector<PendingApproval> kept_;
    std::atomic<int> withdrawn_{0};
    std::atomic<bool> stop_{false};
};

TEST_F(AgentRequests, KubeGetThroughTheConsoleMatchesKubectl) {
    if (!kelmo::test::find_kubectl()) GTEST_SKIP() << "no kubectl";
    // A page that denies: a read that asked by mistake would fail, and would show up in asked() as
    // well.
    play_page([](const PendingApproval&) { return ApprovalAnswer::Deny; });
    auto pods = cli({"kube", "get", "pods"});
    EXPECT_TRUE(pods.status.success()) << pods.err;
    EXPECT_EQ(pods.out, kubectl({"get", "pods"}));
    auto all = cli({"kube", "get", "pods", "-A", "-o", "name"});
    EXPECT_EQ(all.out, kubectl({"get", "pods", "-A", "-o", "name"}));
    EXPECT_TRUE(asked().empty()) << "reads are allowed by default";

    // Entries come newest first, so log[1] is the first console run and log[0] the second. The
    // kubectl runs don't go through the backend and leave no entry.
    const auto log = agent::read_activity_log(dir, 10);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].op, "kube get");
    // The log spells out the namespace taken from the kubeconfig, although the command named none;
    // with -A there is none to add.
    EXPECT_EQ(log[1].detail, "kube get pods -n shop");
    EXPECT_EQ(log[1].target, context_ + " \xC2\xB7 shop");
    EXPECT_EQ(log[1].verdict, agent::Verdict::Allowed);
    EXPECT_EQ(log[1].outcome, "exit 0");
    EXPECT_EQ(log[0].detail, "kube get pods -A -o name");
    EXPECT_EQ(log[0].target, context_ + " \xC2\xB7 all namespaces");

    // A table's data is the JSON form's, members in the same order.
    EXPECT_EQ(cli({"kube", "get", "pods", "-A"}).out, kubectl({"get", "pods", "-A"}));
    const auto table_data = cli({"kube", "get", "pods", "-A", "--json"});
    EXPECT_TRUE(table_data.status.success()) << table_data.err;
    EXPECT_NE(table_data.out.find("\"namespace\": \"shop\""), std::string::npos) << table_data.out;
    EXPECT_EQ(table_data.out, cli({"kube", "get", "pods", "-A", "-o", "json", "--json"}).out);
}

// Pods in the states a real server prints its own way, read through the
// console and the app beside kubectl on the same server.
TEST_F(AgentRequests, PodStatesReadTheSameAsKubectl) {
    if (!kelmo::test::find_kubectl()) GTEST_SKIP() << "no kubectl";
    const auto ago = [](std::chrono::seconds s) {
        const auto t = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now() - s);
        return core::format_rfc3339(core::UtcTime(t), core::Rfc3339Fraction::Seconds);
    };
    using std::chrono::minutes;
    using std::chrono::seconds;
    // Restarts 97 minutes and half a minute ago: the text stays "97m" while both programs read.
    const std::string restarted = ago(minutes(97) + seconds(30));
    api_.load(R"(
apiVersion: v1
kind: Pod
metadata: {name: api-crash, namespace: shop, creationTimestamp: ")" + ago(std::chrono::hours(30 * 24)) + R"("}
spec: {nodeName: node-1, containers: [{name: api, image: "api:2"}]}
status:
  phase: Running
  podIPs: [{ip: 10.1.0.7}]
  containerStatuses:
  - name: api
    ready: false
    restartCount: 7
    state: {waiting: {reason: CrashLoopBackOff, message: back-off restarting failed container}}
    lastState: {terminated: {exitCode: 137, reason: OOMKilled, finishedAt: ")" + restarted + R"("}}
---
apiVersion: v1
kind: Pod
metadata: {name: db-init, namespace: shop, creationTimestamp: ")" + ago(std::chrono::hours(26 * 24)) + R"("}
spec:
  nodeName: node-1
  initContainers: [{name: migrate, image: "db:1"}]
  containers: [{name: db, image: "db:1"}]
status:
  phase: Pending
  initContainerStatuses: [{name: migrate, ready: false, restartCount: 0, state: {running: {startedAt: "2025-01-01T00:00:00Z"}}}]
  containerStatuses: [{name: db, ready: false, restartCount: 0, state: {waiting: {reason: PodInitializing}}}]
---
apiVersion: v1
kind: Pod
metadata: {name: report-done, namespace: jobs, creationTimestamp: ")" + ago(std::chrono::hours(40 * 24)) + R"("}
spec: {nodeName: node-2, containers: [{name: report, image: "report:1"}]}
status:
  phase: Succeeded
  containerStatuses: [{name: report, ready: false, restartCount: 0, state: {terminated: {exitCode: 0, reason: Completed}}}]
---
apiVersion: v1
kind: Pod
metadata: {name: cache-evicted, namespace: jobs, creationTimestamp: ")" + ago(std::chrono::hours(50 * 24)) + R"("}
spec: {nodeName: node-2, containers: [{name: cache, image: "cache:1"}]}
status:
  phase: Failed
  reason: Evicted
  message: "The node was low on resource: memory."
)");
    play_page([](const PendingApproval&) { return ApprovalAnswer::Deny; });
    // The forms mix default, named and all namespaces with the plain, wide and name outputs, plus
    // one pod by name, as each has columns or rows of its own.
    const std::vector<std::vector<std::string>> forms = {
        {"get", "pods", "-A"}, {"get", "pods", "-o", "wide"}, {"get", "pods", "-A", "-o", "wide"},
        {"get", "pods", "-A", "-o", "name"}, {"get", "pods", "-n", "jobs"}, {"get", "pod", "api-crash"}};
    for (const auto& args : forms) {
        std::vector<std::string> ours = {"kube"};
        ours.insert(ours.end(), args.begin(), args.end());
        const auto got = cli(ours);
        SCOPED_TRACE(ours[1] + " " + ours[2]);
        EXPECT_TRUE(got.status.success()) << got.err;
        // Must match to the byte, ages included. The pods loaded here are 26 to 50 days old, so
        // the moment between the two runs doesn't change the text.
        EXPECT_EQ(got.out, kubectl(args));
    }
    const auto all = cli({"kube", "get", "pods", "-A"});
    // Each cell belongs to a pod above: api-crash waits in CrashLoopBackOff after 7 restarts, the
    // last 97 minutes ago; db-init has finished 0 of its 1 init containers; report-done shows its
    // container's reason, and cache-evicted that of the pod itself.
    for (const char* cell : {"CrashLoopBackOff", "7 (97m ago)", "Init:0/1", "Completed", "Evicted", "0/1"})
        EXPECT_NE(all.out.find(cell), std::string::npos) << cell << " in\n" << all.out;

    // Describe is our own layout: it states the facts kubectl states.
    const auto ours = cli({"kube", "describe", "pod", "api-crash"});
    EXPECT_TRUE(ours.status.success()) << ours.err;
    const auto theirs = kubectl({"describe", "pod", "api-crash", "-n", "shop"});
    // Each fact is sought in both texts, so the list can't hold something that only one of the two
    // programs says.
    for (const char* fact : {"CrashLoopBackOff", "OOMKilled", "137", "api:2", "node-1"}) {
        EXPECT_NE(ours.out.find(fact), std::string::npos) << fact << " in\n" << ours.out;
        EXPECT_NE(theirs.find(fact), std::string::npos) << fact << " in\n" << theirs;
    }
    EXPECT_NE(ours.out.find("    State:         waiting (CrashLoopBackOff)\n    Ready:         false\n"
                            "    Restarts:      7\n    Last exit:     137 (OOMKilled)\n"),
              std::string::npos)
        << ours.out;
}

TEST_F(AgentRequests, WritesAskTheOwnerAndFollowTheAnswer) {
    std::atomic<int> n{0};
    // The first question is denied and later ones are allowed for an hour. The counter is atomic
    // because the page thread runs this function.
    play_page([&n](const PendingApproval& p) -> std::optional<ApprovalAnswer> {
        EXPECT_TRUE(p.kube);
        EXPECT_EQ(p.agent_kind, 0);
        return n++ == 0 ? ApprovalAnswer::Deny : ApprovalAnswer::AllowHour;
    });
    auto denied = cli({"kube", "delete", "deployment", "web"});
    // Exit code 3 marks a refusal; the object is checked next because the code alone doesn't show
    // that nothing was deleted.
    EXPECT_EQ(denied.status.code, 3) << denied.err;
    EXPECT_NE(denied.err.find("Denied in Kelmo."), std::string::npos) << denied.err;
    EXPECT_TRUE(api_.object("apps/v1", "Deployment", "shop", "web"));

    auto restarted = cli({"kube", "restart", "deploy", "web"});
    EXPECT_TRUE(restarted.status.success()) << restarted.err;
    EXPECT_EQ(restarted.out, "deployment.apps/web restarted\n");
    // The hour grant lets the next write to this context through without asking.
    auto deleted = cli({"kube", "delete", "deployment", "web"});
    EXPECT_TRUE(deleted.status.success()) << deleted.err;
    EXPECT_EQ(deleted.out, "deployment.apps \"web\" deleted\n");
    EXPECT_FALSE(api_.object("apps/v1", "Deployment", "shop", "web"));
    const auto questions = asked();
    // Three writes but two questions: the second delete passed on the hour granted to the restart.
    // Both are still logged as approved for the hour below.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], "Delete deployment/web? | kube delete deployment web -n shop | " + context_ + " \xC2\xB7 shop");

    const auto log = agent::read_activity_log(dir, 10);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].verdict, agent::Verdict::Denied);
    EXPECT_EQ(log[2].outcome, "Denied in Kelmo.");
    EXPECT_EQ(log[1].verdict, agent::Verdict::ApprovedForHour);
    EXPECT_EQ(log[0].verdict, agent::Verdict::ApprovedForHour);
}

// The owner reads every name, selector and container as the one shell word
// it is: none passes for more of the command line, for reads as for writes.
TEST_F(AgentRequests, TheOwnerIsShownEachWordQuoted) {
    // Reads are allowed by default and would raise no question, so both kinds of access are set to
    // Ask.
    set_policy([&](agent::Policy& p) { p.contexts[context_] = agent::KubeAccess{AccessMode::Ask, AccessMode::Ask}; });
    play_page([](const PendingApproval&) { return ApprovalAnswer::Deny; });
    const std::string read = "Read " + context_ + "?";
    // Arguments beside the text the owner must see. A word with a blank, `;`, `$(` or a quote is
    // put in single quotes, while `app=web,tier` stays bare. A quote inside closes the string, is
    // escaped and opens it again: it's becomes 'it'\''s'. For exec the detail is the command
    // alone, as the pod stands in the question.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"kube", "get", "pods", "a;touch x", "-l", "app in (web)"},
         read + " | kube get pods 'a;touch x' -n shop -l 'app in (web)'"},
        {{"kube", "get", "pods", "-l", "app=web,tier"}, read + " | kube get pods -n shop -l app=web,tier"},
        {{"kube", "describe", "pod", "$(touch y)"}, read + " | kube describe pod '$(touch y)' -n shop"},
        {{"kube", "logs", "web 1", "-c", "it's"}, read + " | kube logs 'web 1' -c 'it'\\''s' -n shop"},
        {{"kube", "events", "--for", "pod/a b"}, read + " | kube events -n shop --for 'pod/a b'"},
        {{"kube", "delete", "pod", "a;touch x"}, "Delete pod/'a;touch x'? | kube delete pod 'a;touch x' -n shop"},
        {{"kube", "scale", "deployment", "web x", "--replicas", "0"},
         "Scale deployment/'web x' to 0? | kube scale deployment 'web x' --replicas 0 -n shop"},
        {{"kube", "restart", "deployment", "$(id)"}, "Restart deployment/'$(id)'? | kube restart deployment '$(id)' -n shop"},
        {{"kube", "exec", "web-1", "--", "sh", "-c", "rm -rf /"}, "Run in web-1? | sh -c 'rm -rf /'"},
        {{"kube", "exec", "web;1", "--", "id"}, "Run in 'web;1'? | id"},
    };
    for (const auto& [args, shown] : cases) {
        auto denied = cli(args);
        EXPECT_EQ(denied.status.code, 3) << denied.err;
    }
    // Denying grants nothing, so each case asks again and the questions line up one to one with
    // the table.
    const auto questions = asked();
    ASSERT_EQ(questions.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(questions[i], cases[i].second + " | " + context_ + " \xC2\xB7 shop");
    const auto log = agent::read_activity_log(dir, 100);
    ASSERT_EQ(log.size(), cases.size());
    // The log is newest first, so the last of these entries belongs to the first case.
    EXPECT_EQ(log[cases.size() - 1].detail, "kube get pods 'a;touch x' -n shop -l 'app in (web)'");
}

TEST_F(AgentRequests, NobodyAnsweringOrTheAgentLeavingWithdrawsTheQuestion) {
    // Cuts the wait to 300 ms for this test; the message keeps its wording of 5 minutes all the
    // same.
    backend_->approval_wait = std::chrono::milliseconds(300);
    play_page([](const PendingApproval&) { return std::nullopt; });
    auto late = cli({"kube", "scale", "deploy", "web", "--replicas", "0"});
    EXPECT_EQ(late.status.code, 3);
    EXPECT_NE(late.err.find("Nobody answered in Kelmo within 5 minutes."), std::string::npos) << late.err;
    // The withdrawal reaches the page through the event channel and may come after the console has
    // already exited.
    wait_until([&] { return withdrawn_ > 0; });
    EXPECT_EQ(withdrawn_, 1);
}

TEST_F(AgentRequests, AConsoleKilledWhileAskingCancelsTheQuestion) {
    play_page([](const PendingApproval&) { return std::nullopt; });
    // The console is killed once its request waits for the owner.
    std::vector<std::string> words = {kCli, "kube", "delete", "deploy", "web"};
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime_.string(), "KELMO_DATA_DIR=" + dir.string(),
                                    "KELMO_APP=/nonexistent", "CLAUDECODE=1", "KUBECONFIG=" + kubeconfig_};
    // Builds the null-terminated array that posix_spawn needs. The pointers lead into the strings
    // themselves, so `words` and `env` must stay alive and unchanged until the call is done.
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& t : texts) out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    };
    auto argv = pointers(words);
    auto envp = pointers(env);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    // cli() returns only when the console has ended, so this one is spawned directly to have its
    // pid while the question is open.
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kCli.c_str(), &quiet, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
    // The kill must come after the question has reached the page; earlier, the console might not
    // have sent its request yet.
    wait_until([&] { return !asked().empty(); });
    EXPECT_EQ(asked().size(), 1u);
    ::kill(pid, SIGKILL);
    int raw = 0;
    // Collects the child, and the raw status then tells that the signal ended it, not an exit of
    // its own.
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(raw));
    std::vector<agent::Entry> log;
    // The log is read inside the condition, so the entries checked below are the ones that ended
    // the wait.
    wait_until([&] {
        log = agent::read_activity_log(dir, 10);
        return !log.empty();
    });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].verdict, agent::Verdict::Denied);
    EXPECT_EQ(log[0].outcome, "Cancelled before anyone answered.");
    // The card's withdrawal reaches the page after the log line is written.
    wait_until([&] { return withdrawn_ > 0; });
    EXPECT_EQ(withdrawn_, 1);
    // The deployment must survive: a question nobody answered counts as no consent.
    EXPECT_TRUE(api_.object("apps/v1", "Deployment", "shop", "web"));
}

TEST_F(AgentRequests, ApplyReportsEachObjectAndRefusesAnEmptyManifestUnasked) {
    play_page([](const PendingApproval& p) {
        // The target line is "context · namespace". Context names here hold no blank, so the text
        // before the first blank is the context alone.
        EXPECT_EQ(p.question, "Apply to " + p.target_line.substr(0, p.target_line.find(' ')) + "?");
        // One line per object. The namespace is shown only where the manifest gives one: the
        // Deployment has "in shop", while the ConfigMaps and the Gadget have nothing.
        EXPECT_TRUE(p.detail == "ConfigMap/settings\nDeployment/web in shop" || p.detail == "ConfigMap/first\nGadget/g")
            << p.detail;
        return ApprovalAnswer::AllowOnce;
    });
    const std::string manifest = "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: settings}\n---\n"
                                 "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: shop}\nspec: {replicas: 4}\n";
    auto applied = cli({"kube", "apply", "-f", "-"}, manifest);
    EXPECT_TRUE(applied.status.success()) << applied.err;
    // "created" for the new ConfigMap and "configured" for the Deployment, which the cluster
    // already had.
    EXPECT_EQ(applied.out, "configmap/settings created\ndeployment.apps/web configured\n");
    // A later object that fails leaves the earlier one applied, and the agent gets the error alone.
    auto partly = cli({"kube", "apply", "-f", "-"}, "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: first}\n---\n"
                                                    "apiVersion: x.example/v1\nkind: Gadget\nmetadata: {name: g}\n");
    EXPECT_EQ(partly.status.code, 1);
    EXPECT_EQ(partly.out, "");
    EXPECT_TRUE(partly.err.ends_with("\nkelmo: the server doesn't serve Gadget in x.example/v1\n")) << partly.err;
    EXPECT_TRUE(api_.object("v1", "ConfigMap", "shop", "first"));
    // A separator and a comment make a document without objects. It ends with code 2 before any
    // approval, so three runs leave only two questions.
    auto empty = cli({"kube", "apply", "-f", "-"}, "---\n# nothing\n");
    EXPECT_EQ(empty.status.code, 2) << empty.err;
    EXPECT_NE(empty.err.find("the manifest has no objects"), std::string::npos) << empty.err;
    EXPECT_EQ(asked().size(), 2u);
}

// A manifest whose 1 MiB string is aliased 3,000 times (4 GB once expanded) is
// refused while it is read, before anyone is asked; the app goes on serving.
TEST_F(AgentRequests, AManifestOfAliasedLongStringsIsRefusedAndTheAppLives) {
    play_page([](const PendingApproval&) { return ApprovalAnswer::AllowOnce; });
    const fs::path manifest = base_ / "aliases.yaml";
    {
        // The block closes the stream, so the file is complete before the console reads it.
        std::ofstream out(manifest);
        out << "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: big}\ndata:\n  a: &big "
            << std::string(std::size_t(1) << 20, 'x') << "\n  b: [*big";
        // Starts at 1 because the first alias is already written with the opening bracket: 1 +
        // 2,999 = 3,000.
        for (int i = 1; i < 3000; ++i) out << ", *big";
        out << "]\n";
    }
    const auto refused = cli({"kube", "apply", "-f", manifest.string()});
    EXPECT_EQ(refused.status.code, 2) << refused.err;
    EXPECT_NE(refused.err.find("the manifest isn't valid YAML or JSON: aliases expand to more than 64 MiB at line 6 "),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(asked().empty());
    EXPECT_FALSE(api_.object("v1", "ConfigMap", "shop", "big"));
    EXPECT_TRUE(cli({"kube", "get", "pods"}).status.success());
}

TEST_F(AgentRequests, ReadOnlyModeAndPolicyRefuseBeforeAnyoneIsAsked) {
    play_page([](const PendingApproval&) { return ApprovalAnswer::AllowOnce; });
    {
        // Set in the test's own process, where the backend runs, and put back at the end of the
        // block.
        ScopedEnv read_only("KELMO_READ_ONLY", "1");
        auto refused = cli({"kube", "delete", "deploy", "web"});
        EXPECT_EQ(refused.status.code, 3) << refused.err;
        EXPECT_NE(refused.err.find("Kelmo is in read-only mode, so agents can't change clusters."), std::string::npos)
            << refused.err;
        // Showing secret values is treated like a change: read-only mode refuses it, while the
        // plain read after it goes through.
        auto secrets = cli({"kube", "get", "secrets", "--show-secrets"});
        EXPECT_EQ(secrets.status.code, 3);
        EXPECT_TRUE(cli({"kube", "get", "pods"}).status.success());
        // The refusal is logged as the request reads: no namespace for a cluster-wide kind.
        struct Case {
            std::vector<std::string> args;
            std::string detail, target;
        };
        const std::string in_shop = context_ + " \xC2\xB7 shop";
        // Nodes, namespaces and cluster roles belong to the whole cluster, so their entries have
        // no -n and only the context as target. The kind is logged as typed: `Namespace` and
        // `deploy` stay as they are.
        const std::vector<Case> cases = {
            {{"kube", "delete", "node", "x"}, "kube delete node x", context_},
            {{"kube", "delete", "Namespace", "shop"}, "kube delete Namespace shop", context_},
            {{"kube", "restart", "clusterroles.rbac", "admin"}, "kube restart clusterroles.rbac admin", context_},
            {{"kube", "get", "nodes", "--show-secrets"}, "kube get nodes --show-secrets", context_},
            {{"kube", "scale", "deploy", "web", "--replicas", "2"}, "kube scale deploy web --replicas 2 -n shop", in_shop},
            {{"kube", "delete", "pvc", "data", "-n", "db"}, "kube delete pvc data -n db", context_ + " \xC2\xB7 db"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.detail);
            // Counted before the run, so the wait below ends on this case's own entry and not on
            // one left by the case before.
            const auto before = agent::read_activity_log(dir, 1000).size();
            EXPECT_EQ(cli(c.args).status.code, 3);
            std::vector<agent::Entry> log;
            wait_until([&] {
                log = agent::read_activity_log(dir, 1000);
                return log.size() > before;
            });
            ASSERT_GT(log.size(), before);
            EXPECT_EQ(log.front().detail, c.detail);  // newest first
            EXPECT_EQ(log.front().target, c.target);
            EXPECT_EQ(log.front().verdict, agent::Verdict::Blocked);
        }
    }
    EXPECT_TRUE(asked().empty());
    // Nine requests have been logged by now, so a limit of ten still reaches the oldest, which is
    // the first refused delete.
    auto log = agent::read_activity_log(dir, 10);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().verdict, agent::Verdict::Blocked);

    // From here on the read-only variable is gone and the policy alone refuses, so the message
    // names the read access and not the mode.
    set_policy([&](agent::Policy& p) { p.contexts[context_] = agent::KubeAccess{AccessMode::Off, AccessMode::Off}; });
    auto off = cli({"kube", "get", "pods"});
    EXPECT_NE(off.err.find("Agents can't read this context. Its read access is Off in Kelmo."), std::string::npos)
        << off.err;
    // An unknown kind gets the same refusal: the context's kinds stay unknown to the agent.
    auto missing = cli({"kube", "describe", "widgets", "x"});
    EXPECT_EQ(missing.err, off.err);
    // A context the kubeconfig names with no cluster behind it says so once.
    {
        std::ifstream in(kubeconfig_);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // Goes in right before `current-context:`, which must follow the contexts list directly
        // for the new entry to become part of that list.
        text.insert(text.find("current-context:"), "- name: broken\n  context: {cluster: nowhere, user: nobody}\n");
        std::ofstream(kubeconfig_, std::ios::trunc) << text;
    }
    auto broken = cli({"kube", "get", "pods", "--context", "broken"});
    EXPECT_EQ(broken.status.code, 1);
    EXPECT_EQ(broken.err.rfind("kelmo: failed to load kubeconfig context `broken`: ", 0), 0u) << broken.err;
    // "kelmo: " takes 7 characters, so the first "failed to load" begins at index 7. Searching
    // from 10 skips it and finds only a repeated one.
    EXPECT_EQ(broken.err.find("failed to load", 10), std::string::npos) << broken.err;

    // Turns off access as a whole, above the settings of any context; only `status` is still
    // answered.
    set_policy([](agent::Policy& p) { p.enabled = false; });
    auto disabled = cli({"kube", "get", "pods"});
    EXPECT_NE(disabled.err.find("Agent access is turned off in Kelmo (Agents \xE2\x86\x92 Access)."), std::string::npos)
        << disabled.err;
    EXPECT_TRUE(cli({"status"}).status.success()) << "status is answered while access is off";
}

// A context whose access is Off is refused from the policy alone: no
// credential plugin runs, no request reaches its server, and the refusal is
// the same whatever the kind (an agent learns no kind, no custom type).
TEST_F(AgentRequests, AnOffContextIsRefusedBeforeAnythingReachesIt) {
    // The plugin creates this file whenever it runs, so its existence alone tells whether anything
    // asked for credentials.
    const fs::path ran = base_ / "plugin-ran";
    const fs::path plugin = base_ / "plugin.sh";
    // After leaving its mark, the script prints an ExecCredential with the API server's real
    // token, so the last step of the test can truly log in with it.
    std::ofstream(plugin) << "#!/bin/sh\ntouch " << ran.string()
                          << "\necho '{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":\"ExecCredential\","
                             "\"status\":{\"token\":\""
                          << api_.token() << "\"}}'\n";
    fs::permissions(plugin, fs::perms::owner_all);
    kelmo::test::KubeconfigOptions o;
    o.context = "plugged";
    // The cluster and the user get names of their own: when kubeconfig files are merged, the first
    // file wins for a name that both define.
    o.cluster = "plugged-cluster";
    o.user = "plugged-user";
    o.ns = "shop";
    o.user_body = "    exec:\n      apiVersion: client.authentication.k8s.io/v1\n      command: " + plugin.string() +
                  "\n      interactiveMode: Never\n";
    const auto second = api_.write_kubeconfig((base_ / "kubeconfig-plugged").string(), o);
    // A colon joins the two files into one merged kubeconfig, which gives the backend both the
    // plain context and the one with the plugin.
    ScopedEnv both("KUBECONFIG", (kubeconfig_ + ":" + second).c_str());
    play_page([](const PendingApproval&) { return ApprovalAnswer::AllowOnce; });

    const std::string manifest = "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: settings, namespace: shop}\n";
    // `write` picks the refusal to expect. Revealing secret values counts as a write, and a
    // dry-run apply counts as a read.
    struct Case {
        std::vector<std::string> args;
        bool write;
    };
    // `widgets` is no kind of this cluster and pods can't be scaled, yet these must give the same
    // text as the sound requests, or the answer would tell the agent which kinds exist.
    const std::vector<Case> families = {
        {{"kube", "get", "pods"}, false},
        {{"kube", "get", "widgets"}, false},
        {{"kube", "get", "secret", "creds", "--show-secrets"}, true},
        {{"kube", "describe", "pod", "web-1"}, false},
        {{"kube", "describe", "widgets", "x"}, false},
        {{"kube", "logs", "web-1"}, false},
        {{"kube", "exec", "web-1", "--", "true"}, true},
        {{"kube", "events"}, false},
        {{"kube", "apply", "-f", "-"}, true},
        {{"kube", "apply", "-f", "-", "--dry-run"}, false},
        {{"kube", "delete", "deploy", "web"}, true},
        {{"kube", "delete", "widgets", "x"}, true},
        {{"kube", "scale", "deploy", "web", "--replicas", "3"}, true},
        {{"kube", "scale", "pods", "web-1", "--replicas", "3"}, true},
        {{"kube", "restart", "deploy", "web"}, true},
        {{"kube", "restart", "widgets", "x"}, true},
    };
    const auto in_context = [](std::vector<std::string> args, const std::string& ctx) {
        // The option has to come before `--`, since the rest belongs to the command in the pod.
        // Without a `--`, find returns the end and the option is appended.
        args.insert(std::find(args.begin(), args.end(), "--"), {"--context", ctx});
        return args;
    };
    const auto run_all = [&](const std::string& ctx, const std::string& read_text, const std::string& write_text) {
        for (const auto& c : families) {
            const auto args = in_context(c.args, ctx);
            SCOPED_TRACE(ctx + ": " + args[1] + " " + args[2]);
            const bool applies = args[1] == "apply";
            auto got = cli(args, applies ? manifest : std::string());
            EXPECT_EQ(got.status.code, 3) << got.err;
            // Compares the whole error text, so an added hint about the kind or the server would
            // fail here.
            EXPECT_EQ(got.err, "kelmo: " + (c.write ? write_text : read_text) + "\n");
        }
    };

    // Forgets the requests made so far, so that what is in the log later was caused by the refused
    // runs.
    api_.clear_log();
    for (const std::string& ctx : {context_, std::string("plugged")})
        set_policy([&](agent::Policy& p) { p.contexts[ctx] = agent::KubeAccess{AccessMode::Off, AccessMode::Off}; });
    run_all(context_, "Agents can't read this context. Its read access is Off in Kelmo.",
            "Agents can't change this context. Its write access is Off in Kelmo.");
    run_all("plugged", "Agents can't read this context. Its read access is Off in Kelmo.",
            "Agents can't change this context. Its write access is Off in Kelmo.");
    // Read-only mode refuses a write as early, whatever the policy would say.
    set_policy([](agent::Policy& p) { p.contexts["plugged"] = agent::KubeAccess{AccessMode::Allow, AccessMode::Allow}; });
    {
        ScopedEnv read_only("KELMO_READ_ONLY", "1");
        for (const auto& c : families) {
            if (!c.write) continue;
            const auto args = in_context(c.args, "plugged");
            SCOPED_TRACE(args[1] + " " + args[2]);
            auto got = cli(args, args[1] == "apply" ? manifest : std::string());
            EXPECT_EQ(got.err, "kelmo: Kelmo is in read-only mode, so agents can't change clusters.\n");
        }
    }
    EXPECT_FALSE(fs::exists(ran)) << "the context's credential plugin ran";
    // The streamed text is worked out only when the check fails, and then the list has a first
    // element. The check has to stand before the kubectl run below, which sends requests of its
    // own.
    EXPECT_TRUE(api_.requests().empty()) << api_.requests().front().method << " " << api_.requests().front().target;
    EXPECT_TRUE(asked().empty());
    // Read before the allowed run at the end, which adds an entry with another verdict. A refused
    // request must still name its target.
    for (const auto& entry : agent::read_activity_log(dir, 100)) {
        EXPECT_EQ(entry.verdict, agent::Verdict::Blocked) << entry.detail;
        EXPECT_FALSE(entry.target.empty()) << entry.detail;
    }
    if (kelmo::test::find_kubectl()) {
        // "1/" means one replica and no annotations on the template. A scale or an apply that got
        // through would alter the first part, and a restart would leave an annotation in the
        // second.
        EXPECT_EQ(kubectl({"get", "deploy", "web", "-o", "jsonpath={.spec.replicas}/{.spec.template.metadata.annotations}"}),
                  "1/");
    }

    // Let through, the same context's plugin is what reaches the cluster.
    auto allowed = cli({"kube", "get", "pods", "--context", "plugged"});
    EXPECT_TRUE(allowed.status.success()) << allowed.err;
    // Shows that the missing file meant something above: the same plugin does leave its mark once
    // the context may be read.
    EXPECT_TRUE(fs::exists(ran));
}

TEST_F(AgentRequests, SecretValuesNeverReachTheAgent) {
    play_page([](const PendingApproval&) { return ApprovalAnswer::AllowOnce; });
    // Every output form is tried for the whole list and for the one secret, ten runs in all, as
    // each form is printed in its own way.
    for (const char* out : {"table", "wide", "json", "yaml", "name"}) {
        for (bool named : {false, true}) {
            std::vector<std::string> args{"kube", "get", "secrets", "-o", out};
            // Position 3 is right after "secrets", so the name stands before -o.
            if (named) args.insert(args.begin() + 3, "creds");
            auto got = cli(args);
            EXPECT_TRUE(got.status.success()) << got.err;
            EXPECT_EQ(got.out.find("c2VjcmV0LXZhbHVl"), std::string::npos) << got.out;
            // The stored base64 text and the readable value are both sought, so a printer that
            // decodes the data is caught as well.
            EXPECT_EQ(got.out.find("secret-value"), std::string::npos) << got.out;
        }
    }
    EXPECT_TRUE(asked().empty());
    // With --show-secrets the owner is asked, and once approved the value does come through, so
    // the checks above didn't pass merely because the secret was missing.
    auto shown = cli({"kube", "get", "secret", "creds", "-o", "json", "--show-secrets"});
    EXPECT_TRUE(shown.status.success()) << shown.err;
    EXPECT_NE(shown.out.find("c2VjcmV0LXZhbHVl"), std::string::npos);
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_TRUE(asked()[0].starts_with("Reveal secret values? | kube get secret creds -n shop -o json --show-secrets"));
}

TEST_F(AgentRequests, StatusAndContexts) {
    // No page is played in this test, as neither of the two requests asks the owner anything.
    auto status = cli({"status"});
    EXPECT_TRUE(status.status.success()) << status.err;
    EXPECT_EQ(status.out, "Kelmo 0.6.0\nVault          unavailable\nAgent access   on\nYou are        Claude Code\n"
                          "Hosts          unlock the vault to see them\nContexts       1 (current: " +
                              context_ + ")\n");
    auto contexts = cli({"kube", "contexts"});
    EXPECT_TRUE(contexts.status.success()) << contexts.err;
    // The last two columns show the access of a context without a setting of its own: reads
    // allowed, writes asked.
    EXPECT_EQ(contexts.out, kube::render_text_table({"CURRENT", "NAME", "NAMESPACE", "READ", "WRITE"},
                                                    {{"*", context_, "shop", "allow", "ask"}}));
    // Two requests but one entry, which belongs to `kube contexts`.
    EXPECT_TRUE(agent::read_activity_log(dir, 10).size() == 1u) << "status is never logged";
}

TEST_F(AgentRequests, ExecRunsWithStdinAndExitCode) {
    play_page([](const PendingApproval& p) {
        EXPECT_EQ(p.question, "Run in web-1?");
        // An hour's grant, so the second exec on the same context runs without another question.
        return ApprovalAnswer::AllowHour;
    });
    auto echoed = cli({"kube", "exec", "web-1", "--", "echo", "hello"});
    EXPECT_TRUE(echoed.status.success()) << echoed.err;
    EXPECT_EQ(echoed.out, "hello\n");
    auto failed = cli({"kube", "exec", "web-1", "--", "sh", "-c", "exit 3"});
    // This 3 is the command's own exit code handed through, not the 3 that marks a refusal.
    EXPECT_EQ(failed.status.code, 3) << failed.err;
}

// A code the system keeps only 8 bits of never ends the console with success:
// 256, 512 and -255 (0, 0 and 1 as the system would read them) end it with
// 255, while --json still gives the command's own number.
TEST_F(AgentRequests, ExitCodesTheSystemCannotCarryAreNeverSuccess) {
    play_page([](const PendingApproval&) { return ApprovalAnswer::AllowHour; });
    const struct {
        const char* code;
        int exit;
    } cases[] = {{"256", 255}, {"512", 255}, {"-255", 255}, {"2147483647", 255}, {"255", 255}, {"7", 7}, {"1", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The scripted status is what the server reports at the end of both runs below, while
        // `echo` still writes its output.
        api_.script_exec_status("shop", "web-1",
                                std::string(R"({"status":"Failure","reason":"NonZeroExitCode","details":{"causes":[)") +
                                    R"({"reason":"ExitCode","message":")" + c.code + R"("}]}})");
        const auto run = cli({"kube", "exec", "web-1", "--", "echo", "out"});
        EXPECT_EQ(run.status.code, c.exit) << run.err;
        EXPECT_EQ(run.out, "out\n");
        const auto json = cli({"kube", "exec", "web-1", "--json", "--", "echo", "out"});
        EXPECT_EQ(json.status.code, c.exit) << json.err;
        // A missing member would give the default 0, which isn't among the cases, so it can't pass
        // unnoticed.
        EXPECT_EQ(nlohmann::json::parse(json.out).value("exit_code", 0), std::stoi(c.code)) << json.out;
    }
}

// Names that would aim a request at a whole collection or at another path
// ("" names the collection, "." and ".." the same or the upper path) are
// refused from the request alone, as names and as namespaces, whatever the
// command: no discovery goes out and the owner, who must approve reads and
// writes alike here, is never asked; the objects stay.
TEST_F(AgentRequests, EmptyAndDotNamesNeverReachTheServer) {
    set_policy([&](agent::Policy& p) { p.contexts[context_] = agent::KubeAccess{AccessMode::Ask, AccessMode::Ask}; });
    play_page([](const PendingApproval&) { return ApprovalAnswer::AllowOnce; });
    const std::string empty = "resource name may not be empty";
    // Each error is the text that must end the console's message line. Where both the name and the
    // namespace are wrong, as in `get pod .. -n .`, the namespace is the one reported.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"kube", "delete", "pod", ""}, empty},
        {{"kube", "delete", "pod", ".."}, R"(invalid resource name "..": may not be '..')"},
        {{"kube", "delete", "pod", "web-1", "-n", "."}, R"(invalid namespace ".": may not be '.')"},
        {{"kube", "delete", "namespace", ""}, empty},
        {{"kube", "get", "pod", ""}, empty},
        {{"kube", "get", "pod", "..", "-n", "."}, R"(invalid namespace ".": may not be '.')"},
        {{"kube", "get", "pods", "-n", ".."}, R"(invalid namespace "..": may not be '..')"},
        {{"kube", "describe", "pod", "."}, R"(invalid resource name ".": may not be '.')"},
        {{"kube", "events", "-n", "."}, R"(invalid namespace ".": may not be '.')"},
        {{"kube", "logs", ".."}, R"(invalid resource name "..": may not be '..')"},
        {{"kube", "exec", "", "--", "true"}, empty},
        {{"kube", "scale", "deploy", "..", "--replicas", "2"}, R"(invalid resource name "..": may not be '..')"},
        {{"kube", "restart", "deploy", "."}, R"(invalid resource name ".": may not be '.')"},
    };
    for (const auto& c : cases) {
        // The brackets make an empty argument visible in the trace, as [kube][delete][pod][].
        std::string line;
        for (const auto& a : c.args) line += "[" + a + "]";
        SCOPED_TRACE(line);
        // Cleared for each case, so a request found afterwards was sent by that case.
        api_.clear_log();
        const auto run = cli(c.args);
        // Code 1, not 3: the request itself is wrong and counts as failed, and nobody refused it.
        EXPECT_EQ(run.status.code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.error + "\n"), std::string::npos) << run.err;
        // A loop instead of a check for emptiness, so each request that got out is reported with
        // its method and path.
        for (const auto& r : api_.requests()) ADD_FAILURE() << r.method << " " << r.target;
        EXPECT_TRUE(api_.exec_sessions().empty());
    }
    EXPECT_TRUE(asked().empty()) << testing::PrintToString(asked());
    const auto log = agent::read_activity_log(dir, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].detail, "kube restart deploy . -n shop");
    EXPECT_EQ(log[0].verdict, agent::Verdict::Failed);
    EXPECT_TRUE(api_.object("v1", "Pod", "shop", "web-1"));
    EXPECT_TRUE(api_.object("v1", "Namespace", "", "shop"));
    // A namespace is no part of a cluster-scoped kind's path, nor of a list across all of them.
    const std::vector<std::vector<std::string>> sound_reads = {{"kube", "get", "pod", "web-1"},
                                                               {"kube", "get", "namespace", "shop", "-n", "."},
                                                               {"kube", "get", "pods", "-A", "-n", ".."}};
    for (const auto& sound : sound_reads) {
        const auto run = cli(sound);
        EXPECT_TRUE(run.status.success()) << sound[3] << ": " << run.err;
    }
    // AllowOnce covers a single request, so the three sound reads ask three times, and no other
    // run has asked at all.
    EXPECT_EQ(asked().size(), 3u);
}

// A finished pod is refused with kubectl's own reason before the owner is
// asked, and nothing runs.
TEST_F(AgentRequests, ExecIntoAFinishedPodIsRefusedAsKubectlRefusesIt) {
    // Adds to the cluster SetUp loaded: web-1 is still there, and the last check of this test runs
    // a command in it.
    api_.load(R"(
apiVersion: v1
kind: Pod
metadata: {name: report-done, namespace: shop}
spec: {containers: [{name: report, image: "report:1"}]}
status: {phase: Succeeded}
---
apiVersion: v1
kind: Pod
metadata: {name: cache-evicted, namespace: shop}
spec: {containers: [{name: cache, image: "cache:1"}]}
status: {phase: Failed, reason: Evicted}
)");
    play_page([](const PendingApproval&) { return ApprovalAnswer::AllowHour; });
    for (const auto& [pod, phase] : {std::pair{"report-done", "Succeeded"}, std::pair{"cache-evicted", "Failed"}}) {
        SCOPED_TRACE(pod);
        const std::string reason = std::string("cannot exec into a container in a completed pod; current phase is ") + phase;
        const auto got = cli({"kube", "exec", pod, "--", "echo", "hi"});
        EXPECT_EQ(got.status.code, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "kelmo: " + reason + "\n");
        // Only this comparison needs kubectl, so without one the rest of the test still runs. It
        // pins the wording to kubectl's own error.
        if (auto kubectl = kelmo::test::find_kubectl()) {
            auto theirs = kelmo::test::run_kubectl(*kubectl, kubeconfig_, base_.string(), {"exec", pod, "--", "echo", "hi"});
            EXPECT_NE(theirs.exit_code, 0);
            EXPECT_NE(theirs.err.find(reason), std::string::npos) << theirs.err;
        }
    }
    EXPECT_TRUE(api_.exec_sessions().empty()) << "nothing ran in a finished pod";
    EXPECT_TRUE(asked().empty()) << "nobody is asked about a run that can't happen";
    // A pod that doesn't exist ends with code 6, apart from the 1 of a finished pod, so an agent
    // can tell the two by the code.
    const auto missing = cli({"kube", "exec", "gone-1", "--", "echo", "hi"});
    EXPECT_EQ(missing.status.code, 6);
    EXPECT_TRUE(missing.err.ends_with("kelmo: pod \"gone-1\" not found in shop\n")) << missing.err;
    const auto running = cli({"kube", "exec", "web-1", "--", "echo", "hi"});
    EXPECT_EQ(running.out, "hi\n") << running.err;
}

// g++ and clang tell an AddressSanitizer build apart differently.
#if defined(__SANITIZE_ADDRESS__)
#define KELMO_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Asked in a nested #if, because a preprocessor without __has_feature can't parse the call even
// behind a defined() in the same condition.
#define KELMO_TEST_UNDER_ASAN 1
#endif
#endif

// The console's standard input through the app and the cluster's real `cat`
// and back, byte for byte: input and output move at once, and an input too
// large for the request line follows after "ready".
TEST_F(AgentRequests, ExecStandardInputComesBackWhole) {
    play_page([](const PendingApproval&) { return ApprovalAnswer::AllowHour; });
#if defined(KELMO_TEST_UNDER_ASAN)
    // Still beyond the request line once encoded (35 MB of escaped text), at what a sanitizer
    // build moves well within the console's limit on a busy machine.
    constexpr std::size_t kBig = 16u << 20;
#else
    // 67,108,864 bytes, twice the 33,554,432 a request line may have even before encoding, so this
    // input can't travel in the line.
    constexpr std::size_t kBig = 64u << 20;
#endif
    std::string big(kBig, '\0');
    // A fixed start value gives the same bytes in every run. It must not be 0, as shifting and
    // xoring 0 gives 0 forever.
    std::uint64_t x = 88172645463325252ull;
    for (auto& c : big) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // The top byte without its highest bit gives 0 to 127, each a whole UTF-8 character by
        // itself, with zero bytes and line feeds among them.
        c = static_cast<char>((x >> 56) & 0x7f);  // text: the console reads its input as UTF-8
    }
    // Three sizes: one that must follow the request, one of 4 bytes that starts with a zero byte
    // and ends in a two-byte character, and an empty one. The length is given for the second
    // because the literal would otherwise end at its zero byte.
    for (const std::string& input : {big, std::string("\0h\xc3\xa9", 4), std::string()}) {
        SCOPED_TRACE(std::to_string(input.size()) + " bytes");
        auto got = cli({"kube", "exec", "-i", "web-1", "--", "cat"}, input);
        EXPECT_TRUE(got.status.success()) << got.err;
        // EXPECT_TRUE on the comparison, not EXPECT_EQ, so a failure prints two sizes and not
        // megabytes of text.
        EXPECT_TRUE(got.out == input) << got.out.size() << " bytes came back";
    }
    // The byte 0xFF never occurs in UTF-8, so the console stops while reading its input.
    auto binary = cli({"kube", "exec", "-i", "web-1", "--", "cat"}, "\xff");
    EXPECT_EQ(binary.status.code, 1);
    EXPECT_EQ(binary.err, "kelmo: reading stdin: stream did not contain valid UTF-8\n");
    const auto sessions = api_.exec_sessions();
    // Four runs but three sessions: the input that wasn't UTF-8 never got as far as the pod.
    ASSERT_EQ(sessions.size(), 3u);
    // The command runs behind `head -c` with the exact number of bytes, so `cat` meets the end of
    // its input after them without relying on the connection being closed. An empty input becomes
    // `head -c 0`.
    EXPECT_EQ(sessions[0].command[2], "head -c " + std::to_string(kBig) + " | \"$@\"");
    EXPECT_EQ(sessions[2].command[2], "head -c 0 | \"$@\"");
    const auto log = agent::read_activity_log(dir, 3);
    ASSERT_EQ(log.size(), 3u);
    // The oldest of the newest three is the big input, so the run with the bad byte has left no
    // entry in the log.
    EXPECT_EQ(log[2].detail, "cat\nstdin: " + std::to_string(kBig) + " bytes");
    EXPECT_EQ(log[2].outcome, "exit 0");
}

// A console that writes only the members every request has (no "stdin_size")
// is served in full: a listing's data comes with its text,
// standard input in the request line reaches the command.
TEST_F(AgentRequests, AConsoleThatSendsOnlyThePlainMembersIsServedInFull) {
    if (!kelmo::test::find_kubectl()) GTEST_SKIP() << "no kubectl";
    play_page([](const PendingApproval&) { return ApprovalAnswer::AllowHour; });
    // Speaks the protocol over the socket without the console. `op` is pasted in after the "op"
    // key, so it starts with the quoted command name, may carry more members and leaves out the
    // closing brace.
    const auto exchange = [&](const std::string& op) {
        std::vector<nlohmann::json> frames;
        auto fd = platform::connect_agent_socket(agent::agent_pipe_name(dir));
        EXPECT_TRUE(fd.ok());
        if (!fd) return frames;
        const std::string line = R"({"v":1,"caller":{"id":"codex","name":"Codex","pid":1},"op":)" + op + "}\n";
        EXPECT_TRUE(platform::write_all(fd->get(), line));
        agent::LineReader reader(fd->get(), agent::kMaxLineBytes);
        std::string frame;
        while (reader.read_line(frame) == agent::LineReader::Status::Line) {
            frames.push_back(nlohmann::json::parse(frame));
            // Stops at the last frame of a request, "exit" or "error". A connection that closes
            // earlier ends the loop as well, and the caller then misses its closing frame.
            if (frames.back()["t"] == "exit" || frames.back()["t"] == "error") break;
        }
        return frames;
    };
    const auto got = exchange(R"("kube_get","kind":"pods","all_namespaces":false,"output":"table","show_secrets":false)");
    // Text and data share one result frame, so with the exit frame the exchange has exactly two.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["t"], "result");
    EXPECT_EQ(got[0]["text"], kubectl({"get", "pods"}));
    ASSERT_EQ(got[0]["data"]["items"].size(), 1u) << got[0].dump();
    EXPECT_EQ(got[0]["data"]["items"][0]["spec"]["containers"][0]["image"], "nginx:1.27") << "the whole object";
    EXPECT_EQ(got[1], nlohmann::json::parse(R"({"t":"exit","code":0})"));

    // Nine bytes of text with its line feed, then 0x00 and 0xFF: 11 in all. Carried as base64, the
    // input doesn't have to be UTF-8, unlike what the console reads.
    const std::string input = std::string("line one\n\0\xff", 11);
    const auto ran = exchange(R"("kube_exec","pod":"web-1","command":["cat"],"stdin_b64":")" + core::base64_encode(input) +
                              "\"");
    ASSERT_FALSE(ran.empty());
    // Output may be split over several frames, so the pieces are decoded and joined before the
    // comparison.
    std::string out;
    for (const auto& f : ran)
        if (f["t"] == "out") {
            auto bytes = core::base64_decode(f["b64"].get<std::string>());
            ASSERT_TRUE(bytes);
            out.append(bytes->begin(), bytes->end());
        }
    EXPECT_TRUE(out == input) << out.size() << " bytes came back";
    EXPECT_EQ(ran.back(), nlohmann::json::parse(R"({"t":"exit","code":0})"));
    // The size is derived from the decoded input, 11 bytes, although the request never states it.
    EXPECT_EQ(api_.exec_sessions().back().command[2], "head -c 11 | \"$@\"");
}

// A long log waits for room behind a reader that stops reading, and the
// request of a reader that leaves meanwhile still ends as a success: nobody
// is left to see the rest.
TEST_F(AgentRequests, LogsWaitForTheReaderAndEndWhenItLeaves) {
    play_page([](const PendingApproval&) { return ApprovalAnswer::AllowHour; });
    // 32 MiB, far more than the frame room and the socket's buffers hold, so the sender is still
    // waiting when the reader leaves.
    std::string log;
    while (log.size() < (32u << 20)) log += "a log line that is long enough to add up to many pieces soon\n";
    api_.append_log("shop", "web-1", "web", log);
    {
        auto fd = platform::connect_agent_socket(agent::agent_pipe_name(dir));
        ASSERT_TRUE(fd.ok());
        const std::string line = R"({"v":1,"caller":{"id":"codex","name":"Codex","pid":1},"op":"kube_logs","context":")" +
                                 context_ + R"(","pod":"web-1"})" "\n";
        ASSERT_TRUE(platform::write_all(fd->get(), line));
        agent::LineReader reader(fd->get(), agent::kMaxLineBytes);
        std::string frame;
        bool out = false;
        // Output need not be the first frame, so up to five are read until one of type "out"
        // comes.
        for (int i = 0; i < 5 && !out; ++i) {
            ASSERT_EQ(reader.read_line(frame), agent::LineReader::Status::Line);
            out = frame.find("\"t\":\"out\"") != std::string::npos;
        }
        // A frame of output may be very long, so the message shows only its first 200 characters.
        EXPECT_TRUE(out) << frame.substr(0, 200);
    }  // gone with most of the log unread
    std::vector<agent::Entry> entries;
    // With the client gone, the activity log is the one place left that tells how the request
    // ended.
    wait_until([&] {
        entries = agent::read_activity_log(dir, 5);
        return !entries.empty();
    });
    ASSERT_EQ(entries.size(), 1u) << "the request did not end within 30 s";
    // A log cut short by its reader counts as done, while a command left behind counts as
    // "cancelled" in the next test.
    EXPECT_EQ(entries[0].outcome, "exit 0");
    EXPECT_EQ(entries[0].verdict, agent::Verdict::Allowed);
}

// An agent that leaves while its command runs takes the command with it: the
// session ends at the cluster, and the request ends "cancelled".
TEST_F(AgentRequests, AnAgentLeavingDuringAnExecEndsTheSession) {
    play_page([](const PendingApproval&) { return ApprovalAnswer::AllowHour; });
    {
        auto fd = platform::connect_agent_socket(agent::agent_pipe_name(dir));
        ASSERT_TRUE(fd.ok());
        // `exec` replaces the shell with sleep, so one process is left to end. Its 600 s are far
        // beyond the 30 s of the wait, so a session that ends in time was ended from outside.
        const std::string line = R"({"v":1,"caller":{"id":"codex","name":"Codex","pid":1},"op":"kube_exec","pod":"web-1",)"
                                 R"("command":["sh","-c","echo started; exec sleep 600"]})" "\n";
        ASSERT_TRUE(platform::write_all(fd->get(), line));
        agent::LineReader reader(fd->get(), agent::kMaxLineBytes);
        std::string frame;
        bool out = false;
        for (int i = 0; i < 5 && !out; ++i) {
            ASSERT_EQ(reader.read_line(frame), agent::LineReader::Status::Line);
            out = frame.find("\"t\":\"out\"") != std::string::npos;
        }
        // The output shows that the command has started; leaving earlier would test a request that
        // never ran.
        ASSERT_TRUE(out) << frame;
        // A session is listed only after it has ended, so the list is empty here and the wait
        // below is for its first entry.
        EXPECT_TRUE(api_.exec_sessions().empty()) << "the command is still running";
    }  // the agent's side closes
    wait_until([&] { return !api_.exec_sessions().empty(); });
    const auto sessions = api_.exec_sessions();
    ASSERT_EQ(sessions.size(), 1u) << "the session did not end within 30 s";
    EXPECT_EQ(sessions[0].command, (std::vector<std::string>{"sh", "-c", "echo started; exec sleep 600"}));
    // sleep would give 0 if it ran to its end, so another code shows that it was cut off.
    EXPECT_NE(sessions[0].exit_code, 0) << "the command was ended, not finished";
    std::vector<agent::Entry> entries;
    wait_until([&] {
        entries = agent::read_activity_log(dir, 5);
        return !entries.empty();
    });
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, "cancelled");
}

TEST(AgentListings, HostsSortByNameAndShowTheirAccess) {
    // Makes a vault entry with a random id. The id matters, as the policy, the jump host and the
    // group all refer to an item by it.
    const auto host = [](std::string label, std::string address, std::uint16_t port, std::optional<vault::Uuid> jump = {}) {
        vault::Host h;
        h.label = std::move(label);
        h.address = std::move(address);
        h.port = port;
        h.username = "deploy";
        h.jump_host = jump;
        vault::LocalItem item;
        item.item = std::move(h);
        return std::make_pair(vault::Uuid::random(), std::move(item));
    };
    // The first three cover a port left at 0, a port other than 22 and a label that is only a
    // blank.
    std::vector<std::pair<vault::Uuid, vault::LocalItem>> items{host("b", "10.0.0.2", 0), host("A", "10.0.0.1", 2222),
                                                                 host(" ", "10.0.0.3", 22)};
    // Its jump host is the entry labelled "A", given by id.
    items.push_back(host("a", "10.0.0.4", 22, items[1].first));
    // A host without a user of its own logs in as its group's user.
    vault::HostGroup group;
    group.name = "ops team";
    group.username = "ops";
    vault::LocalItem group_item;
    group_item.kind = vault::ItemKind::Group;
    group_item.item = group;
    const vault::Uuid group_id = vault::Uuid::random();
    items.emplace_back(group_id, group_item);
    auto grouped = host("c", "10.0.0.5", 22);
    // Both halves are needed: the user of its own is emptied and the group set, so the name "ops"
    // can only come from the group.
    std::get<vault::Host>(grouped.second.item).username.clear();
    std::get<vault::Host>(grouped.second.item).group = group_id;
    items.push_back(grouped);
    agent::Policy policy;
    // Only "b" gets a setting; the other hosts show the default, "ask".
    policy.hosts[items[0].first.text()] = AccessMode::Allow;
    const auto reply = hosts_reply(policy, items);
    EXPECT_EQ(*reply.text, kube::render_text_table({"NAME", "TARGET", "JUMP", "ACCESS"},
                                                   {{"10.0.0.3", "deploy@10.0.0.3", "", "ask"},
                                                    {"A", "deploy@10.0.0.1:2222", "", "ask"},
                                                    {"a", "deploy@10.0.0.4", "via 10.0.0.1", "ask"},
                                                    {"b", "deploy@10.0.0.2", "", "allow"},
                                                    {"c", "ops@10.0.0.5", "", "ask"}}));
    EXPECT_EQ(reply.data[4]["user"], "ops");
    // This is "b", entered with port 0; the data gives the port that is really meant, 22.
    EXPECT_EQ(reply.data[3]["port"], 22);
    EXPECT_EQ(reply.data[2]["jump"], "10.0.0.1");
    // The data marks a missing jump host with null, where the table leaves the cell empty.
    EXPECT_TRUE(reply.data[0]["jump"].is_null());
    EXPECT_EQ(*hosts_reply(policy, {}).text, "No hosts in the vault yet.\n");
    EXPECT_EQ(*contexts_reply(policy, {}).text, "No contexts in the kubeconfig.\n");
}

TEST(AgentCardTexts, WordsAreShellQuotedAndStdinIsSummarised) {
    EXPECT_EQ(core::shell_word("ls"), "ls");
    EXPECT_EQ(core::shell_word("a b"), "'a b'");
    EXPECT_EQ(core::shell_word("it's"), "'it'\\''s'");
    EXPECT_EQ(core::shell_word(""), "''");
    // The size counts both line feeds (3 + 1 + 3 + 1 = 8), but the last one is dropped from the
    // text shown.
    EXPECT_EQ(stdin_summary("one\ntwo\n"), "stdin: 8 bytes\none\ntwo");
    // Bytes that aren't text are given by their size alone.
    EXPECT_EQ(stdin_summary(std::string("\xff\x00", 2)), "stdin: 2 bytes");
    std::string many;
    for (int i = 0; i < 20; ++i) many += "line\n";
    // Twenty lines of 5 bytes make 100. The size covers the whole input, while only the first ten
    // lines are shown.
    EXPECT_EQ(stdin_summary(many), "stdin: 100 bytes\nline\nline\nline\nline\nline\nline\nline\nline\nline\nline");
    EXPECT_EQ(kube_target_label("prod", "web", true, true), "prod");
    EXPECT_EQ(kube_target_label("prod", "web", false, false), "prod \xC2\xB7 web");
}

}  // namespace
}  // namespace kelmo::app::test
