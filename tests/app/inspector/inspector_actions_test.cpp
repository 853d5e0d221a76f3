// The inspector's actions popover: its rows per kind and context in their
// order, where it sits, the replicas buttons, what the copy rows take, the
// rows inside a popout window and the backdrop closing it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/views/ka/inspector/inspector_actions.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

// Checks the kubectl command built for hand-made rows, then drives the inspector's actions popover
// on the demo cluster. ActionsTest::open_on selects a row and opens the popover; the tests look up
// rows by id beneath it, click them, and read the outcome from the clipboard, the toasts or the
// workspace's state. Most of that turns on open_popover: a copy, restart, delete or logs click
// sets it to None, so a test must press the actions button again before its next row, whereas the
// replicas buttons leave it open.
TEST(InspectorActions, KubectlCommand) {
    kube::ResourceRow pod;
    pod.kind = ResourceKind::Pods;
    pod.name = "web-0";
    pod.ns = "shop";
    EXPECT_EQ(ka::kubectl_get_command(pod), "kubectl get pods web-0 -n shop -o yaml");
    // No namespace is set, so the command has no -n part.
    kube::ResourceRow node;
    node.kind = ResourceKind::Nodes;
    node.name = "worker-1";
    EXPECT_EQ(ka::kubectl_get_command(node), "kubectl get nodes worker-1 -o yaml");

    // The generic view's rows name the type it lists, never "dynamic".
    kube::ResourceRow widget;
    widget.kind = ResourceKind::Dynamic;
    widget.name = "w1";
    widget.ns = "shop";
    widget.object = {{"apiVersion", "example.com/v1"}, {"kind", "Widget"}};
    // The two entries differ in their group alone: example.com is appended to the plural as
    // widgets.example.com, and the empty core group leaves plain widgets.
    const auto listed = kube::make_catalogue_entry("example.com", "v1", "Widget", "widgets", {}, true);
    const auto core = kube::make_catalogue_entry("", "v1", "Widget", "widgets", {}, true);
    struct Case {
        const kube::ApiResourceEntry* type;
        nlohmann::ordered_json object;
        const char* line;
    };
    // A listed type gives its plural name. Without one the object's own kind is used in lower
    // case, with the group taken from apiVersion: example.com/v1 gives widget.example.com, and v1,
    // having no group, gives widget. With neither type nor object, the view's own name remains.
    for (const Case& c : {Case{&listed, widget.object, "kubectl get widgets.example.com w1 -n shop -o yaml"},
                          Case{&core, widget.object, "kubectl get widgets w1 -n shop -o yaml"},
                          Case{nullptr, widget.object, "kubectl get widget.example.com w1 -n shop -o yaml"},
                          Case{nullptr, {{"apiVersion", "v1"}, {"kind", "Widget"}}, "kubectl get widget w1 -n shop -o yaml"},
                          Case{nullptr, nullptr, "kubectl get dynamic w1 -n shop -o yaml"}}) {
        // Each case holds its own copy of the object, so overwriting the widget's here leaves the
        // later cases as they were.
        widget.object = c.object;
        EXPECT_EQ(ka::kubectl_get_command(widget, c.type), c.line);
    }
}

class ActionsTest : public WorkspaceTest {
protected:
    // Selects the first visible row that pick accepts, or the first row of all when there is no
    // pick or nothing matches. The view must have at least one visible row. It is set in an act of
    // its own, before the rows are read in the next.
    gui::TestWindow open_on(ResourceKind view, std::function<bool(const kube::ResourceRow&)> pick = nullptr) {
        contexts = {kube::demo_context(true)};
        auto w = open();
        act([view](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, view); });
        act([&](Workspace& x, WorkspaceCx& cx) {
            const kube::ResourceRow* chosen = x.visible_rows().front();
            if (pick)
                for (const auto* r : x.visible_rows())
                    if (pick(*r)) {
                        chosen = r;
                        break;
                    }
            x.select_resource(cx, chosen->id);
        });
        // Test time passes after the selection and again after the click, so the positions callers
        // read are those of a popover that has had 300 ms to open.
        t->advance(milliseconds(400));
        w.click("inspector-actions-btn");
        t->advance(milliseconds(300));
        return w;
    }
    // Writes the flag straight into the workspace, hence the notify to have it drawn again. It may
    // be called with the popover open, whose rows then change in place.
    void set_read_only(bool on) {
        act([on](Workspace& x, WorkspaceCx& cx) {
            x.action_dialogs.all_read_only = on;
            cx.notify();
        });
    }
    // Every id present, drawn top to bottom in this order.
    static void expect_rows(gui::TestWindow& w, const std::vector<std::string>& ids) {
        // Starting below zero lets the first row lie at 0. The comparison is strict, so two rows
        // at the same height fail. A missing id ends this helper but not the test that called it.
        float last = -1;
        for (const auto& id : ids) {
            const auto b = w.bounds("insp-actions-popover > " + id);
            ASSERT_TRUE(b) << id << "\n" << w.dump();
            EXPECT_GT(b->origin.y, last) << id;
            last = b->origin.y;
        }
    }
    // Looks beneath the popover alone, so a control with the same id elsewhere in the window does
    // not count.
    static void expect_absent(gui::TestWindow& w, const std::vector<std::string>& ids) {
        for (const auto& id : ids) EXPECT_FALSE(w.find("insp-actions-popover > " + id)) << id;
    }
    // Saves a picture when KELMO_TEST_CAPTURES names a folder and does nothing otherwise. The
    // result of the save is dropped, so a failed one does not fail the test.
    static void capture(gui::TestWindow& w, const std::string& name) {
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/" + name + ".png");
    }
    // Matches the whole title against every toast still held. An older toast with the same title
    // counts as well, so a test that waits for one title twice must empty the toasts in between.
    bool toasted(const std::string& title) {
        for (const auto& toast : read().toasts.toasts())
            if (toast.title == title) return true;
        return false;
    }
    // Changes the desired count in the snapshot's row, not at the cluster; nullopt leaves the row
    // without a count. Something must be selected, since selected_key is dereferenced.
    void set_desired(std::optional<std::int32_t> n) {
        act([n](Workspace& x, WorkspaceCx& cx) {
            for (auto& r : x.snapshot.lists[x.view])
                if (r.id == *x.selected_key) r.desired = n;
            cx.notify();
        });
        t->advance(milliseconds(50));
    }
};

TEST_F(ActionsTest, WritablePodRowsInOrderAndPlace) {
    auto w = open_on(ResourceKind::Pods, [](const kube::ResourceRow& r) { return !r.containers.empty(); });
    const auto panel = w.bounds("insp-actions-popover");
    ASSERT_TRUE(panel) << w.dump();
    EXPECT_FLOAT_EQ(panel->origin.y, 94);
    // The right edge lies at 1420 of the window's 1440, which with the width of 236 puts the left
    // edge at 1184.
    EXPECT_FLOAT_EQ(1440 - (panel->origin.x + panel->size.width), 20);
    EXPECT_FLOAT_EQ(panel->size.width, 236);
    expect_rows(w, {"act-open-logs", "act-open-exec", "act-open-popout", "ka-act-pf", "ka-act-attach", "ka-act-image",
                    "ka-act-edit", "act-copy-name", "act-copy-yaml", "act-copy-kubectl", "delete-res-btn"});
    expect_absent(w, {"act-replicas", "rollout-restart-btn"});
    EXPECT_FALSE(w.has_text("Read-only"));
    capture(w, "insp-actions-pod");

    const auto& row = *read().selected_resource();
    w.click("act-copy-kubectl");
    // The expected text is built from whichever row was picked, so the test does not depend on the
    // demo's pod names, but the pod must have a namespace.
    EXPECT_EQ(t->clipboard().read_text().value_or(""), "kubectl get pods " + row.name + " -n " + *row.ns + " -o yaml");
    EXPECT_TRUE(w.has_text("Copied kubectl command"));
    // One click has three results: the command on the clipboard, a toast, and the popover closed
    // both in the state and in what is drawn.
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    EXPECT_FALSE(w.find("insp-actions-popover"));
}

TEST_F(ActionsTest, ReadOnlyPodKeepsWhatChangesNothingAndShowsTheBadge) {
    auto w = open_on(ResourceKind::Pods);
    set_read_only(true);
    // Of the eleven rows of a writable pod, five go: exec, attach, image, edit and delete. These
    // six stay, in the same order.
    expect_rows(w, {"act-open-logs", "act-open-popout", "ka-act-pf", "act-copy-name", "act-copy-yaml",
                    "act-copy-kubectl"});
    expect_absent(w, {"act-open-exec", "ka-act-attach", "ka-act-image", "ka-act-edit", "delete-res-btn"});
    EXPECT_TRUE(w.has_text("Read-only"));
    capture(w, "insp-actions-pod-read-only");
    EXPECT_GT(w.bounds("insp-actions-popover")->size.height, w.bounds("insp-actions-popover > act-copy-kubectl")->size.height);
}

TEST_F(ActionsTest, GenericViewCopiesTheListedType) {
    contexts = {kube::demo_context(true)};
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) {
        // The plural widgets comes from this entry. From the row's object alone the command would
        // name widget.example.com, as the cases of KubectlCommand show.
        x.kb.dynamic_resource = kube::make_catalogue_entry("example.com", "v1", "Widget", "widgets", {}, true);
        kube::ResourceRow row;
        row.kind = ResourceKind::Dynamic;
        row.id = "widget-uid";
        row.name = "w1";
        row.ns = "shop";
        row.object = {{"apiVersion", "example.com/v1"}, {"kind", "Widget"}, {"metadata", {{"name", "w1"}}}};
        // The row must be in the list before it can be selected by its id, which is why this test
        // does the steps of open_on itself.
        x.snapshot.lists[ResourceKind::Dynamic] = {row};
        x.set_view(cx, ResourceKind::Dynamic);
        x.select_resource(cx, "widget-uid");
    });
    t->advance(milliseconds(400));
    w.click("inspector-actions-btn");
    t->advance(milliseconds(300));
    w.click("act-copy-kubectl");
    EXPECT_EQ(t->clipboard().read_text().value_or(""), "kubectl get widgets.example.com w1 -n shop -o yaml");
}

TEST_F(ActionsTest, NodeRowsWritableAndReadOnly) {
    auto w = open_on(ResourceKind::Nodes);
    expect_rows(w, {"act-open-popout", "ka-act-node-shell", "ka-act-drain", "ka-act-edit", "act-copy-name",
                    "act-copy-yaml", "act-copy-kubectl"});
    // Either row will do, as the test does not settle whether the first node is cordoned.
    EXPECT_TRUE(w.find("insp-actions-popover > ka-act-cordon") || w.find("insp-actions-popover > ka-act-uncordon"));
    expect_absent(w, {"act-open-logs", "act-open-exec", "act-replicas", "rollout-restart-btn", "delete-res-btn"});
    w.click("act-copy-kubectl");
    EXPECT_EQ(t->clipboard().read_text().value_or(""),
              "kubectl get nodes " + read().selected_resource()->name + " -o yaml");

    // The copy above closed the popover. It is opened again while still writable, and then loses
    // its changing rows under the reader's eyes.
    w.click("inspector-actions-btn");
    set_read_only(true);
    expect_absent(w, {"ka-act-node-shell", "ka-act-cordon", "ka-act-uncordon", "ka-act-drain", "ka-act-edit"});
    EXPECT_TRUE(w.has_text("Read-only"));
}

TEST_F(ActionsTest, RowsByWorkloadKind) {
    struct Case {
        ResourceKind kind;
        std::vector<std::string> present, absent;
    };
    // The lists name telling rows and are not complete; those in present must also appear in the
    // order given here.
    const std::vector<Case> cases = {
        {ResourceKind::Deployments, {"act-open-logs", "act-open-popout", "act-replicas", "rollout-restart-btn", "delete-res-btn"},
         {"act-open-exec"}},
        {ResourceKind::DaemonSets, {"act-open-logs", "rollout-restart-btn", "delete-res-btn"}, {"act-replicas"}},
        {ResourceKind::StatefulSets, {"act-replicas", "rollout-restart-btn"}, {"act-open-exec"}},
        {ResourceKind::ReplicaSets, {"act-open-logs", "delete-res-btn"}, {"act-replicas", "rollout-restart-btn"}},
        {ResourceKind::CronJobs, {"delete-res-btn"}, {"act-open-logs", "act-replicas"}},
        {ResourceKind::ConfigMaps, {"act-copy-yaml", "delete-res-btn"}, {"act-open-logs", "rollout-restart-btn"}},
        {ResourceKind::Namespaces, {"act-copy-name"}, {"delete-res-btn", "act-open-logs"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kube::view_id(c.kind)));
        auto w = open_on(c.kind);
        expect_rows(w, c.present);
        expect_absent(w, c.absent);
        // The workspace handle is let go before the test app is reset, and the next round's
        // open_on opens a fresh workspace, so no selection or open popover carries over.
        ws = {};
        t.reset();
    }
}

TEST_F(ActionsTest, ReplicasCountFromTheRowNeverBelowZeroAndThePopoverStays) {
    auto w = open_on(ResourceKind::Deployments);
    const std::string name = read().selected_resource()->name;
    // A row without a count is shown as 1, so one press of the minus button asks for 0.
    set_desired(std::nullopt);
    EXPECT_TRUE(w.has_text("Replicas"));
    EXPECT_EQ(w.text("insp-actions-popover > act-replicas > scale-count"), "1");
    capture(w, "insp-actions-deployment");
    w.click("scale-dec-btn");
    ASSERT_TRUE(t->run_until([&] { return toasted("Scaled `" + name + "` to 0 replicas"); }));
    EXPECT_EQ(read().open_popover, OpenPopover::InspectorActions);

    set_desired(0);
    // The toast of the first press has the same title as the one awaited next and would end that
    // wait at once. With the row at 0, another press must ask for 0 again and not for -1.
    act([](Workspace& x, WorkspaceCx&) { x.toasts = {}; });
    w.click("scale-dec-btn");
    ASSERT_TRUE(t->run_until([&] { return toasted("Scaled `" + name + "` to 0 replicas"); }));

    set_desired(3);
    EXPECT_EQ(w.text("act-replicas > scale-count"), "3");
    w.click("scale-inc-btn");
    ASSERT_TRUE(t->run_until([&] { return toasted("Scaled `" + name + "` to 4 replicas"); }));
    // Emptied again, since the second press must bring a toast of its own. It says 4 and not 5
    // because each press counts from the row's desired count and not from the last request.
    act([](Workspace& x, WorkspaceCx&) { x.toasts = {}; });
    w.click("scale-inc-btn");  // the row still says 3
    ASSERT_TRUE(t->run_until([&] { return toasted("Scaled `" + name + "` to 4 replicas"); }));
    EXPECT_TRUE(w.find("insp-actions-popover"));
}

TEST_F(ActionsTest, RestartDeleteAndLogsCloseThePopoverFirst) {
    auto w = open_on(ResourceKind::Deployments);
    const std::string name = read().selected_resource()->name;
    w.click("rollout-restart-btn");
    // Read straight after the click and before the wait for the toast, which shows that the
    // popover does not stay open until the restart is done.
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    ASSERT_TRUE(t->run_until([&] { return toasted("Triggered rolling restart for `" + name + "`"); }));

    w.click("inspector-actions-btn");
    w.click("delete-res-btn");
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    ASSERT_TRUE(read().action_dialogs.action_modal);
    // get_if gives null when the open modal is some other dialog, so the pointer is checked before
    // its targets are read, and their number before the first is indexed.
    const auto* del = std::get_if<dialog::Delete>(&read().action_dialogs.action_modal->dialog);
    ASSERT_TRUE(del);
    ASSERT_EQ(del->targets.size(), 1u);
    EXPECT_EQ(del->targets[0].name, name);
    EXPECT_EQ(del->targets[0].kind, ResourceKind::Deployments);
    // The dialog is closed and given time to go before the actions button beneath it is clicked
    // again.
    act([&](Workspace& x, WorkspaceCx& cx) { x.close_action_modal(w.window(), cx); });
    t->advance(milliseconds(400));

    w.click("inspector-actions-btn");
    w.click("act-open-logs");
    EXPECT_EQ(read().inspector_tab, kTabLogs);
    EXPECT_EQ(read().open_popover, OpenPopover::None);
}

TEST_F(ActionsTest, InsideAPopoutThereIsNoPopoutRowNorButton) {
    auto w = open_on(ResourceKind::Pods);
    EXPECT_TRUE(w.find("popout-inspector-btn"));
    // Makes this very window a popout by setting its state, with the popover left open, so the
    // same popover is seen to lose its popout row. The button was checked beforehand, so its
    // absence at the end is due to this change.
    act([](Workspace& x, WorkspaceCx& cx) {
        const auto& row = *x.selected_resource();
        x.popout_target = PopoutTarget{row.kind, 0, x.current_context_name(), row.ns, row.name, ""};
        x.popout_resolved = true;
        cx.notify();
    });
    t->advance(milliseconds(50));
    ASSERT_TRUE(w.find("insp-actions-popover")) << w.dump();
    expect_absent(w, {"act-open-popout"});
    expect_rows(w, {"act-open-logs", "act-open-exec", "ka-act-pf", "act-copy-name"});
    EXPECT_FALSE(w.find("popout-inspector-btn"));
}

TEST_F(ActionsTest, TheBackdropClosesAndTakesThePress) {
    auto w = open_on(ResourceKind::Nodes);
    const auto panel = *w.bounds("insp-actions-popover");
    w.click_at({panel.origin.x + 4, panel.origin.y + 3});  // inside, between rows
    EXPECT_EQ(read().open_popover, OpenPopover::InspectorActions);
    // This point is 200 below the panel's lower edge, on the backdrop. The press closes the
    // popover and goes no further, so the selection is still there afterwards.
    w.click_at({panel.origin.x + 10, panel.origin.y + panel.size.height + 200});
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    EXPECT_TRUE(read().selected_key) << "the press reached nothing beneath";

    // A right press over a table row closes it too and opens no row menu.
    w.click("inspector-actions-btn");
    ASSERT_EQ(read().open_popover, OpenPopover::InspectorActions);
    const auto row = w.bounds("tbl-row#1");
    ASSERT_TRUE(row) << w.dump();
    // Press and release are sent apart, at the middle of a row that lies under the backdrop. Had
    // the press reached the table, row_menu_key would be set.
    w.mouse_down(row->center(), gui::MouseButton::Right);
    w.mouse_up(row->center(), gui::MouseButton::Right);
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    EXPECT_FALSE(read().row_menu_key);
    t->advance(milliseconds(50));
    EXPECT_FALSE(w.find("insp-actions-popover"));
}

TEST_F(ActionsTest, ExecShellOpensTheExecTab) {
    auto w = open_on(ResourceKind::Pods);
    w.click("act-open-exec");
    EXPECT_EQ(read().inspector_tab, kTabExec);
    // Asks just that a session was started; the test does not wait for it to connect.
    EXPECT_NE(read().inspector.exec_status, ExecStatus::Idle);
}

}  // namespace
}  // namespace kelmo::app::test
