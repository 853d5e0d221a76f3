// The inspector's node shell from the debug-node dialog against the test API
// server: the setup's lines in the terminal, the shell in the pod's "shell"
// container, the pod deleted when the session stops or arrives too late, a
// setup failure in red, the quit's deletion; and attaching to a container.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "action_engine_fixture.h"
#include "app/main/popouts.h"
#include "app/main/window_mode.h"
#include "app/views/ka/engine/terminal_notices.h"
#include "kube/actions/node_shell.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// One status step for the test server's pod script: phase Pending, with the container "shell"
// waiting for `reason`. The container name is the one the exec request asks for at the end of its
// target.
Json waiting(const char* reason) {
    return Json{{"phase", "Pending"},
                {"containerStatuses", Json::array({Json{{"name", "shell"}, {"state", {{"waiting", {{"reason", reason}}}}}}})}};
}
// Carries the phase alone, with no containerStatuses: tests that script nothing else still reach
// Connected.
const Json kRunning = Json{{"phase", "Running"}};

// Drives the dialog, the terminal and the test server together. A test scripts the pod's statuses
// first, then calls open_nodes() and confirm_node_shell(), and reads the outcome from the
// workspace's state, the terminal's rows and the server's request log.
class NodeShellSession : public ActionEngineTest {
protected:
    gui::TestWindow open_nodes() {
        auto w = open();
        act([&](Workspace& x, WorkspaceCx& cx) {
            // A short poll keeps long scripts quick: thirty waiting statuses at 5 ms come to some
            // 150 ms.
            x.action_dialogs.node_shell_timing.poll = 5ms;
            kube::ClusterSnapshot s;
            s.summary.context = context_;
            s.lists[ResourceKind::Nodes].push_back(row(ResourceKind::Nodes, "node-a", std::nullopt));
            kube::ResourceRow pod = row(ResourceKind::Pods, "web-1", "shop");
            kube::ContainerInfo c;
            c.name = "app";
            pod.containers.push_back(c);
            pod.object = Json::parse(R"({"spec":{"containers":[{"name":"app"}]}})");
            s.lists[ResourceKind::Pods].push_back(pod);
            // The snapshot is in place before set_view, so the Nodes view opens on a list that
            // already holds node-a.
            x.snapshot = std::move(s);
            ++x.snapshot_counter;
            x.loading = false;
            x.set_view(cx, ResourceKind::Nodes);
        });
        return w;
    }
    void confirm_node_shell(gui::TestWindow& w) { submit(w, dialog::DebugNode{"node-a", "node-a"}); }
    // The pod web-1 on the server, started without stdin.
    void load_web_1() {
        // Namespace, name and container match the row open_nodes() puts in the snapshot.
        // attach_to_web_1() takes the pod from that row, while the server knows only what is
        // loaded here, so this call comes before the attach.
        api_.load(R"(apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop}
spec: {containers: [{name: app, image: "nginx:1.27"}]}
)");
    }
    // The Attach row action on web-1, from the Pods view.
    void attach_to_web_1(gui::TestWindow& w) {
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.set_view(cx, ResourceKind::Pods);
            // A copy of the row, so it stays valid whatever run_operation does to the workspace's
            // snapshot. front() needs a pod in the list, which open_nodes() provides.
            const kube::ResourceRow pod = x.snapshot.rows(ResourceKind::Pods).front();
            x.action_dialogs.engine->run_operation(x, w.window(), cx, RowOperation::Attach, pod);
        });
    }
    // Joins the terminal's rows with a newline after each, so a line the terminal wrapped is split
    // in the result. A search for a long line has to drop the newlines first or look for a short
    // part of it.
    std::string screen() {
        std::string out;
        const auto& vt = read().inspector_terminal.read().model().vt();
        for (std::uint16_t r = 0; r < read().inspector_terminal.read().model().rows(); ++r) out += vt.row_text(r) + "\n";
        return out;
    }
    // The pod's full name is not known beforehand, so it is read from the body of the first create
    // request; empty until that request is logged. Only the first counts, so a test that makes
    // several pods must clear the log between them.
    std::string shell_pod() {
        auto posts = api_.requests_to("POST", "/api/v1/namespaces/default/pods");
        return posts.empty() ? "" : Json::parse(posts.front().body)["metadata"]["name"].get<std::string>();
    }
    // True once the server has logged a DELETE for the pod, which does not yet say the object is
    // gone. The empty name gives false, so a pod that was never created cannot pass as deleted.
    bool deleted(const std::string& pod) {
        return !pod.empty() && !api_.requests_to("DELETE", "/api/v1/namespaces/default/pods/" + pod).empty();
    }
    bool until(const std::function<bool()>& done) { return drain_until(*t, done); }
    ExecStatus status() { return read().inspector.exec_status; }
};

TEST_F(NodeShellSession, TheDialogOpensAShellOnTheNodeAndItsEndDeletesThePod) {
    // The script is keyed by the name's prefix, as the rest is known only after the create
    // request. The same reason comes twice on purpose: the terminal must print it once.
    api_.script_pod_status("default", "kelmo-shell-node-a-", {waiting("ContainerCreating"), waiting("ContainerCreating"), kRunning});
    auto w = open_nodes();
    confirm_node_shell(w);
    EXPECT_EQ(read().inspector.node_shell_target, "node-a");
    EXPECT_EQ(read().selected_key, "node-a");
    EXPECT_EQ(read().inspector_tab, kTabExec);
    EXPECT_EQ(status(), ExecStatus::Connecting);
    ASSERT_TRUE(until([&] { return status() == ExecStatus::Connected; })) << screen();
    const std::string pod = shell_pod();
    const std::string text = screen();
    EXPECT_NE(text.find("Starting a debug pod on node-a\u2026"), std::string::npos) << text;
    // The terminal wraps the longer line: read the rows as one text.
    std::string flat = text;
    std::erase(flat, '\n');
    EXPECT_NE(flat.find("Created pod default/" + pod + ", waiting for it to start\u2026ContainerCreating"), std::string::npos)
        << text;
    // Finds the first mention that ends in "…", then searches from one character further on
    // without the "…", so a second mention in either form fails the test.
    const auto creating = text.find("ContainerCreating\u2026");
    ASSERT_NE(creating, std::string::npos) << text;
    EXPECT_EQ(text.find("ContainerCreating", creating + 1), std::string::npos) << "one line per new reason";
    // Holds the open shell's pod while the session runs and is empty again after its end, checked
    // below.
    ASSERT_TRUE(read().action_dialogs.exec_node_shell->has_value());
    EXPECT_EQ(**read().action_dialogs.exec_node_shell, (NodeShellPodRef{context_, "default", pod, false}));

    act([](Workspace& x, WorkspaceCx& cx) {
        x.on_inspector_terminal_event(cx, ui::terminal::TerminalEvent::input("echo on-the-node\n"));
    });
    // The typed text has to travel through the exec session and come back before it shows on the
    // screen.
    ASSERT_TRUE(until([&] { return screen().find("on-the-node") != std::string::npos; })) << screen();
    act([](Workspace& x, WorkspaceCx& cx) {
        x.on_inspector_terminal_event(cx, ui::terminal::TerminalEvent::input("exit\n"));
    });
    ASSERT_TRUE(until([&] { return status() == ExecStatus::Exited; })) << screen();
    // A wait of its own: the session may read Exited before the deletion has reached the server.
    ASSERT_TRUE(until([&] { return deleted(pod); }));
    EXPECT_FALSE(read().action_dialogs.exec_node_shell->has_value());
    auto del = api_.requests_to("DELETE", "/api/v1/namespaces/default/pods/" + pod);
    // Zero makes Kubernetes delete the pod at once, without the usual time to terminate.
    EXPECT_EQ(Json::parse(del.front().body)["gracePeriodSeconds"], 0);
    auto sessions = api_.exec_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].command, kube::node_shell_command());
    EXPECT_NE(sessions[0].target.find("/pods/" + pod + "/exec?"), std::string::npos);
    EXPECT_TRUE(sessions[0].target.ends_with("&container=shell")) << sessions[0].target;
}

TEST_F(NodeShellSession, APodThatArrivesAfterTheUserMovedOnIsDeleted) {
    // Thirty waiting steps keep the setup busy long enough to leave the Exec tab before the pod
    // runs.
    std::vector<Json> slow(30, waiting("ContainerCreating"));
    slow.push_back(kRunning);
    api_.script_pod_status("default", "kelmo-shell-node-a-", slow);
    auto w = open_nodes();
    confirm_node_shell(w);
    // Without this wait the tab could change before the create request, and there would be no pod
    // to delete.
    ASSERT_TRUE(until([&] { return !shell_pod().empty(); }));
    act([](Workspace& x, WorkspaceCx& cx) { x.select_inspector_tab(cx, kTabOverview); });
    EXPECT_EQ(status(), ExecStatus::Idle);
    const std::string before = screen();
    const std::string pod = shell_pod();
    ASSERT_TRUE(until([&] { return deleted(pod); }));
    // Give the relay a pass after the deletion: nothing more reaches the terminal.
    for (int i = 0; i < 5; ++i) {
        // Five passes: 1 s on the test's clock for timers, and 25 ms of real time for work on
        // other threads.
        t->advance(200ms);
        std::this_thread::sleep_for(5ms);
        t->run_until_parked();
    }
    EXPECT_EQ(screen(), before) << "late lines of a stopped setup are dropped";
    EXPECT_FALSE(read().action_dialogs.exec_node_shell->has_value());
    EXPECT_TRUE(api_.exec_sessions().empty()) << "no shell for a session that is gone";
}

TEST_F(NodeShellSession, ASetupFailureShowsInRedAndTakesItsPod) {
    api_.script_pod_status("default", "kelmo-shell-node-a-", {waiting("ErrImagePull")});
    auto w = open_nodes();
    confirm_node_shell(w);
    ASSERT_TRUE(until([&] { return status() == ExecStatus::Disconnected; }));
    EXPECT_EQ(read().inspector.exec_message, "couldn't pull busybox:1.37 (ErrImagePull)");
    EXPECT_NE(screen().find("[couldn't pull busybox:1.37 (ErrImagePull)]"), std::string::npos) << screen();
    // No wait here: the deletion must already be logged when the status turns Disconnected.
    EXPECT_TRUE(deleted(shell_pod()));
}

TEST_F(NodeShellSession, QuitDeletesTheOpenShellsPod) {
    api_.script_pod_status("default", "kelmo-shell-node-a-", {kRunning});
    auto w = open_nodes();
    confirm_node_shell(w);
    ASSERT_TRUE(until([&] { return status() == ExecStatus::Connected; }));
    const std::string pod = shell_pod();
    t->app().quit();
    // Checked without running the app any further, so quit() itself has to hold until the request
    // is through.
    EXPECT_TRUE(deleted(pod)) << "the quit waits for the deletion";
    EXPECT_FALSE(api_.object("v1", "Pod", "default", pod));
}

// Quitting while the pod is still being waited for takes it too: its start
// would only drop it, leaving a privileged pod on the node for a day.
TEST_F(NodeShellSession, QuitWhileThePodIsStartingDeletesItToo) {
    // The only status is a waiting one, so the session stays at Connecting until the quit.
    api_.script_pod_status("default", "kelmo-shell-node-a-", {waiting("ContainerCreating")});
    auto w = open_nodes();
    confirm_node_shell(w);
    ASSERT_TRUE(until([&] { return screen().find("ContainerCreating") != std::string::npos; })) << screen();
    EXPECT_EQ(status(), ExecStatus::Connecting);
    const std::string pod = shell_pod();
    ASSERT_FALSE(pod.empty());
    EXPECT_FALSE(deleted(pod));
    t->app().quit();
    EXPECT_TRUE(deleted(pod)) << "the quit waits for the deletion";
    EXPECT_FALSE(api_.object("v1", "Pod", "default", pod));
}

// Closing the window with its × is the usual quit: the window's state is
// gone before the quit runs, yet its node-shell pod goes, open or starting.
// With another window left (a popout) the program goes on and deletes it in
// the background.
TEST_F(NodeShellSession, ClosingTheWindowDeletesItsShellsPod) {
    struct Case {
        const char* what;
        bool connected;
        bool popout_stays;
    };
    for (const Case c : {Case{"open, last window", true, false}, Case{"starting, last window", false, false},
                         Case{"open, a popout stays", true, true}, Case{"starting, a popout stays", false, true}}) {
        SCOPED_TRACE(c.what);
        // shell_pod() reads the first create request in the log, which would otherwise be the
        // previous case's.
        api_.clear_log();
        api_.script_pod_status("default", "kelmo-shell-node-a-", {c.connected ? kRunning : waiting("ContainerCreating")});
        auto w = open_nodes();
        t->app().set_global(PopoutWindows{});
        // Registered before the window closes, and kept in a variable so that it lasts through the
        // case.
        auto closed = t->app().on_window_closed(handle_window_closed);
        confirm_node_shell(w);
        if (c.connected) ASSERT_TRUE(until([&] { return status() == ExecStatus::Connected; })) << screen();
        else ASSERT_TRUE(until([&] { return screen().find("ContainerCreating") != std::string::npos; })) << screen();
        if (c.popout_stays) {
            const kube::ResourceRow pod = read().snapshot.rows(ResourceKind::Pods).front();
            act([&pod](Workspace& x, WorkspaceCx& cx) { x.open_popout(cx, pod, kTabOverview); });
        }
        const std::string pod = shell_pod();
        ASSERT_FALSE(pod.empty());
        // Held any longer, the test's own handle would keep the workspace alive past its window.
        // After this the case looks only at the app and the server.
        ws = {};  // the window's own view holds the workspace from here
        ASSERT_TRUE(t->app().close_window(w.id()));
        t->run_until_parked();
        EXPECT_EQ(t->app().quitting(), !c.popout_stays);
        if (c.popout_stays) {
            ASSERT_TRUE(drain_until(*t, [&] { return deleted(pod); }));
        } else {
            EXPECT_TRUE(deleted(pod)) << "the quit waits for the deletion";
        }
        EXPECT_FALSE(api_.object("v1", "Pod", "default", pod));
    }
}

// Three seconds in all, not for each pod: the open shell's and a stale
// start's go side by side.
TEST_F(NodeShellSession, QuitGivesAnUnreachableClusterThreeSeconds) {
    api_.script_pod_status("default", "kelmo-shell-node-a-", {kRunning});
    // Every pod deletion takes 20 s, far beyond the three seconds the quit allows.
    api_.delay("DELETE", "/api/v1/namespaces/default/pods/*", 20s);
    auto w = open_nodes();
    confirm_node_shell(w);
    ASSERT_TRUE(until([&] { return status() == ExecStatus::Connected; }));
    act([&](Workspace& x, WorkspaceCx&) {
        // Gives the quit a second pod to delete beside the open shell's.
        ASSERT_TRUE(x.action_dialogs.node_shell_starts->created(999, NodeShellPodRef{context_, "default", "kelmo-shell-stale", false}));
    });
    const std::string pod = shell_pod();
    testing::internal::CaptureStderr();
    const auto t0 = std::chrono::steady_clock::now();
    t->app().quit();
    const auto took = std::chrono::steady_clock::now() - t0;
    const std::string said = testing::internal::GetCapturedStderr();
    // The lower bound shows the quit used its whole limit, with 100 ms of slack; the upper one
    // stays under 2 × 3 s, the time two deletions in turn would need.
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 5500ms) << "one after the other would take six";
    for (const std::string& name : {pod, std::string("kelmo-shell-stale")})
        EXPECT_NE(said.find("Couldn't delete node shell pod default/" + name + ": timed out"), std::string::npos) << said;
}

TEST_F(NodeShellSession, AttachToAContainerStartedWithoutStdin) {
    load_web_1();
    auto w = open_nodes();
    attach_to_web_1(w);
    EXPECT_EQ(read().inspector.attach_target, "web-1");
    EXPECT_EQ(read().inspector_tab, kTabExec);
    ASSERT_TRUE(until([&] { return screen().find("[Attached read-only") != std::string::npos; })) << screen();
    // Found in one piece, so the whole notice stands on one row.
    EXPECT_NE(screen().find("[Attached read-only: the container wasn't started with stdin]"), std::string::npos);
}

// With the Exec tab already open (an attach on a pod), the dialog's node
// shell moves the selection to the node, which starts the tab's session:
// that one session is the shell, one debug pod.
TEST_F(NodeShellSession, FromAnOpenTerminalTabTheDialogMakesOnePod) {
    load_web_1();
    api_.script_pod_status("default", "kelmo-shell-node-a-", {kRunning});
    auto w = open_nodes();
    attach_to_web_1(w);
    ASSERT_TRUE(until([&] { return screen().find("[Attached read-only") != std::string::npos; })) << screen();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Nodes); });
    confirm_node_shell(w);
    ASSERT_TRUE(until([&] { return status() == ExecStatus::Connected; })) << screen();
    for (int i = 0; i < 20; ++i) {  // a second session's pod would be asked for by now
        std::this_thread::sleep_for(10ms);
        t->run_until_parked();
    }
    // The count covers the whole test: the attach creates no pod, and the selection's move to the
    // node adds none beside the dialog's.
    EXPECT_EQ(api_.requests_to("POST", "/api/v1/namespaces/default/pods").size(), 1u);
}

TEST(TerminalNotices, LinesInNoticeGrey) {
    // The colour is set before the text and reset after it, so it does not run on into the shell's
    // output. The line ends in "\r\n" because a terminal's line feed alone does not return to the
    // first column. Empty text still gives a line.
    EXPECT_EQ(terminal_notice_line(""), "\x1b[38;2;142;142;148m\x1b[0m\r\n");
    // A newline inside the text passes through as it is, under the one colour; only the end gets
    // "\r\n".
    EXPECT_EQ(terminal_notice_line("a\nb"), "\x1b[38;2;142;142;148ma\nb\x1b[0m\r\n");
}

}  // namespace
}  // namespace kelmo::app::test
