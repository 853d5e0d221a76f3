// The approval overlay in a headless window: the card of the oldest request,
// its answers by button and key, the guard against a stray Enter, and the
// sample that KELMO_AGENT_APPROVAL shows.
#include <gtest/gtest.h>

#include <thread>

#include <QtGui/QKeyEvent>

#include "agent/activity_log.h"
#include "app/agents/agent_event_loop.h"
#include "app/agents/agents_page_handlers.h"
#include "app/agents/approval_card.h"
#include "app/workspace/key_bindings.h"
#include "gui/input_event.h"
#include "platform/process.h"
#include "support/kube_api_server.h"
#include "kelmo_test_paths.h"
#include "ui/render_fn.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

// Requests enter through the backend's event channel, as ask() sends them. Tests then look in
// three places: read().agents.pending for the queue, the drawn window for the card, and the
// oneshot receiver for the answer.
class ApprovalCard : public WorkspaceTest {
protected:
    // With the program's own key bindings, which see every key before the card does.
    gui::TestWindow open() {
        // The qualified name reaches the base fixture's open(), which this one hides; a bare
        // open() would call itself without end.
        auto w = WorkspaceTest::open();
        install_key_bindings(t->app(), {});
        t->run_until_parked();
        return w;
    }
    // A key the way the platform window passes an X key on: Qt's event, read as the
    // window reads it, then dispatched.
    void qt_key(gui::TestWindow& w, int key, Qt::KeyboardModifiers mods, const QString& text) {
        const QKeyEvent down(QEvent::KeyPress, key, mods, text);
        const auto event = gui::key_down_from_qt(down);
        // A fatal assertion needs a function returning void, and on failure it leaves only this
        // helper, not the calling test.
        ASSERT_TRUE(event);
        t->run_until_parked();
        (void)w.window().dispatch_key_down(*event);
        // The press is worked through to the end before the release is sent, so that what it
        // changed is in place by then.
        t->run_until_parked();
        const QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        if (const auto released = gui::key_up_from_qt(up)) (void)w.window().dispatch_key_up(*released);
        t->run_until_parked();
    }
    // Queues a request the way the request handling does; gives its answer's receiver.
    core::OneshotReceiver<ApprovalAnswer> ask(std::string question, bool kube = true,
                                              std::string target = "prod \xC2\xB7 shop") {
        auto [tx, rx] = core::oneshot<ApprovalAnswer>();
        PendingApproval p;
        p.agent_id = "codex";
        p.agent_name = "Codex";
        p.agent_kind = 1;
        p.question = std::move(question);
        p.detail = "kube delete deployment web -n shop";
        p.target_line = std::move(target);
        // The number becomes part of the button names: the first request in a fresh window is 1,
        // which gives "agents-answer-1-Deny".
        p.id = read().agents.backend->next_number();
        p.kube = kube;
        // write follows kube, so a host request made here carries no "Write" badge.
        p.write = kube;
        // The sender is held by shared_ptr, so copies of the request share the one sender and the
        // answer still goes to this receiver.
        p.answer = std::make_shared<core::OneshotSender<ApprovalAnswer>>(std::move(tx));
        EXPECT_TRUE(read().agents.backend->events.send(AgentEvent{AgentEvent::Ask{std::move(p)}}));
        // With a request already waiting this condition holds at once, so for a second one it is
        // the run_until_parked() below that lets it be taken in.
        t->run_until([&] { return !read().agents.pending.empty(); }, std::chrono::seconds(5));
        t->run_until_parked();
        // rx is a structured binding, which a plain return would try to copy, hence the explicit
        // move.
        return std::move(rx);
    }
    // Looks without waiting. nullopt means that no answer is there, whether the request still
    // waits or has been withdrawn.
    static std::optional<ApprovalAnswer> answer_of(core::OneshotReceiver<ApprovalAnswer>& rx) {
        auto got = rx.try_recv();
        if (!got) return std::nullopt;
        return *got;
    }
};

TEST_F(ApprovalCard, ShowsTheOldestRequestAndAnswersItByButton) {
    auto w = open();
    EXPECT_FALSE(w.find("agents-approval"));
    auto first = ask("Delete deployment/web?");
    auto second = ask("Scale deployment/web to 0?");
    w.draw();
    ASSERT_TRUE(w.find("agents-approval-card")) << w.dump();
    EXPECT_TRUE(w.has_text("Delete deployment/web?"));
    // The count leaves out the request on show: two are queued, so it reads 1.
    EXPECT_TRUE(w.has_text("1 more waiting"));
    EXPECT_TRUE(w.has_text("Write"));
    w.click("agents-answer-1-Allow once");
    EXPECT_EQ(answer_of(first), ApprovalAnswer::AllowOnce);
    // find() and has_text() look at what was drawn last, so a new draw comes before the checks on
    // the next card.
    w.draw();
    EXPECT_TRUE(w.has_text("Scale deployment/web to 0?"));
    EXPECT_FALSE(w.has_text("more waiting"));
    w.click("agents-answer-2-Deny");
    EXPECT_EQ(answer_of(second), ApprovalAnswer::Deny);
    w.draw();
    EXPECT_FALSE(w.find("agents-approval"));
}

TEST_F(ApprovalCard, EnterAndEscapeAnswerOnlyAfterTheCardHasBeenShownAMoment) {
    auto w = open();
    auto rx = ask("Delete deployment/web?");
    w.draw();
    // An Enter at once is taken for one meant elsewhere: it is swallowed, not an answer.
    w.press("enter");
    EXPECT_FALSE(answer_of(rx));
    EXPECT_FALSE(read().agents.pending.empty());
    // Moves the test's clock 50 ms past the guard, with no real waiting.
    t->advance(kApprovalKeyGuard + std::chrono::milliseconds(50));
    w.press("shift-enter");
    EXPECT_EQ(answer_of(rx), ApprovalAnswer::AllowOnce);

    // The clock passes the guard again before Escape, so this half shows what Escape answers, not
    // what an early Escape does.
    auto denied = ask("Restart deployment/web?");
    t->advance(kApprovalKeyGuard + std::chrono::milliseconds(50));
    w.press("escape");
    EXPECT_EQ(answer_of(denied), ApprovalAnswer::Deny);
}

// Enter and Escape answer through the program's key bindings, whatever the
// modifiers, and no other workspace key (the palette's) acts under the card.
TEST_F(ApprovalCard, KeysFromThePlatformAnswerAndNothingElseActsUnderTheCard) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        ApprovalAnswer answer;
    };
    // The keypad's Enter is a Qt key of its own, Key_Enter, and comes with KeypadModifier, so it
    // needs a row apart from Return.
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, "\r", ApprovalAnswer::AllowOnce},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", ApprovalAnswer::AllowOnce},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, "\r", ApprovalAnswer::AllowOnce},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, "", ApprovalAnswer::AllowOnce},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", ApprovalAnswer::Deny},
        {"Ctrl+Escape", Qt::Key_Escape, Qt::ControlModifier, "", ApprovalAnswer::Deny},
    };
    auto w = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round queues one request and answers it, so the next round starts with an empty
        // queue and a new card.
        auto rx = ask("Delete deployment/web?");
        w.draw();
        ASSERT_TRUE(read().agents.card_focus.is_focused(w.window()));
        // The guard is passed before the palette keys are tried. If they leave the request
        // unanswered, it is because they are no answers, not because they came too early.
        t->advance(kApprovalKeyGuard + std::chrono::milliseconds(50));
        // A lone Qt::ControlModifier is a plain enum value while the combination is a
        // KeyboardModifiers; the cast gives both list items one type, which the loop needs.
        for (const Qt::KeyboardModifiers palette : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier})
            qt_key(w, Qt::Key_K, palette, "");
        qt_key(w, Qt::Key_Down, Qt::NoModifier, "");
        w.draw();
        EXPECT_FALSE(read().palette_open) << "the palette opened over the card";
        ASSERT_TRUE(w.find("agents-approval-card"));
        EXPECT_FALSE(answer_of(rx));
        qt_key(w, c.key, c.mods, QString::fromLatin1(c.text));
        EXPECT_EQ(answer_of(rx), c.answer);
        EXPECT_TRUE(read().agents.pending.empty());
        w.draw();
        EXPECT_FALSE(w.find("agents-approval"));
    }
    // With the card gone the same keys are the workspace's again.
    qt_key(w, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, "");
    // Shows that the shortcut does work in this window, so the checks in the loop did not pass
    // merely because the key was unbound.
    EXPECT_TRUE(read().palette_open);
}

TEST_F(ApprovalCard, WithdrawnRequestsLeaveTheQueue) {
    auto w = open();
    auto rx = ask("Delete deployment/web?");
    const auto id = read().agents.pending.front().id;
    // A withdrawal names its request by id, so the id is read from the queue while the request is
    // still there.
    EXPECT_TRUE(read().agents.backend->events.send(AgentEvent{AgentEvent::Withdraw{id}}));
    t->run_until([&] { return read().agents.pending.empty(); }, std::chrono::seconds(5));
    w.draw();
    EXPECT_FALSE(w.find("agents-approval"));
}

// The target line: the icon of the target's kind, one line cut short when
// too long, and the "Write" badge only for a change.
TEST_F(ApprovalCard, TheTargetLineShowsTheKindAndStaysOnOneLine) {
    auto w = open();
    // Gathers both kinds of icon, so a result of exactly one entry shows that the right icon is
    // there and the other is not.
    const auto icons = [&] {
        std::vector<std::string> out;
        for (const auto& n : ui::testing::descendants(w, "agents-approval-card"))
            if (n.source && (n.source->find("server") != std::string::npos ||
                             n.source->find("brand-kubernetes") != std::string::npos))
                out.push_back(*n.source);
        return out;
    };
    // 231 characters in all: 7 for the user part, 200 for the host name and 24 for the rest, far
    // more than the card has room for.
    const std::string long_target = "deploy@" + std::string(200, 'h') + ".example.org via bastion";
    auto host = ask("Run on web-01?", false, long_target);
    w.draw();
    ASSERT_EQ(icons().size(), 1u) << w.dump();
    EXPECT_NE(icons()[0].find("server"), std::string::npos);
    EXPECT_FALSE(w.has_text("Write")) << "a host request changes nothing the card can name";
    // Starts as false, so the test also fails when no text node holds the full target. The node
    // keeps the whole string; only its truncated flag tells of the cut.
    bool cut = false;
    for (const auto& n : ui::testing::descendants(w, "agents-approval-card"))
        if (n.kind == "text" && n.text == long_target) {
            cut = n.truncated;
            EXPECT_LE(n.bounds.size.width, 480.0f);
            EXPECT_LT(n.bounds.size.height, 20.0f) << "one line";
        }
    EXPECT_TRUE(cut) << w.dump();
    // The card shows the oldest request, so the host request must be answered before the kube one
    // can appear.
    w.click("agents-answer-" + std::to_string(read().agents.pending.front().id) + "-Deny");
    auto kube = ask("Delete deployment/web?");
    w.draw();
    ASSERT_EQ(icons().size(), 1u);
    EXPECT_NE(icons()[0].find("brand-kubernetes"), std::string::npos);
    EXPECT_TRUE(w.has_text("Write"));
}

// The card holds the keys while requests wait; once the last is answered or
// withdrawn they go back to what held them before the first came.
TEST_F(ApprovalCard, TheKeysGoBackWhereTheyWereOnceNobodyWaits) {
    auto w = open();
    act([](Workspace& x, gui::Context<Workspace>& cx) { x.set_view(cx, kube::ResourceKind::Pods); });
    const auto filter_focused = [&] { return read().filter_input.read().focus_handle().is_focused(w.window()); };
    // Returns nothing because of the ASSERT inside. The draw lets the focus settle before it is
    // checked, and a failure here means that the checks on handing it back would prove nothing.
    const auto focus_filter = [&] {
        act([&](Workspace& x, auto&) { x.filter_input.read().focus_handle().focus(w.window()); });
        w.draw();
        ASSERT_TRUE(filter_focused());
    };

    focus_filter();
    auto first = ask("Delete deployment/web?");
    // The second request keeps the queue from running empty when the first is answered, which
    // separates "answered" from "nobody waits".
    auto second = ask("Scale deployment/web to 0?");
    w.draw();
    EXPECT_TRUE(read().agents.card_focus.is_focused(w.window())) << "the card takes Enter and Escape";
    EXPECT_FALSE(filter_focused());
    // The id is read at the moment of the click, so the button belongs to whichever request is at
    // the front then.
    w.click("agents-answer-" + std::to_string(read().agents.pending.front().id) + "-Deny");
    EXPECT_EQ(answer_of(first), ApprovalAnswer::Deny);
    w.draw();
    ASSERT_TRUE(w.has_text("Scale deployment/web to 0?"));
    EXPECT_TRUE(read().agents.card_focus.is_focused(w.window())) << "still a request waiting";
    w.click("agents-answer-" + std::to_string(read().agents.pending.front().id) + "-Allow once");
    EXPECT_EQ(answer_of(second), ApprovalAnswer::AllowOnce);
    w.draw();
    EXPECT_FALSE(w.find("agents-approval"));
    EXPECT_TRUE(filter_focused());
    // Goes beyond the focus flag: the typed keys must really end up in the filter's text.
    w.type_text("web");
    EXPECT_EQ(read().filter_input.read().content(), "web") << "typing lands in the filter again";

    // A withdrawn last request hands the keys back the same way.
    focus_filter();
    auto gone = ask("Restart deployment/web?");
    w.draw();
    ASSERT_FALSE(filter_focused());
    EXPECT_TRUE(read().agents.backend->events.send(AgentEvent{AgentEvent::Withdraw{read().agents.pending.front().id}}));
    t->run_until([&] { return read().agents.pending.empty(); }, std::chrono::seconds(5));
    w.draw();
    EXPECT_FALSE(w.find("agents-approval"));
    EXPECT_TRUE(filter_focused());
    EXPECT_FALSE(answer_of(gone)) << "a withdrawn request gets no answer from the card";
}

// The card stands in for an open page while a request waits; the page comes
// back on the tab it had.
TEST_F(ApprovalCard, AnOpenPageGivesWayAndReturnsOnItsTab) {
    auto w = open();
    // Opens the page on the Activity tab by way of the handlers, so there is a page for the card
    // to displace.
    act([](Workspace& x, gui::Context<Workspace>& cx) { refresh_agents_state(x, AgentsTab::Activity, cx); });
    w.draw();
    ASSERT_TRUE(w.has_text("No agent activity yet")) << w.dump();
    auto rx = ask("Delete deployment/web?");
    w.draw();
    EXPECT_TRUE(w.find("agents-approval-card"));
    EXPECT_FALSE(w.find("agents-page"));
    w.click_at({5, 890});  // the dimmed area outside the card
    w.draw();
    // A click beside the card neither answers the request nor closes the card.
    EXPECT_FALSE(answer_of(rx));
    ASSERT_TRUE(w.find("agents-approval-card"));
    w.click("agents-answer-" + std::to_string(read().agents.pending.front().id) + "-Deny");
    EXPECT_EQ(answer_of(rx), ApprovalAnswer::Deny);
    w.draw();
    EXPECT_FALSE(w.find("agents-approval"));
    EXPECT_TRUE(w.find("agents-page-card"));
    // This text belongs to the Activity tab, so finding it shows that the tab was kept and not
    // just the page.
    EXPECT_TRUE(w.has_text("No agent activity yet"));
}

// The whole road: a console waits on the window's own agent socket, its
// card shows, and the button or key pressed there is the answer it gets.
TEST_F(ApprovalCard, TheAnswerPressedReachesTheWaitingConsole) {
    kelmo::test::KubeApiServer api;
    // The deployment starts with 2 replicas. The commands below lead it on: the denied 5 leaves 2,
    // then come 3, 1 and 4.
    api.load(R"(apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
spec:
  replicas: 2
  selector: {matchLabels: {app: web}}
  template:
    metadata: {labels: {app: web}}
    spec: {containers: [{name: web, image: "nginx:1.27"}]}
)");
    kelmo::test::KubeconfigOptions options;
    options.context = "cards";
    // The namespace comes from this context. The commands below do not name it, yet the card shows
    // them with "-n shop".
    options.ns = "shop";
    const auto kubeconfig = api.write_kubeconfig((dir.parent_path().parent_path() / "kubeconfig").string(), options);
    // Set before the window opens, so that the program under test and the consoles work with the
    // same cluster file.
    ScopedEnv kube("KUBECONFIG", kubeconfig.c_str());
    auto w = open();
    // The consoles reach the window through this server; without it no request could arrive, so
    // the test stops here with the reason.
    ASSERT_TRUE(read().agents.server) << read().agents.server_error.value_or("");

    // Starts the console and waits for its card; gives its outcome once it ends.
    const auto console = [&](std::vector<std::string> args) {
        // Shared between the thread and the caller, since console() returns while the process is
        // still running.
        auto out = std::make_shared<std::optional<platform::ProcessOutput>>();
        // The console blocks until it is answered, and the answer comes from the window that this
        // test drives, so the process has to run on another thread. args is captured by copy
        // because the parameter is gone once console() returns.
        std::thread run([&, args, out] {
            platform::ProcessSpec spec;
            spec.argv = {std::string(KELMO_BINARY_DIR) + "/src/cli/kelmo_cli"};
            spec.argv.insert(spec.argv.end(), args.begin(), args.end());
            spec.env = {{"KELMO_DATA_DIR", dir.string()}, {"KELMO_APP", "/nonexistent"}, {"KUBECONFIG", kubeconfig},
                        {"CODEX_THREAD_ID", "1"}};
            auto done = platform::run_process(spec, "", std::chrono::seconds(60));
            // If the process could not be run or did not end in time, out stays empty and the
            // callers' waits run out instead.
            if (done.ok()) *out = std::move(*done);
        });
        return std::make_pair(std::move(run), out);
    };
    // Runs one command that is expected to ask: waits for the card, lets press answer it, then
    // waits for the console to end and returns its output.
    const auto answer_with = [&](std::vector<std::string> args, auto press) {
        auto [run, out] = console(std::move(args));
        // Also stops when the console ends without asking, so an early failure is reported at once
        // with its error text and not after 30 seconds.
        EXPECT_TRUE(t->run_until([&] { return !read().agents.pending.empty() || out->has_value(); },
                                 std::chrono::seconds(30)));
        if (out->has_value()) ADD_FAILURE() << "ended unasked: " << (*out)->err;
        t->run_until_parked();
        w.draw();
        EXPECT_TRUE(w.find("agents-approval-card")) << w.dump();
        // With nothing pending press gets 0, as front() must not be called on an empty queue.
        press(read().agents.pending.empty() ? 0 : read().agents.pending.front().id);
        // Keeps the window's loop turning while the console finishes; joining straight away would
        // stop it.
        t->run_until([&] { return out->has_value(); }, std::chrono::seconds(30));
        run.join();
        return out->value_or(platform::ProcessOutput{});
    };

    auto denied = answer_with({"kube", "scale", "deploy", "web", "--replicas", "5"}, [&](std::uint64_t id) {
        EXPECT_TRUE(w.has_text("Scale deploy/web to 5?"));
        w.click("agents-answer-" + std::to_string(id) + "-Deny");
    });
    // A denial has an exit code of its own, 3, so that a calling agent can tell it from success.
    EXPECT_EQ(denied.status.code, 3) << denied.err;
    EXPECT_NE(denied.err.find("Denied in Kelmo."), std::string::npos) << denied.err;
    // Still the 2 it was loaded with: the refused write did not reach the cluster.
    EXPECT_EQ(api.object("apps/v1", "Deployment", "shop", "web")->at("spec").at("replicas"), 2);

    auto once = answer_with({"kube", "scale", "deploy", "web", "--replicas", "3"}, [&](std::uint64_t id) {
        w.click("agents-answer-" + std::to_string(id) + "-Allow once");
    });
    EXPECT_TRUE(once.status.success()) << once.err;
    EXPECT_EQ(once.out, "deployment.apps/web scaled to 3\n");
    EXPECT_EQ(api.object("apps/v1", "Deployment", "shop", "web")->at("spec").at("replicas"), 3);

    // Enter once the card has been up a moment: allow once.
    auto keyed = answer_with({"kube", "restart", "deploy", "web"}, [&](std::uint64_t) {
        // The id is not needed here, as the key goes to the card on show, but the guard applies as
        // it does to any other Enter.
        t->advance(kApprovalKeyGuard + std::chrono::milliseconds(50));
        w.press("enter");
    });
    EXPECT_TRUE(keyed.status.success()) << keyed.err;
    EXPECT_EQ(keyed.out, "deployment.apps/web restarted\n");

    // An object's words show as a shell would read them: no name passes for more of the command line.
    const std::vector<std::pair<std::vector<std::string>, std::string>> quoted = {
        {{"kube", "delete", "pod", "a;touch x"}, "kube delete pod 'a;touch x' -n shop"},
        {{"kube", "scale", "deploy", "web -n kube-system", "--replicas", "0"},
         "kube scale deploy 'web -n kube-system' --replicas 0 -n shop"},
        {{"kube", "restart", "deploy", "$(touch y)"}, "kube restart deploy '$(touch y)' -n shop"},
        {{"kube", "delete", "deploy", "it's"}, "kube delete deploy 'it'\\''s' -n shop"},
    };
    for (const auto& [args, shown] : quoted) {
        // shown is copied under its own name because a C++17 lambda cannot capture a structured
        // binding directly.
        auto refused = answer_with(args, [&, shown = shown](std::uint64_t id) {
            EXPECT_TRUE(w.has_text(shown)) << shown << "\n" << w.dump();
            // Denied each time, so the objects with these odd names need not exist in the test
            // cluster.
            w.click("agents-answer-" + std::to_string(id) + "-Deny");
        });
        EXPECT_EQ(refused.status.code, 3) << refused.err;
    }

    auto hour = answer_with({"kube", "scale", "deploy", "web", "--replicas", "1"}, [&](std::uint64_t id) {
        w.click("agents-answer-" + std::to_string(id) + "-Allow for 1 hour");
    });
    EXPECT_TRUE(hour.status.success()) << hour.err;
    // The hour grant lets the same agent's next write through without a card.
    auto [again, out] = console({"kube", "scale", "deploy", "web", "--replicas", "4"});
    // The test thread blocks here and does not turn the window's loop, so a granted write has to
    // get through without it. Had it asked, nobody would press a button, and the process limit of
    // 60 seconds would leave out empty.
    again.join();
    ASSERT_TRUE(out->has_value());
    EXPECT_TRUE((*out)->status.success()) << (*out)->err;
    EXPECT_TRUE(read().agents.pending.empty());
    EXPECT_EQ(api.object("apps/v1", "Deployment", "shop", "web")->at("spec").at("replicas"), 4);
}

TEST_F(ApprovalCard, UnlockAndActivityEventsReachTheWorkspace) {
    open();
    ASSERT_FALSE(read().ssh_mode);
    // Sent twice on purpose, for the toast count below.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(read().agents.backend->events.send(AgentEvent{AgentEvent::UnlockNeeded{}}));
    t->run_until([&] { return read().ssh_mode; }, std::chrono::seconds(5));
    t->run_until_parked();
    EXPECT_TRUE(read().ssh_mode);
    int unlock_toasts = 0;
    for (const auto& toast : read().toasts.toasts())
        if (toast.title == "An agent is waiting: unlock Kelmo to let it continue") ++unlock_toasts;
    EXPECT_EQ(unlock_toasts, 1) << "a repeated event updates the toast in place";

    // A new line is read only while the page is open.
    agent::Entry e;
    e.agent_id = "codex";
    e.agent = "Codex";
    e.op = "kube get";
    e.at = 1;
    // The line goes into the file first, since the event carries no text and only says that
    // something changed.
    ASSERT_TRUE(agent::append_activity(read().agents.backend->data_directory, e).ok());
    EXPECT_TRUE(read().agents.backend->events.send(AgentEvent{AgentEvent::ActivityChanged{}}));
    t->run_until_parked();
    // The line is in the file by now, but with the page closed it is not loaded.
    EXPECT_TRUE(read().agents.activity.empty());
    // Sets the flag alone and does not refresh, so the list can only fill through the event that
    // follows.
    act([](Workspace& x, gui::Context<Workspace>&) { x.agents.page_open = true; });
    EXPECT_TRUE(read().agents.backend->events.send(AgentEvent{AgentEvent::ActivityChanged{}}));
    t->run_until([&] { return !read().agents.activity.empty(); }, std::chrono::seconds(5));
    // Exactly one entry: the event sent while the page was closed has not left a second copy.
    ASSERT_EQ(read().agents.activity.size(), 1u);
    EXPECT_EQ(read().agents.activity[0].op, "kube get");
}

// The start-up switches: a capture serves agents only with KELMO_AGENT_SERVER exactly "1".
TEST_F(ApprovalCard, ACaptureServesAgentsOnlyWhenAsked) {
    // nullptr leaves a variable unset. KELMO_SNAPSHOT counts as a capture even when empty, so {"",
    // nullptr} does not serve; "true" and "1 " with its trailing space are not the exact value
    // either.
    const struct {
        const char* snapshot;
        const char* server;
        bool serves;
    } cases[] = {{nullptr, nullptr, true}, {"", nullptr, false}, {"/tmp/x.png", "true", false},
                 {"/tmp/x.png", "1", true}, {"", "1 ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.snapshot ? c.snapshot : "<unset>") + " / " + (c.server ? c.server : "<unset>"));
        // Both variables are in place before open(), since the server is set up as the window
        // starts.
        ScopedEnv snapshot("KELMO_SNAPSHOT", c.snapshot);
        ScopedEnv server("KELMO_AGENT_SERVER", c.server);
        open();
        EXPECT_EQ(static_cast<bool>(read().agents.server), c.serves) << read().agents.server_error.value_or("");
        // Ends this round's program while its variables are still set, the workspace handle before
        // the application, so that the next open() starts afresh.
        ws = {};
        t.reset();
    }
}

TEST_F(ApprovalCard, TheStartupSampleShowsFromTheFirstFrame) {
    ScopedEnv sample("KELMO_AGENT_APPROVAL", "kube");
    auto w = open();
    // No draw in between: the card has to be there from what open() itself drew.
    ASSERT_TRUE(w.find("agents-approval-card")) << w.dump();
    EXPECT_TRUE(w.has_text("Apply to prod-eu?"));
    EXPECT_TRUE(w.has_text("prod-eu \xC2\xB7 prod"));
    // The sample has id 0, while the first request queued through ask() in a fresh window gets 1.
    w.click("agents-answer-0-Allow once");
    w.draw();
    EXPECT_FALSE(w.find("agents-approval"));
}

}  // namespace
}  // namespace kelmo::app::test
