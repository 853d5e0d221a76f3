// The action engine from the confirmed dialog to its toast, against the test
// API server: cordon, uncordon, suspend, resume, run a CronJob now, delete
// and kill, restarts, and the context a dialog was opened for.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/views/ka/engine/action_starters.h"
#include "app/views/ka/engine/drain_runner.h"
#include "app/workspace/action_engine.h"
#include "kube/actions/write_guard.h"
#include "action_engine_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using Json = nlohmann::ordered_json;

// Successes and failures are mixed in one window. The number given to toast() runs on through the
// whole test, so a step added in the middle moves the numbers of those after it.
TEST_F(ActionEngineTest, CordonSuspendAndTriggerReportTheirOutcome) {
    auto w = open();
    auto& engine = *read().action_dialogs.engine;
    // Uncordon and Resume go straight to the engine with a row, while Cordon, Suspend and
    // TriggerJob are submitted as dialogs. A node has no namespace, hence the nullopt where the
    // CronJob rows pass "shop".
    act([&](Workspace& x, auto& cx) { engine.run_operation(x, w.window(), cx, RowOperation::Uncordon, row(ResourceKind::Nodes, "node-a", std::nullopt)); });
    EXPECT_EQ(toast(1), "Uncordoned `node-a`");
    // Compared with a JSON false, so uncordoning has to leave an explicit boolean on the node; a
    // null would not be equal to it.
    EXPECT_EQ((*api_.object("v1", "Node", "", "node-a"))["spec"]["unschedulable"], false);

    // Scripts the server's refusal for this one path. The toast must carry the server's message
    // word for word after "Cordon failed: ".
    api_.fail("PATCH", "/api/v1/nodes/node-a", 403, "nodes \"node-a\" is forbidden: User \"dev\" cannot patch");
    submit(w, dialog::Cordon{"node-a"});
    // Looked at before the failure toast is read: the dialog goes when the request is submitted,
    // whatever answer comes back, so the toast is what tells the user about the failure.
    EXPECT_FALSE(read().action_dialogs.action_modal) << "the cordon dialog closes at once";
    EXPECT_EQ(toast(2), "Cordon failed: nodes \"node-a\" is forbidden: User \"dev\" cannot patch");

    submit(w, dialog::Suspend{"shop", "backup"});
    EXPECT_EQ(toast(3), "Suspended `backup`");
    act([&](Workspace& x, auto& cx) { engine.run_operation(x, w.window(), cx, RowOperation::Resume, row(ResourceKind::CronJobs, "backup", "shop")); });
    EXPECT_EQ(toast(4), "Resumed `backup`");

    submit(w, dialog::TriggerJob{"shop", "backup"});
    const auto started = toast(5);
    ASSERT_TRUE(started.starts_with("Started job `backup-manual-")) << started;
    // Cuts the job's name out of the toast. The text up to and including the first backtick is 13
    // characters, and one more backtick closes it, so the name is 14 shorter than the title. A
    // 29-character "Started job `backup-manual-x`" gives the 15 characters "backup-manual-x".
    const auto job = started.substr(13, started.size() - 14);
    auto created = api_.object("batch/v1", "Job", "shop", job);
    ASSERT_TRUE(created) << job;
    // The new Job points back at its CronJob through an owner reference, which is how Kubernetes
    // ties the Job's lifetime to the CronJob and lists it under it.
    EXPECT_EQ((*created)["metadata"]["ownerReferences"][0]["name"], "backup");
    EXPECT_EQ((*created)["metadata"]["annotations"].size(), 2u);

    // No CronJob of this name exists, so the run fails on the server's "not found". Its prefix is
    // "Run failed", not the name of the operation in the dialog.
    submit(w, dialog::TriggerJob{"shop", "nightly"});
    EXPECT_EQ(toast(6), "Run failed: cronjobs.batch \"nightly\" not found");

    // A resume that fails says so in the suspend's words.
    act([&](Workspace& x, auto& cx) { engine.run_operation(x, w.window(), cx, RowOperation::Resume, row(ResourceKind::CronJobs, "nightly", "shop")); });
    EXPECT_EQ(toast(7), "Suspend failed: cronjobs.batch \"nightly\" not found");
}

// The wording depends on what the list holds: pods alone are "killed", a mixed list is "deleted"
// and counted as resources. Both give a progress toast first and a result toast after it.
TEST_F(ActionEngineTest, DeletesAndKills) {
    auto w = open();
    submit(w, dialog::Delete{false, dialog::Cascade::Background,
                             {{ResourceKind::Pods, "web-1", "shop"}, {ResourceKind::Pods, "web-2", "shop"}}});
    EXPECT_EQ(toast(1), "Killing 2 pods\u2026");
    EXPECT_EQ(toast(2), "Killed 2 pods");
    // web-1 was already killed by the submit above, so it is the one of the three that must fail.
    // The Deployment and the CronJob still go, which shows that one failure does not stop the rest
    // of the list.
    submit(w, dialog::Delete{false, dialog::Cascade::Background,
                             {{ResourceKind::Deployments, "web", "shop"},
                              {ResourceKind::Pods, "web-1", "shop"},
                              {ResourceKind::CronJobs, "backup", "shop"}}});
    EXPECT_EQ(toast(3), "Deleting 3 resources\u2026");
    // The result names the failed object and its reason beside the counts: 3 asked for, 1 failed,
    // so 2/3.
    EXPECT_EQ(toast(4), "Deleted 2/3 (1 failed: pods \"web-1\" not found (404))");
}

// The image is checked, compared and sent with the same trim: a no-break
// space around the typed image is never sent, and the current image with one
// is no change.
TEST_F(ActionEngineTest, SetImageSendsTheImageItChecked) {
    api_.load(R"(
apiVersion: apps/v1
kind: Deployment
metadata: {name: api, namespace: shop}
spec: {template: {spec: {containers: [{name: app, image: "shop/api:1"}]}}}
)");
    auto w = open();
    // The dialog is told that container "app" now runs shop/api:1. The typed image is compared
    // with this value, so it has to match the Deployment loaded above.
    act([&](Workspace& x, auto& cx) {
        x.open_action_modal(w.window(), cx,
                            dialog::SetImage{ResourceKind::Deployments, 0, "shop", "api", {{"app", "shop/api:1", false}}});
    });
    const std::string patch_path = "/apis/apps/v1/namespaces/shop/deployments/api";
    // Replaces the whole content of the field that has the focus, then draws so that the checks
    // and clicks that follow see the new text. It clicks no field itself and relies on the
    // dialog's image field being focused.
    auto type = [&](std::string_view text) {
        w.press("ctrl-a backspace");
        w.type_text(text);
        w.draw();
    };
    // Without its trailing U+00A0 this is the current image. The field must not complain about a
    // space, and the primary button must not start a job.
    type("shop/api:1\u00a0");
    EXPECT_FALSE(w.has_text("Images can't contain spaces"));
    w.click("ka-modal-primary");
    EXPECT_FALSE(read().action_dialogs.dialog_busy) << "the unchanged image was sent";

    // A different image with an em space before it and a no-break space after it. Both must be
    // gone from the toast, the request and the stored object alike.
    type("\u2003shop/api:2\u00a0");
    w.click("ka-modal-primary");
    // The unchanged image gave no toast, so the first one to appear belongs to this click. The
    // wait also keeps back() below from being called on an empty list.
    ASSERT_TRUE(drain_until(*t, [&] { return !read().toasts.toasts().empty(); }));
    EXPECT_EQ(read().toasts.toasts().back().title, "Set `api` to shop/api:2");
    const auto sent = api_.requests_to("PATCH", patch_path);
    // Counted over the whole test, so exactly one PATCH also proves that the first click sent
    // nothing.
    ASSERT_EQ(sent.size(), 1u);
    // The whole body is compared: the container's name, to say which one is meant, and its new
    // image. Any further field in the patch would fail here.
    EXPECT_EQ(sent[0].body, R"({"spec":{"template":{"spec":{"containers":[{"name":"app","image":"shop/api:2"}]}}}})");
    EXPECT_EQ((*api_.object("apps/v1", "Deployment", "shop", "api"))["spec"]["template"]["spec"]["containers"][0]["image"],
              "shop/api:2");
}

// Two halves: a dialog whose context is switched away must never send, and one submitted in its
// own context must send once.
TEST_F(ActionEngineTest, ADialogActsOnTheContextItWasOpenedIn) {
    auto w = open();
    act([&](Workspace& x, auto& cx) { x.open_action_modal(w.window(), cx, dialog::Cordon{"node-a"}); });
    // A dialog stays with the context it was opened in: it acts on it while that
    // context is shown, and a switch to another context takes it away unsent.
    act([&](Workspace& x, auto& cx) { x.select_context(cx, 1); });  // the demo cluster, after opening
    EXPECT_FALSE(read().action_dialogs.action_modal);
    // The dialog is gone by now, so this submit has nothing to act on and must be harmless.
    act([&](Workspace& x, auto& cx) { x.submit_action_modal(w.window(), cx); });
    EXPECT_TRUE(api_.requests_to("PATCH", "/api/v1/nodes/node-a").empty()) << "nothing sent to either context";
    // Coming back to the first context does not bring the old dialog back; a new one is opened for
    // the submit that counts.
    act([&](Workspace& x, auto& cx) { x.select_context(cx, 0); });
    act([&](Workspace& x, auto& cx) { x.open_action_modal(w.window(), cx, dialog::Cordon{"node-a"}); });
    act([&](Workspace& x, auto& cx) { x.submit_action_modal(w.window(), cx); });
    EXPECT_EQ(toast(1), "Cordoned `node-a`");
    // The request log was not cleared, so a single PATCH rules out a late one from the first
    // dialog as well.
    EXPECT_EQ(api_.requests_to("PATCH", "/api/v1/nodes/node-a").size(), 1u) << "sent to the context of the dialog";
}

// Covers a bulk restart with a partial failure, a bulk restart that succeeds, a scale, and a
// single restart of a kind that cannot be restarted.
TEST_F(ActionEngineTest, RestartsAndScale) {
    api_.load(R"(
apiVersion: apps/v1
kind: StatefulSet
metadata: {name: db, namespace: shop}
)");
    auto w = open();
    // Read at once: the counts replace the progress toast as soon as the jobs end.
    std::string progress;
    act([&](Workspace& x, auto& cx) {
        // The ReplicaSet is the one meant to fail, since rollout restarts cover only Deployments,
        // StatefulSets and DaemonSets. That makes the result 2/3 with 1 failed.
        restart_workloads(x, cx, {{ResourceKind::Deployments, "web", "shop"},
                                  {ResourceKind::StatefulSets, "db", "shop"},
                                  {ResourceKind::ReplicaSets, "web-5d8", "shop"}});
        // Copied out inside the same act() as the start, before any job's result can be handled in
        // the foreground. The fallback text makes a missing toast show up as a plain mismatch
        // instead of a call to back() on an empty list.
        progress = x.toasts.toasts().empty() ? "(no toast)" : x.toasts.toasts().back().title;
    });
    EXPECT_EQ(progress, "Restarting 3 workloads\u2026");
    // Waits for the last title to change rather than for a second toast, because the result
    // replaces the progress toast instead of joining it.
    t->run_until([&] { return read().toasts.toasts().back().title != "Restarting 3 workloads\u2026"; });
    EXPECT_EQ(read().toasts.toasts().back().title, "Restarted 2/3 (1 failed)") << "the counts take the progress toast's place";
    EXPECT_EQ(drawn_toast_mark(w, "Restarted 2/3 (1 failed)"), "alert-triangle") << "a restart that failed is a failure";
    act([&](Workspace& x, auto& cx) {
        restart_workloads(x, cx, {{ResourceKind::Deployments, "web", "shop"}, {ResourceKind::StatefulSets, "db", "shop"}});
    });
    // The last toast is still the earlier "Restarted 2/3" until this run reports, so the wait asks
    // for the prefix that only a full success gives.
    t->run_until([&] { return read().toasts.toasts().back().title.starts_with("Triggered"); });
    EXPECT_EQ(drawn_toast_mark(w, "Triggered rollout restart for 2 workloads"), "check");

    act([&](Workspace& x, auto& cx) { scale_resource(x, cx, acting_context(x), ResourceKind::Deployments, "shop", "web", 4); });
    t->run_until([&] { return read().toasts.toasts().back().title.starts_with("Scaled"); });
    EXPECT_EQ(read().toasts.toasts().back().title, "Scaled `web` to 4 replicas");
    // A pod is not a kind that can be rolled out. The single restart reports this with its reason
    // in the toast, where the bulk restart above gave only a count.
    act([&](Workspace& x, auto& cx) { restart_resource(x, cx, acting_context(x), ResourceKind::Pods, "shop", "web-1"); });
    t->run_until([&] { return read().toasts.toasts().back().title.starts_with("Restart failed"); });
    EXPECT_EQ(read().toasts.toasts().back().title,
              "Restart failed: rollout restart is only supported for Deployments, StatefulSets, and DaemonSets");
}

// A read-only cluster refuses all three operations before any request; an
// empty bulk list is refused too, and says nothing when the cluster is writable.
TEST_F(ActionEngineTest, ReadOnlyRefusesScaleAndRestarts) {
    open();
    act([&](Workspace& x, auto& cx) { restart_workloads(x, cx, {}); });
    EXPECT_TRUE(read().toasts.toasts().empty()) << "an empty list on a writable cluster";
    // Switches this context to read-only through the app's global, the same way the app's own
    // switch reaches the operations. The workspace context converts to gui::App, which owns that
    // global.
    act([&](Workspace&, auto& cx) {
        gui::App& app = cx;
        app.update_global<ReadOnlySwitches>([&](ReadOnlySwitches& s, gui::App&) { s.prefs.set_context(context_, true); });
    });
    // The last entry is the empty list again: silent while the cluster was writable, but refused
    // with a toast now. So the read-only check has to come before the check for an empty list.
    const std::function<void(Workspace&, WorkspaceCx&)> operations[] = {
        [](Workspace& x, WorkspaceCx& cx) { scale_resource(x, cx, acting_context(x), ResourceKind::Deployments, "shop", "web", 3); },
        [](Workspace& x, WorkspaceCx& cx) { restart_resource(x, cx, acting_context(x), ResourceKind::Deployments, "shop", "web"); },
        [](Workspace& x, WorkspaceCx& cx) { restart_workloads(x, cx, {{ResourceKind::Deployments, "web", "shop"}}); },
        [](Workspace& x, WorkspaceCx& cx) { restart_workloads(x, cx, {}); },
    };
    for (std::size_t i = 0; i < std::size(operations); ++i) {
        act([&](Workspace& x, WorkspaceCx& cx) {
            // The ids are collected first because remove() changes the list being walked. Starting
            // each operation without toasts means that the one found afterwards is its own.
            std::vector<std::uint64_t> ids;
            for (const auto& toast : x.toasts.toasts()) ids.push_back(toast.id);
            for (auto id : ids) x.toasts.remove(id);
            operations[i](x, cx);
        });
        // Read right after the operation, without running the executor: the refusal must come at
        // once and not from a job.
        ASSERT_EQ(read().toasts.toasts().size(), 1u) << "operation " << i;
        EXPECT_EQ(read().toasts.toasts().back().title, "Read-only") << "operation " << i;
    }
    // Lets all work that was queued finish before the request log is read; otherwise a PATCH still
    // on its way would go unnoticed.
    t->run_until_parked();
    EXPECT_TRUE(api_.requests_to("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web").empty());
    // Turns the switch off again. The jobs' guard follows it and is asked by context name alone,
    // outside the app, so a rule left on could reach beyond this test.
    act([&](Workspace&, auto& cx) {
        gui::App& app = cx;
        app.update_global<ReadOnlySwitches>([&](ReadOnlySwitches& s, gui::App&) { s.prefs.set_context(context_, false); });
    });
}

TEST_F(ActionEngineTest, TheJobsGuardFollowsTheSwitches) {
    open();
    // Flipping the app's switch reaches the jobs' own guard.
    act([&](Workspace&, auto& cx) {
        gui::App& app = cx;
        app.update_global<ReadOnlySwitches>([&](ReadOnlySwitches& s, gui::App&) { s.prefs.set_context(context_, true); });
    });
    EXPECT_FALSE(kube::check_write(context_));
    // The guard works per context: a read-only switch on one cluster must leave writes to another
    // one open.
    EXPECT_TRUE(kube::check_write("other"));
    act([&](Workspace&, auto& cx) {
        gui::App& app = cx;
        app.update_global<ReadOnlySwitches>([&](ReadOnlySwitches& s, gui::App&) { s.prefs.set_context(context_, false); });
    });
    EXPECT_TRUE(kube::check_write(context_));
}


// Runs the relay's passes until done() holds (the drain itself runs on real time).
TEST_F(ActionEngineTest, TheDemoDrainThroughItsDialogs) {
    // Has to be set before open(), which builds the workspace from this list. With the demo
    // context the drain runs its own script instead of talking to the test server.
    contexts = {kube::demo_context(true)};
    auto w = open();
    auto set = [&](const ActionDialogState::Input& input, const char* text) {
        input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(text, icx); });
    };
    act([&](Workspace& x, auto& cx) {
        // Sets a short pause between the steps of the demo drain, which runs on real time, so that
        // the test ends quickly.
        x.action_dialogs.drain_timing.demo_step = std::chrono::milliseconds(5);
        x.open_action_modal(w.window(), cx, dialog::Drain{DrainOptions{}, "node-x"});
        set(x.action_dialogs.drain_timeout_input, "86401");
        x.submit_action_modal(w.window(), cx);
    });
    // The dialog is still the Drain one and not Draining, so a refused value neither closes it nor
    // moves it on, and no progress record is made.
    EXPECT_TRUE(std::holds_alternative<dialog::Drain>(read().action_dialogs.action_modal->dialog)) << "bad input starts nothing";
    EXPECT_FALSE(read().action_dialogs.drain_progress);
    EXPECT_EQ(read().action_dialogs.drain_timeout_input.read().content(), "86401") << "the typed text stays";

    // Nothing is reopened: the refused submit left the dialog and its inputs in place, so
    // correcting the field and submitting again is enough to start the drain.
    act([&](Workspace& x, auto& cx) {
        set(x.action_dialogs.drain_timeout_input, "");
        x.submit_action_modal(w.window(), cx);
    });
    EXPECT_TRUE(std::holds_alternative<dialog::Draining>(read().action_dialogs.action_modal->dialog));
    ASSERT_TRUE(drain_until(*t, [&] { return read().action_dialogs.drain_progress->finished.has_value(); }));
    const auto& p = *read().action_dialogs.drain_progress;
    EXPECT_EQ(p.count(PodDrainPhase::Evicted), 2u);
    // Pods are keyed "namespace/name" in the plan and the progress alike; a skipped one comes as a
    // pair of that key and the reason.
    EXPECT_EQ(p.plan->skipped.at(0).first, "kube-system/kube-proxy-demo");
    EXPECT_TRUE(read().toasts.toasts().empty()) << "the open Draining dialog shows the end itself";

    // Hidden at once: the end arrives as a toast.
    act([&](Workspace& x, auto& cx) {
        // Open, submit and close share one act(), so the dialog is already closed when the relay
        // delivers its first batch. The end therefore has to come as a toast, unlike in the first
        // half.
        x.open_action_modal(w.window(), cx, dialog::Drain{DrainOptions{}, "node-y"});
        x.submit_action_modal(w.window(), cx);
        x.close_action_modal(w.window(), cx);
    });
    drain_until(*t, [&] { return !read().toasts.toasts().empty(); });
    EXPECT_EQ(toast(1), "Drained `node-y`");
}

// Two nodes of two controlled pods each; the first eviction is held back so
// that a drain is still running when the test acts.
constexpr const char* kTwoNodes = R"(
apiVersion: v1
kind: Node
metadata: {name: node-p}
---
apiVersion: v1
kind: Node
metadata: {name: node-q}
---
apiVersion: v1
kind: Pod
metadata: {name: p1, namespace: shop, ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: web, uid: r1, controller: true}]}
spec: {nodeName: node-p}
---
apiVersion: v1
kind: Pod
metadata: {name: p2, namespace: shop, ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: web, uid: r1, controller: true}]}
spec: {nodeName: node-p}
---
apiVersion: v1
kind: Pod
metadata: {name: q1, namespace: shop, ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: web, uid: r1, controller: true}]}
spec: {nodeName: node-q}
)";

// Waits on the real clock for the drain job, which nobody on the UI side drives any more.
bool server_sees(const std::function<bool()>& done) {
    // The minute is a limit for a test that has gone wrong, not an expected time. done() is asked
    // before the clock, so a condition that already holds returns without any sleep.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A second drain takes over the progress at once, but the first one is not
// stopped: its evictions still reach the server, and its late messages
// change nothing in the window.
TEST_F(ActionEngineTest, ANewDrainLeavesTheRunningOneGoing) {
    api_.load(kTwoNodes);
    // Holds the first drain at p1 for two real seconds, long enough for the second drain to start
    // and finish in the meantime.
    api_.delay("POST", "/api/v1/namespaces/shop/pods/p1/eviction", std::chrono::seconds(2));
    open();
    act([&](Workspace& x, auto& cx) {
        x.action_dialogs.drain_timing.pod_poll = std::chrono::milliseconds(10);
        start_drain(x, cx, {context_, false}, "node-p", kube::DrainOptions{});
    });
    // A plan means that the first drain has picked its pods and goes on to evict them. Starting
    // the second one earlier would not test a drain that is really under way.
    ASSERT_TRUE(drain_until(*t, [&] { return read().action_dialogs.drain_progress->plan.has_value(); }));
    // Guards the test's own premise: if p1 were already gone, the checks below would prove nothing
    // about two drains running side by side.
    ASSERT_TRUE(api_.object("v1", "Pod", "shop", "p1")) << "the first drain is still under way";
    act([&](Workspace& x, auto& cx) { start_drain(x, cx, {context_, false}, "node-q", kube::DrainOptions{}); });
    // Checked without running anything in between: the progress record belongs to the new drain as
    // soon as start_drain returns.
    EXPECT_EQ(read().action_dialogs.drain_progress->node, "node-q");
    ASSERT_TRUE(drain_until(*t, [&] { return !read().toasts.toasts().empty(); }));
    // front() is the oldest toast, so no message about node-p came before the end of node-q.
    EXPECT_EQ(read().toasts.toasts().front().title, "Drained `node-q`") << "nothing says the first drain stopped";

    EXPECT_TRUE(server_sees([&] { return !api_.object("v1", "Pod", "shop", "p1") && !api_.object("v1", "Pod", "shop", "p2"); }))
        << "the first drain evicted its pods";
    // p2 is evicted after the second drain took over, so its single request shows that the first
    // drain went through its whole plan and sent it once.
    EXPECT_EQ(api_.requests_to("POST", "/api/v1/namespaces/shop/pods/p2/eviction").size(), 1u);
    // Its end follows at once; more relay passes bring nothing of it.
    for (int i = 0; i < 20; ++i) {
        // The relay's passes follow the test clock while the drain job runs on real threads, so
        // each round moves both. Twenty rounds make 2.4 seconds of test time and at least 100 ms
        // of real time, room for a stray message to show itself.
        t->advance(std::chrono::milliseconds(120));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t->run_until_parked();
    }
    const auto& p = *read().action_dialogs.drain_progress;
    EXPECT_EQ(p.node, "node-q");
    // Only q1. Had a message of the first drain been applied, p1 or p2 would be in the record too.
    EXPECT_EQ(p.pods.size(), 1u);
    EXPECT_EQ(read().toasts.toasts().size(), 1u) << read().toasts.toasts().back().title;
}

// The window and its workspace going away leaves the drain running to its end.
TEST_F(ActionEngineTest, ADrainOutlivesItsWindow) {
    api_.load(kTwoNodes);
    // Keeps the drain busy at p1 while the window and the app are taken down just below.
    api_.delay("POST", "/api/v1/namespaces/shop/pods/p1/eviction", std::chrono::milliseconds(300));
    open();
    act([&](Workspace& x, auto& cx) {
        x.action_dialogs.drain_timing.pod_poll = std::chrono::milliseconds(10);
        start_drain(x, cx, {context_, false}, "node-p", kube::DrainOptions{});
    });
    // Drops the workspace handle, then the test app. After this read(), act() and the toasts have
    // nothing behind them, so the remaining checks ask only the API server.
    ws = {};
    t.reset();
    EXPECT_TRUE(server_sees([&] { return !api_.object("v1", "Pod", "shop", "p1") && !api_.object("v1", "Pod", "shop", "p2"); }));
    EXPECT_EQ((*api_.object("v1", "Node", "", "node-p"))["spec"]["unschedulable"], true);
    EXPECT_TRUE(api_.object("v1", "Pod", "shop", "q1")) << "only the drained node's pods";
}

// Batches as the relay hands them over: each pod's last message holds, an end
// gives one text (a toast only while the Draining dialog is closed) and a
// snapshot reload, and nothing lands once the record is gone.
TEST_F(ActionEngineTest, DrainBatchesUpdateTheProgress) {
    using namespace kube::drain_event;
    contexts = {kube::demo_context(true)};
    auto w = open();
    // at() throws for an unknown key, so a pod missing from the record fails the test instead of
    // reading as some default phase.
    auto phase = [&](const char* key) { return read().action_dialogs.drain_progress->pods.at(key).phase; };
    const auto loads = read().snapshot_generation;
    // No drain job runs here: the record is built by hand and the events are passed straight to
    // apply_drain_events, which makes the content of each batch exact.
    act([&](Workspace& x, auto& cx) {
        DrainProgress p;
        p.node = "node-a";
        x.action_dialogs.drain_progress = std::move(p);
        kube::DrainPlan plan;
        plan.evict = {"shop/a", "shop/b", "shop/c"};
        // The plan queues all three pods and the later messages move them: a goes through Evicting
        // to Evicted, b stops at Evicting, and c gets no message and stays Queued.
        apply_drain_events(x, cx, {Cordoned{}, Plan{plan}, Evicting{"shop/a"}, Evicted{"shop/a"}, Evicting{"shop/b"}});
    });
    EXPECT_TRUE(read().action_dialogs.drain_progress->cordoned);
    EXPECT_EQ(phase("shop/a"), PodDrainPhase::Evicted);
    EXPECT_EQ(phase("shop/b"), PodDrainPhase::Evicting);
    EXPECT_EQ(phase("shop/c"), PodDrainPhase::Queued);
    EXPECT_EQ(read().snapshot_generation, loads) << "no end, no reload";

    act([&](Workspace& x, auto& cx) {
        // Finished carries the evicted count and then the failed one: a and b went, c timed out,
        // so (2, 1). The failed count is the number in the toast.
        apply_drain_events(x, cx, {Evicted{"shop/b"}, Evicting{"shop/c"},
                                   PodFailed{"shop/c", "Timed out waiting for it to terminate"}, Finished{2, 1}});
    });
    EXPECT_EQ(read().action_dialogs.drain_progress->pods.at("shop/c").message, "Timed out waiting for it to terminate");
    EXPECT_EQ(read().action_dialogs.drain_progress->finished, std::make_optional(std::pair<std::uint64_t, std::uint64_t>(2, 1)));
    EXPECT_EQ(toast(1), "Drain of `node-a` failed for 1 pods");
    EXPECT_EQ(read().snapshot_generation, loads + 1);

    // A fresh record with the Draining dialog open. The end still reloads the snapshot, to loads +
    // 2, but adds no toast, so the count stays at the 1 from node-a.
    act([&](Workspace& x, auto& cx) {
        DrainProgress p;
        p.node = "node-b";
        x.action_dialogs.drain_progress = std::move(p);
        x.open_action_modal(w.window(), cx, dialog::Draining{});
        apply_drain_events(x, cx, {Cordoned{}, Plan{kube::DrainPlan{}}, Finished{0, 0}});
    });
    EXPECT_EQ(read().toasts.toasts().size(), 1u) << "the open dialog shows the end itself";
    EXPECT_EQ(read().snapshot_generation, loads + 2);
    EXPECT_TRUE(read().action_dialogs.drain_progress->pods.empty());

    act([&](Workspace& x, auto& cx) {
        // With the record gone, a late batch must be dropped whole: no new record, no toast and no
        // reload, even though Failed would otherwise be an end.
        x.action_dialogs.drain_progress.reset();
        apply_drain_events(x, cx, {Failed{"late"}});
    });
    EXPECT_FALSE(read().action_dialogs.drain_progress);
    EXPECT_EQ(read().snapshot_generation, loads + 2);
    EXPECT_EQ(read().toasts.toasts().size(), 1u);
}

// Each switch of the drain options, clicked in the dialog, reaches the drain:
// the pod it is about is skipped or evicted instead of blocking the node.
TEST_F(ActionEngineTest, TheDrainSwitchesReachTheDrain) {
    api_.load(R"(
apiVersion: v1
kind: Node
metadata: {name: node-ds}
---
apiVersion: v1
kind: Node
metadata: {name: node-empty}
---
apiVersion: v1
kind: Node
metadata: {name: node-force}
---
apiVersion: v1
kind: Pod
metadata: {name: proxy-1, namespace: kube-system, ownerReferences: [{apiVersion: apps/v1, kind: DaemonSet, name: proxy, uid: d1, controller: true}]}
spec: {nodeName: node-ds}
---
apiVersion: v1
kind: Pod
metadata: {name: scratch, namespace: shop, ownerReferences: [{apiVersion: apps/v1, kind: ReplicaSet, name: web, uid: r1, controller: true}]}
spec: {nodeName: node-empty, volumes: [{name: v, emptyDir: {}}]}
---
apiVersion: v1
kind: Pod
metadata: {name: bare, namespace: shop}
spec: {nodeName: node-force}
)");
    auto w = open();
    // The first row shows what blocks without any switch. The last row uses the same bare pod with
    // force on, so the pair shows that the switch alone makes the difference.
    const struct {
        const char* click;  // none: every switch stays off
        const char* node;
        const char* pod;
        const char* want;  // "evicted", "skipped" or the blocking reason
    } cases[] = {
        {nullptr, "node-force", "shop/bare", "Not managed by a controller"},
        {"ka-drain-ds", "node-ds", "kube-system/proxy-1", "skipped"},
        {"ka-drain-empty", "node-empty", "shop/scratch", "evicted"},
        {"ka-drain-force", "node-force", "shop/bare", "evicted"},
    };
    for (const auto& c : cases) {
        const std::string label = c.click ? c.click : "no switch";
        DrainOptions off;
        // Turned off by hand so that every case starts with no switch on. The check after the
        // click counts on that: one click must leave exactly one option set, for example 1 + 0 +
        // 0.
        off.ignore_daemonsets = false;
        act([&](Workspace& x, auto& cx) {
            x.action_dialogs.drain_timing.pod_poll = std::chrono::milliseconds(10);
            x.open_action_modal(w.window(), cx, dialog::Drain{off, c.node});
        });
        t->advance(std::chrono::milliseconds(300));
        w.draw();
        if (c.click) {
            w.click(c.click);
            const auto& o = std::get<dialog::Drain>(read().action_dialogs.action_modal->dialog).options;
            EXPECT_EQ(int(o.ignore_daemonsets) + int(o.delete_emptydir_data) + int(o.force), 1) << label;
        }
        w.draw();
        w.click("ka-modal-primary");
        ASSERT_TRUE(drain_until(*t, [&] {
            const auto& p = read().action_dialogs.drain_progress;
            // The record of the case before stays until the new drain replaces it and already
            // counts as ended, so without the node's name the wait could stop on the wrong drain.
            // Blocked and failed drains end the wait too, as they may never finish.
            return p && p->node == c.node && (p->finished || !p->blocked.empty() || p->error);
        })) << label;
        const auto& p = *read().action_dialogs.drain_progress;
        EXPECT_FALSE(p.error) << label << ": " << p.error.value_or("");
        const std::string key = c.pod;
        const auto slash = key.find('/');
        // Splits "kube-system/proxy-1" at index 11 into namespace and name. The log is not cleared
        // between cases: the bare pod's single eviction in the last case holds only because the
        // first case sent none.
        const auto evictions = api_.requests_to(
            "POST", "/api/v1/namespaces/" + key.substr(0, slash) + "/pods/" + key.substr(slash + 1) + "/eviction");
        if (std::string_view(c.want) == "evicted") {
            EXPECT_TRUE(p.blocked.empty()) << label;
            EXPECT_EQ(evictions.size(), 1u) << label;
            EXPECT_EQ(p.pods.at(key).phase, PodDrainPhase::Evicted) << label;
            EXPECT_FALSE(api_.object("v1", "Pod", key.substr(0, slash), key.substr(slash + 1))) << label;
        } else if (std::string_view(c.want) == "skipped") {
            EXPECT_TRUE(p.blocked.empty()) << label;
            EXPECT_TRUE(evictions.empty()) << label;
            ASSERT_TRUE(p.plan) << label;
            // A skipped pod is listed in the plan with its reason, so the user can see why it was
            // left on the node.
            EXPECT_EQ(p.plan->skipped, (std::vector<kube::PodReason>{{key, "DaemonSet"}})) << label;
        } else {
            EXPECT_TRUE(evictions.empty()) << label;
            EXPECT_EQ(p.blocked, (std::vector<kube::PodReason>{{key, c.want}})) << label;
        }
    }
}

// A grace period of only white space (U+00A0, U+3000 among it) is no grace
// period for the field and for the eviction alike: the pod's own.
TEST_F(ActionEngineTest, AGracePeriodOfWhiteSpaceIsThePodsOwn) {
    api_.load("apiVersion: v1\nkind: Node\nmetadata: {name: node-g}\n");
    auto w = open();
    const struct {
        const char* typed;
        std::optional<int> grace;
    } cases[] = {{"\u00a0", std::nullopt}, {"\u3000", std::nullopt}, {" \u00a0\u3000\t", std::nullopt},
                 {"\u00a030\u3000", 30}, {"0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The drain of each case evicts this pod, so it is loaded anew every time. The log is
        // cleared after it, so that exactly one eviction is expected per case.
        api_.load("apiVersion: v1\nkind: Pod\nmetadata: {name: g, namespace: shop, ownerReferences: [{apiVersion: apps/v1, "
                  "kind: ReplicaSet, name: web, uid: r1, controller: true}]}\nspec: {nodeName: node-g}\n");
        api_.clear_log();
        act([&](Workspace& x, auto& cx) {
            x.action_dialogs.drain_timing.pod_poll = std::chrono::milliseconds(10);
            x.open_action_modal(w.window(), cx, dialog::Drain{DrainOptions{}, "node-g"});
        });
        t->advance(std::chrono::milliseconds(300));
        w.draw();
        // The grace period is the left of the dialog's two fields.
        const auto card = w.bounds("ka-modal-card");
        ASSERT_TRUE(card);
        std::optional<gui::Bounds> grace;
        // Inputs outside the dialog's card are passed over, and of those inside the one furthest
        // left is kept.
        for (const auto& n : w.find_all("kelmo-input"))
            if (card->contains(n.bounds.center()) && (!grace || n.bounds.left() < grace->left())) grace = n.bounds;
        ASSERT_TRUE(grace) << w.dump();
        w.click_at(grace->center());
        // Committed as one piece of text, the way an input method does it, so that the unusual
        // spaces reach the field unchanged.
        ASSERT_TRUE(w.ime_commit(c.typed)) << "typed into the grace period";
        w.draw();
        // The field keeps what was typed, spaces included; the trimming applies to the value that
        // is checked and sent.
        EXPECT_EQ(read().action_dialogs.drain_grace_input.read().content(), c.typed);
        EXPECT_FALSE(w.has_text("Use a number from 0 to 3600"));
        w.click("ka-modal-primary");
        ASSERT_TRUE(drain_until(*t, [&] {
            const auto& p = read().action_dialogs.drain_progress;
            return p && p->node == "node-g" && (p->finished || p->error);
        }));
        const auto evictions = api_.requests_to("POST", "/api/v1/namespaces/shop/pods/g/eviction");
        ASSERT_EQ(evictions.size(), 1u);
        const auto body = nlohmann::json::parse(evictions[0].body);
        const auto options = body.value("deleteOptions", nlohmann::json::object());
        // The fallback of -1 matches neither 30 nor 0, so a missing field fails even in the case
        // that expects 0. For white space the key must be absent altogether, which leaves the
        // pod's own grace period in force.
        if (c.grace) EXPECT_EQ(options.value("gracePeriodSeconds", -1), *c.grace) << evictions[0].body;
        else EXPECT_FALSE(options.contains("gracePeriodSeconds")) << evictions[0].body;
    }
}

// A drain that meets a pod it may not evict stops before the first eviction and leads back to the
// options.
TEST_F(ActionEngineTest, BlockedPodsAskForOptions) {
    // The pod has no owner reference, so the default options do not allow its eviction.
    api_.load("apiVersion: v1\nkind: Pod\nmetadata: {name: bare, namespace: shop}\nspec: {nodeName: node-a}\n");
    auto w = open();
    act([&](Workspace& x, auto& cx) { start_drain(x, cx, {context_, false}, "node-a", kube::DrainOptions{}); });
    ASSERT_TRUE(drain_until(*t, [&] { return !read().action_dialogs.drain_progress->blocked.empty(); }));
    EXPECT_EQ(toast(1), "Drain of `node-a` stopped: some pods need an option");
    EXPECT_TRUE(api_.requests_to("POST", "/api/v1/namespaces/shop/pods/bare/eviction").empty());
    act([&](Workspace& x, auto& cx) {
        // With blocked pods in the record, the Draining dialog's primary action goes back to the
        // Drain dialog instead of ending anything.
        x.open_action_modal(w.window(), cx, dialog::Draining{});
        x.submit_action_modal(w.window(), cx);  // "Change options"
    });
    const auto& reopened = std::get<dialog::Drain>(read().action_dialogs.action_modal->dialog);
    // The reopened dialog has all three options on, though the drain was started with the
    // defaults. The old record is cleared along with it, so the next submit starts from nothing.
    EXPECT_TRUE(reopened.options.ignore_daemonsets && reopened.options.delete_emptydir_data && reopened.options.force);
    EXPECT_FALSE(read().action_dialogs.drain_progress);
}


}  // namespace
}  // namespace kelmo::app::test
