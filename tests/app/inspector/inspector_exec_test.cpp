// The Exec tab on the demo cluster's shell: status words and dots, typing
// into the session, the closing line and Reconnect, Clear keeping the
// session, stale sessions, and the container chips.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "app/main/dock_overrides.h"
#include "app/views/inspector/terminal_laid_out.h"
#include "app/views/inspector/exec_tab.h"
#include "app/views/ka/engine/exec_sessions.h"
#include "app/views/usage/pod_usage_sampling.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_fixture.h"
#include "kube/exec_stream.h"
#include "support/kube_api_server.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

TEST(ExecChips, IndicatorFollowsTheChosenContainer) {
    std::vector<ExecChip> chips{{"a", 82}, {"b", 38}, {"c", 148}};
    EXPECT_EQ(selected_chip_index(chips, std::string("c")), 2u);
    EXPECT_EQ(selected_chip_index(chips, std::string("missing")), 0u);
    EXPECT_EQ(selected_chip_index(chips, std::nullopt), 0u);
    EXPECT_FLOAT_EQ(chip_indicator_left(chips, 2), 124);
    EXPECT_FLOAT_EQ(chip_indicator_left(chips, 0), 0);
}

// The test API server with pod shop/web-0, named by this test's kubeconfig.
struct Web0Cluster {
    kelmo::test::KubeApiServer api;
    std::optional<ScopedEnv> kubeconfig;
    ScopedEnv preset{"KELMO_EXEC_PRESET", "1"};  // only the demo cluster plays the transcript
    explicit Web0Cluster(const std::filesystem::path& dir, const std::vector<std::string>& containers = {"web"}) {
        std::string specs;
        for (const auto& name : containers) specs += (specs.empty() ? "" : ", ") + ("{name: " + name + ", image: shop/web:1}");
        api.load(R"(apiVersion: v1
kind: Pod
metadata: {name: web-0, namespace: shop, uid: uid-web-0}
spec: {containers: [)" + specs + R"(]}
)");
        // In this test's own folder, never a shared path another test process could rewrite.
        const auto config = dir.parent_path().parent_path() / "kubeconfig";
        kubeconfig.emplace("KUBECONFIG", api.write_kubeconfig(config.string()).c_str());
    }
};

class ExecTest : public WorkspaceTest {
protected:
    gui::TestWindow open_pod(gui::Size size = {1440, 900}) {
        contexts = {kube::demo_context(true)};
        auto w = open(size);
        act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Pods); });
        act([](Workspace& x, WorkspaceCx& cx) {
            for (const auto& r : x.snapshot.rows(ResourceKind::Pods))
                if (r.status == "Running" && r.containers.size() >= 2) {
                    x.select_resource(cx, r.id);
                    return;
                }
        });
        t->advance(milliseconds(400));
        // The pod's usage comes from a background thread; landing between a click's press and release it
        // would move the container buttons below it.
        EXPECT_TRUE(t->run_until([&] {
            const auto* usage = find_pod_usage_state(t->app(), ws.id());
            return usage && !usage->usage_in_flight && pod_usage_of(usage, read(), *read().selected_resource());
        }));
        t->run_until_parked();
        w.draw();
        return w;
    }
    // The test cluster's pod shop/web-0 selected, on the Exec tab.
    void show_exec_of_web0(const std::vector<std::string>& containers = {"web"}) {
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.snapshot = snapshot_with_pods("kelmo-test", {"web-0"});
            auto& pod = x.snapshot.lists[ResourceKind::Pods].front();
            pod.ns = "shop";
            for (const auto& name : containers) {
                pod.containers.push_back(kube::ContainerInfo{});
                pod.containers.back().name = name;
            }
            ++x.snapshot_counter;
            x.loading = false;
            x.set_view(cx, ResourceKind::Pods);
            x.select_resource(cx, pod.id);
            x.select_inspector_tab(cx, kTabExec);
        });
    }
    // The shell runs on the runtime; its output lands through the 16 ms poll.
    bool pump_until(const std::function<bool()>& done) {
        for (int i = 0; i < 400; ++i) {
            t->advance(milliseconds(20));
            if (done()) return true;
            std::this_thread::sleep_for(milliseconds(2));
        }
        return done();
    }
    std::string screen() {
        std::string out;
        const auto& vt = read().inspector_terminal.read().model().vt();
        for (std::uint16_t r = 0; r < read().inspector_terminal.read().model().rows(); ++r) out += vt.row_text(r) + "\n";
        return out;
    }
    void type(const std::string& bytes) {
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.on_inspector_terminal_event(cx, ui::terminal::TerminalEvent::input(bytes));
        });
    }
    ExecStatus status() { return read().inspector.exec_status; }
};

TEST_F(ExecTest, ShellConnectsAnswersAndEndsWithTheClosingLine) {
    auto w = open_pod();
    w.click("tab-exec");
    EXPECT_NE(status(), ExecStatus::Idle);
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; }));
    w.draw();
    EXPECT_TRUE(w.has_text("Connected"));
    const auto dot = w.find("exec-status-dot");
    ASSERT_TRUE(dot && dot->background);
    EXPECT_TRUE(w.find("exec-ctr-bar#10"));
    EXPECT_TRUE(w.find("exec-ctr-bar#11"));

    type("whoami\r");
    ASSERT_TRUE(pump_until([&] { return screen().find("\napp") != std::string::npos; })) << screen();

    const auto generation = read().inspector.exec_generation;
    w.click("tab-exec");
    EXPECT_EQ(read().inspector.exec_generation, generation) << "Exec chosen again only focuses";

    w.click("exec-clear-btn");
    EXPECT_EQ(screen().find("app"), std::string::npos);
    EXPECT_EQ(status(), ExecStatus::Connected) << "Clear keeps the session";

    type("exit\r");
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Exited; })) << screen();
    EXPECT_NE(screen().find("[Session ended"), std::string::npos) << screen();
    w.draw();
    EXPECT_TRUE(w.find("exec-reconnect-pill"));
    EXPECT_FALSE(read().inspector.exec_input);

    w.click("exec-reconnect-pill");
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; }));

    w.click("tab-overview");
    EXPECT_EQ(status(), ExecStatus::Idle);
    EXPECT_FALSE(read().inspector.exec_input);
}

TEST_F(ExecTest, GoingReadOnlyStopsTheSessionAndShowsOverview) {
    auto w = open_pod();
    w.click("tab-exec");
    ASSERT_NE(status(), ExecStatus::Idle);
    act([](Workspace& x, WorkspaceCx& cx) {
        x.action_dialogs.all_read_only = true;
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(status(), ExecStatus::Idle);
    EXPECT_EQ(read().inspector_tab, kTabOverview);
    EXPECT_FALSE(read().inspector.exec_input);
}

TEST_F(ExecTest, ARealClustersSessionStreamsToTheTerminalUntilItsEnd) {
    Web0Cluster cluster(dir);
    auto& api = cluster.api;
    contexts = {context_named("kelmo-test", true)};
    [[maybe_unused]] auto w = open();
    show_exec_of_web0();
    // The test server's scripted shell takes the shell start-up line as its
    // interactive shell: typed lines are answered, and exit ends it with the
    // clean end's grey line.
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; })) << screen();
    type("echo from-the-pod\n");
    ASSERT_TRUE(pump_until([&] { return screen().find("from-the-pod") != std::string::npos; })) << screen();
    type("exit\n");
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Exited; })) << screen();
    EXPECT_NE(screen().find("[Session ended"), std::string::npos) << screen();
    EXPECT_EQ(screen().find("cat config.yaml"), std::string::npos) << screen();
    // The server records the session as its handler ends, which can be after the client saw the end.
    for (int i = 0; i < 500 && api.exec_sessions().empty(); ++i) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(api.exec_sessions().size(), 1u);
    EXPECT_NE(api.exec_sessions()[0].target.find("web-0"), std::string::npos) << api.exec_sessions()[0].target;
}

// The start-up input given while the session waits for the terminal's first
// layout is kept, and reaches the shell once the session starts.
TEST_F(ExecTest, StartUpInputGivenBeforeTheSessionStartsReachesTheShell) {
    Web0Cluster cluster(dir);
    contexts = {context_named("kelmo-test", true)};
    [[maybe_unused]] auto w = open();
    show_exec_of_web0();
    ASSERT_TRUE(read().inspector.exec_start_pending);
    {
        ScopedEnv input("KELMO_EXEC_INPUT", "echo early-bird\\n");
        act([](Workspace& x, WorkspaceCx&) { apply_late_overrides(x); });
    }
    ASSERT_TRUE(pump_until([&] { return screen().find("early-bird") != std::string::npos; })) << screen();
    EXPECT_TRUE(read().inspector.exec_input_waiting.empty());
}

// A shell that prints far faster than the terminal parses waits at its
// stream: what the terminal holds unparsed stays within the stream's window
// (and one message it lets through), and every byte still lands, in order.
TEST_F(ExecTest, AFloodOfOutputWaitsAtTheStreamNotInTheTerminal) {
    Web0Cluster cluster(dir);
    contexts = {context_named("kelmo-test", true)};
    [[maybe_unused]] auto w = open();
    show_exec_of_web0();
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; })) << screen();
    constexpr std::uint64_t kFlood = 16u << 20;
    auto term = [&]() -> const ui::terminal::GhosttyTerminal& { return read().inspector_terminal.read(); };
    const std::uint64_t fed_before = term().fed_bytes();
    // The quotes keep the typed line from reading as its own output.
    type("head -c " + std::to_string(kFlood) + " /dev/zero\necho flood-'done'\n");
    std::size_t most_pending = 0;
    bool done = false;
    for (int i = 0; i < 20000 && !done; ++i) {
        t->advance(milliseconds(100));
        most_pending = std::max(most_pending, term().pending_bytes());
        done = term().pending_bytes() == 0 && screen().find("flood-done") != std::string::npos;
        // The stream gets the time to run ahead, as a cluster's would.
        std::this_thread::sleep_for(milliseconds(2));
    }
    ASSERT_TRUE(done) << screen();
    EXPECT_LE(most_pending, kube::kStreamInFlight + (64u << 10));
    const std::uint64_t fed = term().fed_bytes() - fed_before;
    EXPECT_GE(fed, kFlood + std::string_view("flood-done\n").size());
    EXPECT_LE(fed, kFlood + 64) << "nothing but the flood and the line after it";
}

// The shell's first size is the terminal's own, laid out in its pane, and
// not the 80x24 it has before its first frame.
TEST_F(ExecTest, TheFirstSizeTheShellGetsIsTheViews) {
    Web0Cluster cluster(dir);
    auto& api = cluster.api;
    contexts = {context_named("kelmo-test", true)};
    [[maybe_unused]] auto w = open();
    show_exec_of_web0();
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; })) << screen();
    const auto& model = read().inspector_terminal.read().model();
    const std::pair<int, int> view{model.cols(), model.rows()};
    ASSERT_NE(view, (std::pair<int, int>{80, 24})) << "the pane is not the default size";
    type("exit\n");
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Exited; })) << screen();
    for (int i = 0; i < 500 && api.exec_sessions().empty(); ++i) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(api.exec_sessions().size(), 1u);
    const auto resizes = api.exec_sessions()[0].resizes;
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(resizes.front(), view);
}

// On the demo cluster the Exec tab gets no shell where a cluster gives none:
// a container that waits to restart, a completed pod, a pending pod whose
// containers are still being made. It says why, in red, and shows no prompt.
TEST_F(ExecTest, TheDemoRefusesAShellInAContainerThatDoesNotRun) {
    contexts = {kube::demo_context(true)};
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Pods); });
    struct Case {
        const char* status;
        const char* ns;
        const char* why;
    } cases[] = {{"CrashLoopBackOff", "production", "unable to upgrade connection: container not found"},
                 {"Completed", "production", "cannot exec into a container in a completed pod"},
                 {"Pending", "staging", "unable to upgrade connection: container not found (\"preview\")"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        std::string id, name;
        for (const auto& r : read().snapshot.rows(ResourceKind::Pods))
            if (r.status == c.status) id = r.id, name = r.name;
        ASSERT_FALSE(id.empty());
        act([&](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, id); });
        t->advance(milliseconds(400));
        w.click("tab-exec");
        ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Disconnected; })) << screen();
        EXPECT_EQ(read().inspector.exec_message.rfind("exec failed in " + std::string(c.ns) + "/" + name + ": ", 0), 0u)
            << read().inspector.exec_message;
        EXPECT_NE(read().inspector.exec_message.find(c.why), std::string::npos) << read().inspector.exec_message;
        EXPECT_EQ(screen().find("app@"), std::string::npos) << screen();
        w.draw();
        EXPECT_FALSE(w.has_text("Connected"));
        w.click("tab-overview");
    }
}

TEST_F(ExecTest, QuitClosesAConnectedShell) {
    Web0Cluster cluster(dir);
    auto& api = cluster.api;
    contexts = {context_named("kelmo-test", true)};
    [[maybe_unused]] auto w = open();
    show_exec_of_web0();
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; })) << screen();
    ASSERT_TRUE(api.exec_sessions().empty()) << "the session is still open";

    t->app().quit();
    EXPECT_FALSE(read().action_dialogs.inspector_shell->has_value());
    // The server records the session once its handler has seen the stream close.
    for (int i = 0; i < 1000 && api.exec_sessions().empty(); ++i) {
        t->run_until_parked();
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_EQ(api.exec_sessions().size(), 1u) << "the quit left the shell open";
    EXPECT_NE(api.exec_sessions()[0].target.find("web-0"), std::string::npos) << api.exec_sessions()[0].target;
}

// The header's reconnect button, also while connected: the session ends
// and a new one starts on the cluster, on a cleared terminal.
TEST_F(ExecTest, ReconnectStartsANewSessionAtTheCluster) {
    Web0Cluster cluster(dir);
    auto& api = cluster.api;
    contexts = {context_named("kelmo-test", true)};
    auto w = open();
    show_exec_of_web0();
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; })) << screen();
    type("echo first-session\n");
    ASSERT_TRUE(pump_until([&] { return screen().find("first-session") != std::string::npos; })) << screen();

    const auto generation = read().inspector.exec_generation;
    // The inspector's opening slide must have ended: till then the header's
    // right end lies past the window's edge.
    t->advance(milliseconds(1000));
    w.draw();
    w.click("exec-reconnect-btn");
    EXPECT_GT(read().inspector.exec_generation, generation);
    EXPECT_EQ(screen().find("first-session"), std::string::npos) << "a new session starts on a cleared terminal";
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; })) << screen();
    type("echo second-session\n");
    ASSERT_TRUE(pump_until([&] { return screen().find("second-session") != std::string::npos; })) << screen();
    type("exit\n");
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Exited; })) << screen();
    // The server records a session as its handler ends, which can be after the client saw the end.
    for (int i = 0; i < 500 && api.exec_sessions().size() < 2; ++i) std::this_thread::sleep_for(milliseconds(10));
    const auto sessions = api.exec_sessions();
    ASSERT_EQ(sessions.size(), 2u);
    for (const auto& session : sessions) EXPECT_NE(session.target.find("web-0"), std::string::npos) << session.target;
}

// Wide container chips give way to the header's controls: while connected,
// at both window sizes, the mode switch, status, Clear and Reconnect lie whole
// in the header beside the chips' slot, a chip keeps its width and its long
// name keeps both ends, and Reconnect opens a new session at the cluster.
TEST_F(ExecTest, WideContainerChipsLeaveTheHeaderControlsWholeAndReconnectWorks) {
    const std::vector<std::string> containers{"web", "sidecar-with-a-very-long-name-x", "b"};
    Web0Cluster cluster(dir, containers);
    auto& api = cluster.api;
    contexts = {context_named("kelmo-test", true)};
    auto w = open({1440, 900});
    show_exec_of_web0(containers);
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; })) << screen();
    t->advance(milliseconds(1000));  // the inspector's opening slide

    for (const gui::Size size : {gui::Size{1440, 900}, gui::Size{900, 700}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        w.resize(size);
        t->advance(milliseconds(1000));
        w.draw();
        ASSERT_EQ(status(), ExecStatus::Connected);
        const auto header = w.bounds("exec-header");
        ASSERT_TRUE(header) << w.dump();
        float left = header->left();
        for (const char* id : {"exec-ctr-slot", "exec-mode", "exec-status", "exec-clear-btn", "exec-reconnect-btn"}) {
            const auto b = w.bounds(id);
            ASSERT_TRUE(b) << id;
            EXPECT_GE(b->left(), left) << id << " overlaps the one before it";
            EXPECT_GE(b->top(), header->top()) << id;
            EXPECT_LE(b->bottom(), header->bottom()) << id;
            EXPECT_LE(b->right(), header->right() + 0.5f) << id << " is cut at the header's end";
            if (std::string_view(id) != "exec-ctr-slot") {
                EXPECT_GT(b->size.width, 20) << id;
            }
            left = b->right();
        }
        EXPECT_FLOAT_EQ(w.bounds("exec-reconnect-btn")->size.width, 24);
        const auto chip = w.bounds("exec-ctr-bar#11");
        ASSERT_TRUE(chip);
        EXPECT_FLOAT_EQ(chip->size.width, 148) << "a chip keeps its estimated width";
        const auto label = ui::testing::text_in(w, "exec-ctr-bar#11");
        ASSERT_TRUE(label);
        EXPECT_GE(label->bounds.left(), chip->left()) << label->shown;
        EXPECT_LE(label->bounds.right(), chip->right()) << label->shown;
        EXPECT_TRUE(label->shown.starts_with("sidecar")) << label->shown;
        EXPECT_TRUE(label->shown.ends_with("name-x")) << label->shown;
        EXPECT_NE(label->shown.find("\u2026"), std::string::npos) << label->shown;
        EXPECT_EQ(w.shown_text("exec-ctr-bar#10"), "web") << "a short name reads whole in its chip";
    }

    const auto exec_requests = [&] {
        std::size_t n = 0;
        for (const auto& r : api.requests())
            if (r.target.find("/pods/web-0/exec") != std::string::npos) ++n;
        return n;
    };
    const auto before = exec_requests();
    const auto generation = read().inspector.exec_generation;
    w.click("exec-reconnect-btn");
    EXPECT_GT(read().inspector.exec_generation, generation);
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected && exec_requests() > before; })) << screen();
    EXPECT_EQ(exec_requests(), before + 1);
    type("echo after-reconnect\n");
    ASSERT_TRUE(pump_until([&] { return screen().find("after-reconnect") != std::string::npos; })) << screen();
}

TEST_F(ExecTest, TheDemoPresetFollowsTheGreetingInTheFirstFeed) {
    for (const char* value : {"1", "yes"}) {
        ScopedEnv preset("KELMO_EXEC_PRESET", value);
        auto w = open_pod();
        const std::string pod = read().selected_resource()->name;
        w.click("tab-exec");
        const std::string first = screen();  // before any pump pass: the start's own feed
        if (std::string_view(value) == "1") {
            const auto typed = first.find("app@" + pod + ":/app$ cat config.yaml");
            ASSERT_NE(typed, std::string::npos) << first;
            EXPECT_NE(first.find("app@" + pod + ":/app$ ps"), std::string::npos) << first;
            EXPECT_NE(first.find("  1   app      0:14  /app/bin/server --port=8443"), std::string::npos) << first;
            EXPECT_NE(first.find("  metrics: true"), std::string::npos) << first;
            EXPECT_LT(first.find("ls -la"), first.find("bin/  config.yaml  metrics.json  server.log")) << first;
        } else {
            EXPECT_EQ(first.find("cat config.yaml"), std::string::npos) << first;
        }
        ws = {};
        t.reset();
    }
}

TEST_F(ExecTest, AShellThatCannotConnectIsDisconnectedInRed) {
    ScopedEnv kubeconfig("KUBECONFIG", "/nonexistent/kubeconfig");
    contexts = {context_named("nowhere", true)};
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) {
        x.snapshot = snapshot_with_pods("nowhere", {"p"});
        ++x.snapshot_counter;
        x.loading = false;
        x.set_view(cx, ResourceKind::Pods);
        x.select_resource(cx, x.snapshot.lists[ResourceKind::Pods].front().id);
        x.select_inspector_tab(cx, kTabExec);
    });
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Disconnected; })) << screen();
    EXPECT_NE(read().inspector.exec_message.find("kubeconfig"), std::string::npos);
    EXPECT_NE(screen().find("[could not read the kubeconfig"), std::string::npos) << screen();
    w.draw();
    EXPECT_TRUE(w.has_text("Disconnected"));
    EXPECT_TRUE(w.find("exec-reconnect-pill"));
}

TEST_F(ExecTest, ContainerButtonsChooseBetweenAShellAndAnAttachment) {
    // Tall enough that the Overview's container list lies in view below the usage.
    auto w = open_pod({1440, 1800});
    const auto& pod = *read().selected_resource();
    const std::string key = pod.id, second = pod.containers[1].name;
    ASSERT_TRUE(w.find("ka-ctr-attach#1")) << w.dump();
    EXPECT_TRUE(w.find("ka-ctr-image#0")) << "a writable pod offers Set Image";

    // Attach: the pod's key is kept and the session joins the main process (refused on the demo cluster).
    w.click("ka-ctr-attach#1");
    EXPECT_EQ(read().inspector_tab, kTabExec) << w.dump();
    EXPECT_EQ(read().inspector.attach_target, key);
    EXPECT_EQ(read().inspector.selected_container, second);
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Disconnected; })) << screen();
    EXPECT_NE(read().inspector.exec_message.find("Attach isn't available on the demo cluster"), std::string::npos)
        << read().inspector.exec_message;

    // Shell on the attached pod: the attachment ends and a shell starts.
    w.click("tab-overview");
    w.click("ka-ctr-shell#0");
    EXPECT_FALSE(read().inspector.attach_target);
    EXPECT_EQ(read().inspector.selected_container, pod.containers[0].name);
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; })) << screen();

    // Logs: the container in the Logs tab.
    w.click("tab-overview");
    w.click("ka-ctr-logs#1");
    EXPECT_EQ(read().inspector_tab, kTabLogs);
    EXPECT_EQ(read().inspector.selected_container, second);

    // Set Image opens its dialog on the chosen container.
    w.click("tab-overview");
    w.click("ka-ctr-image#1");
    ASSERT_TRUE(read().action_dialogs.action_modal);
    const auto* image = std::get_if<dialog::SetImage>(&read().action_dialogs.action_modal->dialog);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->name, pod.name);
    EXPECT_EQ(image->container_index, 1u);
    act([&](Workspace& x, WorkspaceCx& cx) { x.close_action_modal(w.window(), cx); });
    t->advance(milliseconds(300));

    // Read-only: no shell, no attachment, no new image; logs stay.
    act([](Workspace& x, WorkspaceCx& cx) {
        x.action_dialogs.all_read_only = true;
        cx.notify();
    });
    for (const char* id : {"ka-ctr-shell#0", "ka-ctr-attach#0", "ka-ctr-image#0"}) EXPECT_FALSE(w.find(id)) << id;
    EXPECT_TRUE(w.find("ka-ctr-logs#0"));
}

TEST_F(ExecTest, ChoosingAContainerRestartsOnlyOnTheExecTab) {
    auto w = open_pod();
    const auto second = read().selected_resource()->containers[1].name;
    act([](Workspace& x, WorkspaceCx& cx) { x.select_inspector_tab(cx, kTabExec); });
    const auto generation = read().inspector.exec_generation;
    act([](Workspace& x, WorkspaceCx&) { x.dock.log_previous = true; });
    w.click("exec-ctr-bar#11");
    EXPECT_EQ(read().inspector.selected_container, second);
    EXPECT_FALSE(read().dock.log_previous) << "the previous container's logs belonged to the old choice";
    EXPECT_GT(read().inspector.exec_generation, generation) << "a new session in the new container";
    w.click("tab-overview");
    EXPECT_EQ(status(), ExecStatus::Idle);
}

// The greeting arrives before the terminal was ever drawn: it is written at the
// pane's grid, wrapped there, rather than at the 80-column default and then cut
// when the grid shrinks to the 520 px pane.
TEST_F(ExecTest, TheGreetingFitsThePanesGrid) {
    auto w = open_pod();
    std::string name;
    if (const auto* row = read().selected_resource()) name = row->ns.value_or("default") + "/" + row->name;
    ASSERT_FALSE(name.empty());
    w.click("tab-exec");
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; }));
    ASSERT_TRUE(pump_until([&] { return screen().find("Connected to") != std::string::npos; })) << screen();
    const auto& model = read().inspector_terminal.read().model();
    EXPECT_LT(model.cols(), 80) << "the pane is narrower than the default grid";
    std::string joined = screen();
    std::erase(joined, '\n');
    EXPECT_NE(joined.find("Connected to demo container " + name), std::string::npos) << screen();
}

TEST_F(ExecTest, LiveTakesAScrolledBackTerminalToItsBottom) {
    auto w = open_pod();
    w.click("tab-exec");
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; }));
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\r\n";
    act([&](Workspace& x, WorkspaceCx& cx) { x.apply_exec_batch(cx, true, {lines, {}}, false, std::nullopt, false); });
    w.draw();
    const auto term = w.bounds("ghostty-terminal-surface");
    ASSERT_TRUE(term) << w.dump();
    w.scroll_wheel({term->origin.x + 40, term->origin.y + 40}, {0, 600});
    w.draw();
    auto scrolled_back = [&] { return read().inspector_terminal.read().model().scrolled_back(); };
    ASSERT_TRUE(scrolled_back());
    ASSERT_TRUE(w.find("exec-jump-live")) << w.dump();
    w.click("exec-jump-live");
    w.draw();
    EXPECT_FALSE(scrolled_back());
    EXPECT_FALSE(w.find("exec-jump-live"));
    EXPECT_NE(screen().find("line 199"), std::string::npos) << screen();
}

// A session asked for before the terminal's first frame waits for it: no
// shell is started at the 80x24 default; the frame that lays the terminal out
// starts it, at the pane's grid.
TEST_F(ExecTest, ASessionAskedForBeforeTheFirstFrameWaitsForIt) {
    [[maybe_unused]] auto w = open_pod();
    // Straight on the workspace, not parked: no frame draws the terminal in between.
    ws.update([](Workspace& x, WorkspaceCx& cx) { x.select_inspector_tab(cx, kTabExec); });
    ASSERT_FALSE(terminal_laid_out(read().inspector_terminal.read()));
    EXPECT_TRUE(read().inspector.exec_start_pending);
    EXPECT_EQ(status(), ExecStatus::Connecting);
    EXPECT_FALSE(read().inspector.exec_input) << "no session yet";
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; }));
    EXPECT_FALSE(read().inspector.exec_start_pending);
    EXPECT_TRUE(terminal_laid_out(read().inspector_terminal.read()));
    EXPECT_NE(read().inspector_terminal.read().model().cols(), 80) << "the pane's grid, not the default";
    EXPECT_NE(screen().find("Type 'help'"), std::string::npos) << screen();
}

TEST_F(ExecTest, ANewSelectionKeepsOrLeavesTheLogsAndExecTabs) {
    struct Case {
        const char* what;
        InspectorTab from;
        ResourceKind kind;
        InspectorTab want;
        bool session;
    };
    const Case cases[] = {
        {"a Deployment while on Exec", kTabExec, ResourceKind::Deployments, kTabOverview, false},
        {"a CronJob while on Logs", kTabLogs, ResourceKind::CronJobs, kTabOverview, false},
        {"a Service while on Logs", kTabLogs, ResourceKind::Services, kTabLogs, false},
        {"another pod while on Exec", kTabExec, ResourceKind::Pods, kTabExec, true},
    };
    auto w = open_pod();
    const std::string first_pod = read().selected_resource()->id;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.set_view(cx, ResourceKind::Pods);
            x.select_resource(cx, first_pod);
            x.select_inspector_tab(cx, c.from);
        });
        std::string picked, first_container, name;
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.set_view(cx, c.kind);
            for (const auto& r : x.snapshot.rows(c.kind)) {
                if (r.id == first_pod || (c.kind == ResourceKind::Pods && (r.status != "Running" || r.containers.empty())))
                    continue;
                picked = r.id;
                name = r.ns.value_or("default") + "/" + r.name;
                if (!r.containers.empty()) first_container = r.containers.front().name;
                x.select_resource(cx, r.id);
                return;
            }
        });
        ASSERT_FALSE(picked.empty()) << "the demo cluster lists such a row";
        w.draw();
        EXPECT_EQ(read().inspector_tab, c.want);
        if (c.want == kTabLogs) {
            EXPECT_EQ(read().dock.logs.target_uid, picked) << "the logs of the new row";
        }
        if (!c.session) {
            EXPECT_EQ(status(), ExecStatus::Idle);
            EXPECT_FALSE(read().inspector.exec_input);
            continue;
        }
        EXPECT_EQ(read().inspector.selected_container, first_container);
        ASSERT_TRUE(pump_until([&] {
            std::string joined = screen();
            std::erase(joined, '\n');
            return status() == ExecStatus::Connected && joined.find("Connected to demo container " + name) != std::string::npos;
        })) << screen();
    }
}

// A session driven from a stream of its own: output does not connect it, its
// connected word does; once it is replaced nothing it says lands anywhere.
TEST_F(ExecTest, OnlyTheConnectedWordConnectsAndAReplacedSessionIsIgnored) {
    auto w = open_pod();
    w.click("tab-exec");
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; }));
    auto [stop_tx, stop_rx] = core::oneshot<std::monostate>();
    auto [in_tx, in_rx] = core::channel<std::string>();
    auto [size_tx, size_rx] = core::channel<kube::TerminalSize>();
    auto [ev_tx, ev_rx] = core::channel<kube::ShellEvent>();
    act([&](Workspace& x, WorkspaceCx& cx) {
        x.stop_exec_session();
        x.inspector.exec_status = ExecStatus::Connecting;
        const std::uint64_t generation = ++x.inspector.exec_generation;
        attach_exec_session(x, cx,
                            kube::ShellSession{std::move(stop_tx), std::move(in_tx), std::move(size_tx), std::move(ev_rx)},
                            generation);
    });
    ev_tx.send(kube::ShellOutput{"early-bytes"});
    ASSERT_TRUE(pump_until([&] { return screen().find("early-bytes") != std::string::npos; })) << screen();
    EXPECT_EQ(status(), ExecStatus::Connecting) << "output alone is no connection";
    ev_tx.send(kube::ShellConnected{});
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; }));

    // Another pod's session replaces it; the old stream then talks and fails.
    const std::string old_pod = read().selected_resource()->id;
    act([&](Workspace& x, WorkspaceCx& cx) {
        for (const auto& r : x.snapshot.rows(ResourceKind::Pods))
            if (r.id != old_pod && r.status == "Running" && !r.containers.empty()) return x.select_resource(cx, r.id);
    });
    ASSERT_NE(read().selected_resource()->id, old_pod);
    ASSERT_TRUE(pump_until([&] { return status() == ExecStatus::Connected; }));
    const auto generation = read().inspector.exec_generation;
    ev_tx.send(kube::ShellOutput{"stale-bytes"});
    ev_tx.send(kube::ShellEnded{"stale failure"});
    // The old driver is gone once its stream has no reader.
    ASSERT_TRUE(pump_until([&] { return ev_tx.is_closed(); }));
    w.draw();
    EXPECT_EQ(screen().find("stale"), std::string::npos) << screen();
    EXPECT_EQ(status(), ExecStatus::Connected);
    EXPECT_TRUE(read().inspector.exec_message.empty());
    EXPECT_EQ(read().inspector.exec_generation, generation);
}

}  // namespace
}  // namespace kelmo::app::test
