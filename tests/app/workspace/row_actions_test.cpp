// The bulk bar, the row menu and the action dialogs on the demo cluster,
// with a recording engine in place of the operations not built here.
#include <gtest/gtest.h>

#include <chrono>

#include "app/views/ka/dialogs/action_modal_view.h"
#include "app/workspace/action_engine.h"
#include "app/workspace/dialog_tasks.h"
#include "app/workspace/key_bindings.h"
#include "app/main/script/script_step.h"
#include "app/main/script/script_text.h"
#include "gui/scene.h"
#include "ui/render_fn.h"
#include "workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;
using ui::testing::descendants;

// Writes each call down as one line of text and does nothing else, so dialogs stay open after a
// submission and the tests can compare what was asked for.
struct RecordingEngine final : ActionEngine {
    std::vector<std::string> calls;
    void submit_action_modal(Workspace& ws, gui::Window&, WorkspaceCx&) override {
        // The number is the position of the dialog's type in the ActionDialog variant: the port
        // forward is 0 and the delete is 3. Reordering the variant changes the expected texts
        // below. A dialog has to be open, since the optional is read without a check.
        calls.push_back("submit " + std::to_string(ws.action_dialogs.action_modal->dialog.index()));
    }
    void restart_workloads(Workspace&, WorkspaceCx&, std::vector<ActionTarget> t) override {
        // Names the first target's namespace and needs at least one target; front() of an empty
        // list is undefined.
        calls.push_back("restart " + std::to_string(t.size()) + " " + t.front().ns.value_or("?"));
    }
    void run_operation(Workspace&, gui::Window&, WorkspaceCx&, RowOperation op, const kube::ResourceRow& row) override {
        calls.push_back("op " + std::to_string(static_cast<int>(op)) + " " + row.name);
    }
};

class RowActions : public WorkspaceTest {
protected:
    // The demo context and the view variable are set before the workspace opens. The recording
    // engine replaces the workspace's own afterwards, so it must be in place before a test presses
    // a button that runs something.
    gui::TestWindow open_view(const char* view, gui::Size size = {1440, 900}) {
        contexts = {kube::demo_context(true)};
        ScopedEnv v("KELMO_VIEW", view);
        auto w = open(size);
        act([&](Workspace& x, auto&) { x.action_dialogs.engine = engine; });
        w.draw();
        return w;
    }
    // Ticks the first n listed rows.
    void tick(gui::TestWindow& w, std::size_t n) {
        act([&](Workspace& x, auto& cx) {
            // The visible positions are rebuilt before they are used as indexes into the
            // snapshot's rows. A visible position is not a row index: sorting and filtering lie
            // between the two.
            x.rebuild_table_rows();
            const auto& rows = x.snapshot.rows(x.view);
            // The ids go into a set, so ticking 1 row and then 3 leaves 3 ticked and not 4. n must
            // not exceed the number of visible rows.
            for (std::size_t p = 0; p < n; ++p) x.checked_rows.insert(rows[x.table_rows.visible_rows()[p]].id);
            cx.notify();
        });
        w.draw();
    }
    // Turns a position on the screen into the row's id by way of the visible order. It returns a
    // copy, which stays good when the snapshot changes.
    std::string key_at(std::size_t p) {
        const auto& x = read();
        return x.snapshot.rows(x.view)[x.table_rows.visible_rows()[p]].id;
    }
    void menu_for(gui::TestWindow& w, std::size_t p, gui::Point at = {400, 200}) {
        const auto key = key_at(p);
        act([&](Workspace& x, auto& cx) { x.open_row_menu(cx, key, p, at); });
        w.draw();
    }
    // Collects the ids of the menu's entries in the order of the tree, so a comparison checks the
    // order of the rows too. Other nodes, such as the wrappers, are passed over because their ids
    // begin differently.
    std::vector<std::string> menu_ids(gui::TestWindow& w) {
        std::vector<std::string> ids;
        for (const auto& n : descendants(w, "row-ctx-menu"))
            if (n.id) {
                const auto& seg = n.id->path.back();
                const std::string text = seg.name;
                if (text.rfind("ctx-", 0) == 0 || text.rfind("ka-act-", 0) == 0) ids.push_back(text);
            }
        return ids;
    }
    // Sets the flag and asks for a redraw without drawing. A test that looks at the window draws
    // it itself.
    void set_read_only() {
        act([](Workspace& x, auto& cx) {
            x.action_dialogs.all_read_only = true;
            cx.notify();
        });
    }
    // The fields of the last frame drawn with the red border of a text that
    // breaks their rule.
    static std::size_t red_fields(const gui::TestWindow& w) {
        std::size_t n = 0;
        for (const auto& item : w.window().scene().items()) {
            const auto* q = std::get_if<gui::Quad>(&item);
            if (q && q->border_widths.top == 1 && q->border_colors.top == gui::rgb(0xe5484d)) ++n;
        }
        return n;
    }
    // Shared with the workspace it is given to, so the test can read the calls while the workspace
    // uses the same object.
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
};

// What a row offers follows its kind and its object: flags count only as a
// boolean true, an image only for kinds that run containers, an edit only
// where the object can be written back, and a read-only context keeps only
// the port forwards.
TEST(RowActionList, FollowsKindObjectAndLock) {
    using A = ActionKind;
    kube::ContainerInfo app_container;
    app_container.name = "app";
    const auto json = [](const char* text) { return nlohmann::ordered_json::parse(text); };
    const struct {
        const char* name;
        ResourceKind kind;
        nlohmann::ordered_json object;
        bool containers, crd, read_only;
        std::vector<A> want;
    } cases[] = {
        {"cordoned node", ResourceKind::Nodes, json(R"({"spec":{"unschedulable":true}})"), false, false, false,
         {A::NodeShell, A::Uncordon, A::Drain, A::EditYaml}},
        {"node, flag as text", ResourceKind::Nodes, json(R"({"spec":{"unschedulable":"true"}})"), false, false, false,
         {A::NodeShell, A::Cordon, A::Drain, A::EditYaml}},
        {"node with containers", ResourceKind::Nodes, json("{}"), true, false, false,
         {A::NodeShell, A::Cordon, A::Drain, A::EditYaml}},
        {"suspended cronjob", ResourceKind::CronJobs, json(R"({"spec":{"suspend":true}})"), true, false, false,
         {A::TriggerJob, A::Resume, A::SetImage, A::EditYaml}},
        {"cronjob without the flag", ResourceKind::CronJobs, json("{}"), false, false, false,
         {A::TriggerJob, A::Suspend, A::EditYaml}},
        {"pod", ResourceKind::Pods, json("{}"), true, false, false, {A::PortForward, A::Attach, A::SetImage, A::EditYaml}},
        {"pod without containers", ResourceKind::Pods, json("{}"), false, false, false,
         {A::PortForward, A::Attach, A::EditYaml}},
        {"replicaset with containers", ResourceKind::ReplicaSets, json("{}"), true, false, false,
         {A::PortForward, A::EditYaml}},
        {"service", ResourceKind::Services, json("{}"), false, false, false, {A::PortForward, A::EditYaml}},
        {"event", ResourceKind::Events, json("{}"), false, false, false, {}},
        {"helm release", ResourceKind::HelmReleases, json("{}"), false, false, false, {}},
        {"custom resource definition", ResourceKind::Crds, json("{}"), false, true, false, {}},
        {"argo application", ResourceKind::ArgoApps, json("{}"), false, false, false, {A::EditYaml}},
        {"read-only pod", ResourceKind::Pods, json("{}"), true, false, true, {A::PortForward}},
        {"read-only node", ResourceKind::Nodes, json("{}"), false, false, true, {}},
    };
    // Each row is built from nothing but the case's fields. Containers and the CRD record are
    // added only where the case asks for them, so an action that appears can be traced to one of
    // these.
    for (const auto& c : cases) {
        kube::ResourceRow row;
        row.kind = c.kind;
        row.name = "x";
        row.object = c.object;
        if (c.containers) row.containers.push_back(app_container);
        if (c.crd) row.crd = kube::CrdInfo{"example.com", "v1", "widgets", "Widget", true};
        EXPECT_EQ(actions_for_row(row, c.read_only), c.want) << c.name;
    }

    // A bulk restart needs a namespace; a delete keeps a cluster-scoped row's absent one.
    kube::ResourceRow node;
    node.kind = ResourceKind::Nodes;
    node.name = "node-a";
    const std::vector<kube::ResourceRow> rows{node};
    // The same row without a namespace gives two answers: the restart list fills in "default", and
    // the delete list keeps the absence, because a node has no namespace to be deleted from.
    EXPECT_EQ(namespaced_targets_from_rows(rows).at(0).ns, "default");
    EXPECT_EQ(action_targets_from_rows(rows).at(0).ns, std::nullopt);
}

TEST_F(RowActions, BulkBarPerKindAndReadOnly) {
    struct Case {
        const char* view;
        bool restart;
        const char* del;  // none: no delete button
    };
    // A fresh window per view, since the ticks and the read-only flag of one case would spoil the
    // next. Nodes have neither a restart nor a delete, so for them the bar is left with copying.
    for (const Case& c : std::vector<Case>{{"pods", false, "Kill 3 Pods"}, {"deployments", true, "Delete 3"},
                                           {"nodes", false, nullptr}}) {
        auto w = open_view(c.view);
        tick(w, 1);
        EXPECT_FALSE(w.find("bulk-action-bar")) << "one row: no bar";
        tick(w, 3);
        ASSERT_TRUE(w.find("bulk-action-bar")) << c.view;
        EXPECT_EQ(w.text("bulk-count"), "3 selected");
        EXPECT_EQ(w.find("bulk-restart-btn").has_value(), c.restart) << c.view;
        // Asserted, because the next step reads the button's text and relies on the button being
        // there exactly when the case names one.
        ASSERT_EQ(w.find("bulk-kill-btn").has_value(), c.del != nullptr) << c.view;
        if (c.del) {
            EXPECT_EQ(w.text("bulk-kill-btn"), c.del);
        }
        EXPECT_TRUE(w.find("bulk-copy-btn"));
        set_read_only();
        w.draw();
        EXPECT_FALSE(w.find("bulk-restart-btn"));
        EXPECT_FALSE(w.find("bulk-kill-btn"));
        EXPECT_TRUE(w.find("bulk-copy-btn")) << "copying is left in read-only";
    }
}

TEST_F(RowActions, BulkBarButtonsAndLift) {
    auto w = open_view("deployments");
    tick(w, 3);
    const auto card = *w.bounds("table-card");
    const auto bar = *w.bounds("bulk-action-bar");
    // The bar floats 14 px above the bottom of the table card. The last part of this test measures
    // the same distance again with a pager below the rows.
    EXPECT_NEAR(card.bottom() - bar.bottom(), 14, 0.5f);
    w.click("bulk-copy-btn");
    const auto names = t->clipboard().read_text();
    ASSERT_TRUE(names);
    // Two line breaks for three names: the names are separated by them and none follows the last.
    EXPECT_EQ(std::count(names->begin(), names->end(), '\n'), 2) << *names;
    EXPECT_EQ(read().toasts.toasts().back().title, "Copied 3 names");
    w.click("bulk-restart-btn");
    // A prefix test: rfind from position 0 gives 0 only when the text starts with it. The
    // namespace at the end depends on the demo data and is left open.
    EXPECT_EQ(engine->calls.back().rfind("restart 3 ", 0), 0u);

    // A press on the pill between its buttons does not reach the row beneath.
    const auto selected = read().selected_key;
    const auto pill = *w.bounds("bulk-pill");
    const auto count = *w.bounds("bulk-count");
    // A point inside the count's text horizontally and at half the pill's height, away from the
    // buttons. If the press went through, it would select or untick a row of the table behind it.
    w.click_at({count.origin.x + 2, pill.origin.y + pill.size.height / 2});
    EXPECT_EQ(read().selected_key, selected);
    EXPECT_EQ(read().checked_rows.size(), 3u);

    w.click("bulk-kill-btn");
    ASSERT_TRUE(read().action_dialogs.action_modal);
    EXPECT_TRUE(std::holds_alternative<dialog::Delete>(read().action_dialogs.action_modal->dialog));
    // The delete dialog is closed and given time to fade, because its scrim covers the bar that is
    // pressed next.
    act([&](Workspace& x, auto& cx) { x.close_action_modal(w.window(), cx); });
    t->advance(milliseconds(300));
    act([](Workspace& x, auto& cx) {
        // Two rows per page put the three ticked deployments on more than one page, so the pager
        // appears. The bar then rises from 14 to 58 px, 44 more, to stay clear of it.
        x.page_size = 2;
        cx.notify();
    });
    w.draw();
    EXPECT_NEAR(w.bounds("table-card")->bottom() - w.bounds("bulk-action-bar")->bottom(), 58, 0.5f);
    w.click("bulk-clear-btn");
    EXPECT_TRUE(read().checked_rows.empty());
    // The anchor of a range selection goes with the ticks, so a later range cannot start from a
    // row that is no longer ticked.
    EXPECT_FALSE(read().selection_anchor);
}

// The same pods view is tried as a row menu, as a read-only row menu and as a bulk menu. What
// decides between the last two is the number of ticked rows when the menu is opened on one of
// them.
TEST_F(RowActions, RowMenus) {
    using V = std::vector<std::string>;
    auto w = open_view("pods");
    menu_for(w, 0);
    EXPECT_EQ(menu_ids(w), (V{"ctx-inspect", "ctx-popout", "ctx-logs", "ctx-exec", "ctx-forward", "ka-act-pf",
                              "ka-act-attach", "ka-act-image", "ka-act-edit", "ctx-kb-describe", "ctx-kb-xray",
                              "ctx-copy-name", "ctx-copy-yaml", "ctx-copy-kubectl", "ctx-kill"}));
    w.click("ctx-copy-kubectl");
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    EXPECT_EQ(t->clipboard().read_text()->rfind("kubectl get pods ", 0), 0u);

    set_read_only();
    menu_for(w, 0);
    EXPECT_EQ(menu_ids(w), (V{"ctx-inspect", "ctx-popout", "ctx-logs", "ctx-forward", "ka-act-pf", "ctx-kb-describe",
                              "ctx-kb-xray", "ctx-copy-name", "ctx-copy-yaml", "ctx-copy-kubectl", "ctx-read-only"}))
        << "no exec, restart or delete, and the read-only badge last";
    // Undoes the read-only state and closes the open menu, so the bulk menu below is built from a
    // normal state.
    act([](Workspace& x, auto& cx) {
        x.action_dialogs.all_read_only = false;
        x.open_popover = OpenPopover::None;
        cx.notify();
    });

    // Three ticked pods: the bulk menu, anchored inside the window.
    tick(w, 3);
    // The press is 10 px from the right and the bottom edge of a 1440 by 900 window. A menu drawn
    // from there would run out of it, so it is moved back until 8 px are left on both sides.
    menu_for(w, 1, {1430, 890});
    EXPECT_EQ(menu_ids(w), (V{"ctx-bulk-copy", "ctx-bulk-clear", "ctx-bulk-kill"}));
    EXPECT_TRUE(w.has_text("3 Pods selected"));
    const auto panel = *w.bounds("row-ctx-menu");
    EXPECT_GE(1440 - panel.right(), 8 - 0.5f);
    EXPECT_GE(900 - panel.bottom(), 8 - 0.5f);
    EXPECT_EQ(w.text("ctx-bulk-kill"), "Kill 3 Pods");
    w.click("row-ctx-backdrop");
    EXPECT_EQ(read().open_popover, OpenPopover::None);
}

// A menu whose pressed row has left the list draws nothing, though other
// rows are ticked.
TEST_F(RowActions, AMenuWhoseRowLeftTheListDrawsNothing) {
    auto w = open_view("pods");
    tick(w, 3);
    menu_for(w, 0);
    ASSERT_TRUE(w.find("row-ctx-menu"));
    act([](Workspace& x, auto& cx) {
        // Stands in for a row that disappeared after the press: the key matches no row, while the
        // three ticks remain and could be mistaken for a bulk menu's target.
        x.row_menu_key = "a row that left the list";
        cx.notify();
    });
    w.draw();
    EXPECT_FALSE(w.find("row-ctx-menu")) << "not the menu of a ticked row instead";
    EXPECT_FALSE(w.find("row-ctx-backdrop"));
    EXPECT_EQ(read().open_popover, OpenPopover::RowMenu) << "the selector keeps its value";
}

// The set-image dialog lists its containers only when there are two or
// more, the init one with its own icon; picking one names it in the subtitle
// and replaces the typed text with its image.
TEST_F(RowActions, SetImageContainerList) {
    auto w = open_view("pods");
    // Searches the nodes under an id for one that draws the given icon. It is used both ways, to
    // see that an icon is there and that the other one is not.
    auto has_source = [&](const std::string& id, std::string_view source) {
        for (const auto& n : descendants(w, id))
            if (n.source && *n.source == source) return true;
        return false;
    };
    // Opens over whatever dialog is shown, so one test can go through several. The 200 ms let the
    // opening animation pass before the frame that is checked.
    auto open_dialog = [&](ActionDialog dialog) {
        act([&](Workspace& x, auto& cx) { x.open_action_modal(w.window(), cx, dialog); });
        t->advance(milliseconds(200));
        w.draw();
    };
    auto image_text = [&] { return read().action_dialogs.image_input.read().content(); };
    open_dialog(dialog::SetImage{ResourceKind::Deployments, 0, "shop", "web", {{"app", "shop/web:1", false}}});
    EXPECT_FALSE(w.find("ka-img-ctr#0")) << "one container: no list";
    EXPECT_EQ(w.text("ka-modal-subtitle"), "Container app");

    open_dialog(dialog::SetImage{ResourceKind::Deployments, 0, "shop", "web",
                                 {{"app", "shop/web:1", false}, {"setup", "busybox:1.36", true}}});
    ASSERT_TRUE(w.find("ka-img-ctr#0") && w.find("ka-img-ctr#1"));
    EXPECT_TRUE(has_source("ka-img-ctr#0", "icons/cube.svg"));
    EXPECT_TRUE(has_source("ka-img-ctr#1", "icons/bolt.svg"));
    EXPECT_FALSE(has_source("ka-img-ctr#1", "icons/cube.svg"));
    EXPECT_EQ(w.text("ka-modal-subtitle"), "Container app");
    EXPECT_EQ(image_text(), "shop/web:1");
    act([](Workspace& x, auto& cx) {
        x.action_dialogs.image_input.update(
            [](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text("shop/web:2", icx); });
        // An error and a typed image are put in place first, so that the click on the other
        // container can be seen to remove both.
        x.action_dialogs.dialog_error = "Enter an image";
        cx.notify();
    });
    w.draw();
    w.click("ka-img-ctr#1");
    w.draw();
    EXPECT_EQ(image_text(), "busybox:1.36") << "the typed text gives way to the container's image";
    EXPECT_EQ(std::get<dialog::SetImage>(read().action_dialogs.action_modal->dialog).container_index, 1u);
    EXPECT_FALSE(read().action_dialogs.dialog_error);
    EXPECT_EQ(w.text("ka-modal-subtitle"), "Init container setup");
    // The field now holds busybox:1.36, which is what the setup container already runs, so the
    // button is disabled and the engine hears nothing.
    w.click("ka-modal-primary");
    EXPECT_TRUE(engine->calls.empty()) << "the chosen container's own image: nothing to update";
}

// Declared ports are rows labelled "name · port", or the port alone, with
// no remote port field; a local port that does not parse holds "Forward"
// back, an empty one lets it go.
TEST_F(RowActions, PortForwardRowsAndTheLocalPort) {
    auto w = open_view("pods");
    // One port with a name and one without. The list carries them in the order given, so
    // ka-pf-port#0 is the named 8080 and #1 the bare 5432.
    act([&](Workspace& x, auto& cx) {
        x.open_action_modal(w.window(), cx,
                            dialog::PortForward{ResourceKind::Pods, 0, "shop", "web-1",
                                                {{"web", "app", "app", 8080}, {std::nullopt, std::nullopt, std::nullopt, 5432}}});
    });
    t->advance(milliseconds(200));
    w.draw();
    // A missing row gives an empty text here, which fails the checks below with a readable message
    // instead of reading an empty optional.
    const std::string named = w.text("ka-pf-port#0").value_or(""), bare = w.text("ka-pf-port#1").value_or("");
    EXPECT_NE(named.find("web \u00b7 8080"), std::string::npos) << named;
    EXPECT_NE(bare.find("5432"), std::string::npos) << bare;
    EXPECT_EQ(bare.find("\u00b7"), std::string::npos) << "an unnamed port is its number alone";
    EXPECT_FALSE(w.has_text("Remote port"));
    w.click("ka-pf-port#1");
    EXPECT_EQ(std::get<dialog::PortForward>(read().action_dialogs.action_modal->dialog).port_index, 1u);
    // Sets the text, draws so that the button's state follows it, and then presses Forward.
    auto local = [&](const char* text) {
        act([&](Workspace& x, auto& cx) {
            x.action_dialogs.local_port_input.update(
                [&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(text, icx); });
            cx.notify();
        });
        w.draw();
        w.click("ka-modal-primary");
    };
    // Zero and 65536 lie just outside the range of ports, and 80a is a number with something
    // behind it, so it is refused as a whole and not read as 80.
    for (const char* bad : {"0", "65536", "80a"}) {
        local(bad);
        w.draw();
        EXPECT_TRUE(engine->calls.empty()) << bad;
        EXPECT_EQ(red_fields(w), 1u) << bad;
        EXPECT_FALSE(w.has_text("Use a port from 1 to 65535")) << "the field turns red and says nothing";
    }
    // Reaches the engine as the first call of the test, which also shows that none of the refused
    // texts was sent before.
    local("");
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"submit 0"})) << "an empty local port is chosen for you";
}

// The cascade segments and the force switch of the delete dialog, pressed:
// the subtitle follows the cascade, the highlight slides under the chosen
// segment, and the switch flips.
TEST_F(RowActions, DeleteDialogCascadeAndForce) {
    auto w = open_view("pods");
    auto open_dialog = [&](ActionDialog dialog) {
        act([&](Workspace& x, auto& cx) { x.open_action_modal(w.window(), cx, dialog); });
        t->advance(milliseconds(200));
        w.draw();
    };
    // Takes a copy of the dialog as it is now, so it is called again after each click. It throws
    // if the open dialog is not a delete.
    auto del = [&] { return std::get<dialog::Delete>(read().action_dialogs.action_modal->dialog); };
    open_dialog(dialog::Delete{false, dialog::Cascade::Background, {{ResourceKind::Deployments, "web", "shop"}}});
    EXPECT_EQ(w.text("ka-modal-subtitle"), "Its pods go with it. This can't be undone.");
    const float left = w.bounds("ka-cascade#0")->origin.x;
    EXPECT_NEAR(w.bounds("ka-cascade-mark")->origin.x - left, 0, 0.5f);
    // Each of the three segments is 96 wide, so the highlight under the third one ends up 2 times
    // 96, or 192, to the right of the first.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w.bounds("ka-cascade#" + std::to_string(i))->size.width, 96, 0.5f);
    w.click("ka-cascade#2");
    EXPECT_EQ(del().cascade, dialog::Cascade::Orphan);
    // The highlight slides, so its place is measured after the animation; the cascade value itself
    // has changed with the click.
    t->advance(milliseconds(400));
    w.draw();
    EXPECT_EQ(w.text("ka-modal-subtitle"), "Its pods and replica sets are left running.");
    EXPECT_NEAR(w.bounds("ka-cascade-mark")->origin.x - left, 192, 0.5f);
    w.click("ka-cascade#1");
    EXPECT_EQ(del().cascade, dialog::Cascade::Foreground);
    w.click("ka-del-force");
    EXPECT_TRUE(del().force);
    w.draw();
    w.click("ka-del-force");
    EXPECT_FALSE(del().force) << "twice: off again";

    // Pods: no cascade; a pod of the snapshot without an owner does not come back.
    open_dialog(dialog::Delete{false, dialog::Cascade::Background,
                               {{ResourceKind::Pods, "a", "shop"}, {ResourceKind::Pods, "b", "shop"}}});
    EXPECT_FALSE(w.find("ka-cascade#0"));
    kube::ResourceRow owned, bare;
    owned.name = "a";
    owned.ns = "shop";
    owned.owner = "ReplicaSet/web-1";
    bare.name = "b";
    bare.ns = "shop";
    const dialog::Delete two_pods{false, dialog::Cascade::Background,
                                  {{ResourceKind::Pods, "a", "shop"}, {ResourceKind::Pods, "b", "shop"}}};
    // The rows are matched to the targets by name and namespace. Pod a has an owner and pod b has
    // none, and one pod without an owner is enough to change the warning.
    EXPECT_EQ(delete_dialog_subtitle(two_pods, {owned, bare}), "Pods without a controller don't come back.");
    // The row now belongs to another namespace and says nothing about the target shop/b. A target
    // without a row of its own is taken to have a controller.
    bare.ns = "other";
    EXPECT_EQ(delete_dialog_subtitle(two_pods, {owned, bare}), "Their controller starts replacements.")
        << "a row of another namespace is not the target";
    // More than one target gives a count and the kind's plural in lower case. A short form in
    // brackets is kept after it, as the autoscalers show.
    EXPECT_EQ(delete_dialog_title({false, dialog::Cascade::Background,
                                   {{ResourceKind::NetworkPolicies, "a", "x"}, {ResourceKind::NetworkPolicies, "b", "x"}}}),
              "Delete 2 network policies?");
    EXPECT_EQ(delete_dialog_title({false, dialog::Cascade::Background,
                                   {{ResourceKind::Hpas, "a", "x"}, {ResourceKind::Hpas, "b", "x"}}}),
              "Delete 2 autoscalers (hpa)?");
}

TEST_F(RowActions, RowMenusOfOtherKinds) {
    using V = std::vector<std::string>;
    struct Case {
        ResourceKind kind;
        V ids;
    };
    // One window serves all three kinds. The view is switched and drawn on each pass, so the
    // visible positions belong to the new kind when the menu opens.
    auto w = open_view("pods");
    for (const Case& c : std::vector<Case>{
             {ResourceKind::Namespaces, {"ctx-inspect", "ctx-popout", "ctx-forward-ns", "ka-act-edit", "ctx-kb-describe",
                                         "ctx-copy-name", "ctx-copy-yaml", "ctx-copy-kubectl"}},
             {ResourceKind::Nodes, {"ctx-inspect", "ctx-popout", "ka-act-node-shell", "ka-act-cordon", "ka-act-drain",
                                    "ka-act-edit", "ctx-kb-describe", "ctx-copy-name", "ctx-copy-yaml", "ctx-copy-kubectl"}},
             {ResourceKind::Roles, {"ctx-inspect", "ctx-popout", "ka-act-edit", "ctx-kb-describe", "ctx-kb-perm",
                                    "ctx-copy-name", "ctx-copy-yaml", "ctx-copy-kubectl"}}}) {
        act([&](Workspace& x, auto& cx) { x.set_view(cx, c.kind); });
        w.draw();
        // Leaves out a kind that the demo data has no rows for, since there would be no first row
        // to open a menu on.
        if (read().snapshot.rows(c.kind).empty()) continue;
        menu_for(w, 0);
        EXPECT_EQ(menu_ids(w), c.ids) << kube::view_title(c.kind);
        // Roles are the kind here with a permission entry, and its label asks the question the
        // other way round: who is bound to the role.
        if (c.kind == ResourceKind::Roles) {
            EXPECT_EQ(w.text("ctx-kb-perm"), "Who's Bound");
        }
        if (c.kind == ResourceKind::Nodes) {
            // The entry is offered on the demo cluster too, but choosing it gives a toast because
            // there is no real node to open a shell on.
            w.click("ka-act-node-shell");
            EXPECT_EQ(read().toasts.toasts().back().title, "Node shells aren't available on the demo cluster");
        }
    }
}

TEST_F(RowActions, DialogTitlesAndButtons) {
    auto w = open_view("deployments");
    // The key and the name come from the same first visible row. The key chooses the row for the
    // action and the name is what the title must show.
    const std::string key = key_at(0);
    const auto name = read().snapshot.rows(ResourceKind::Deployments)[read().table_rows.visible_rows()[0]].name;
    act([&](Workspace& x, auto& cx) { x.run_row_action(w.window(), cx, ActionKind::SetImage, key); });
    w.draw();
    EXPECT_EQ(w.text("ka-modal-title"), "Set image on " + name);
    EXPECT_NEAR(w.bounds("ka-modal-card")->size.width, 440, 0.5f);
    EXPECT_EQ(w.text("ka-modal-primary"), "Update");
    w.click("ka-modal-primary");
    // The dialog opens with the container's present image in the field, and submitting that would
    // change nothing.
    EXPECT_TRUE(engine->calls.empty()) << "the unchanged image keeps Update disabled";

    // Bad input turns the field red, without a message under it.
    EXPECT_EQ(red_fields(w), 0u);
    act([](Workspace& x, auto&) {
        // The space makes the image invalid. The field is redrawn before the count, as red_fields
        // reads the last frame.
        x.action_dialogs.image_input.update(
            [](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text("nginx :1", icx); });
    });
    w.draw();
    EXPECT_EQ(red_fields(w), 1u);
    EXPECT_FALSE(w.has_text("Images can't contain spaces")) << w.dump();

    // The expected texts and width of one dialog each. The pods named gone are not in the demo's
    // snapshot, so their subtitle is the one for pods with a controller.
    struct Case {
        ActionDialog dialog;
        const char* title;
        const char* subtitle;
        const char* primary;  // none: no primary
        float width;
    };
    std::vector<Case> cases;
    cases.push_back({dialog::Delete{false, dialog::Cascade::Background, {{ResourceKind::Deployments, "web", "shop"}}},
                     "Delete web?", "Its pods go with it. This can't be undone.", "Delete", 420});
    cases.push_back({dialog::Delete{false, dialog::Cascade::Orphan,
                                    {{ResourceKind::Services, "a", "x"}, {ResourceKind::Deployments, "b", "x"},
                                     {ResourceKind::Deployments, "c", "x"}}},
                     "Delete 3 services?", "This can't be undone.", "Delete", 420});
    cases.push_back({dialog::Delete{false, dialog::Cascade::Background,
                                    {{ResourceKind::Pods, "gone-1", "x"}, {ResourceKind::Pods, "gone-2", "x"}}},
                     "Kill 2 pods?", "Their controller starts replacements.", "Kill", 420});
    cases.push_back({dialog::TriggerJob{"x", "nightly"}, "Run nightly now?",
                     "Starts a job from its template, outside the schedule.", "Run", 400});
    cases.push_back({dialog::Suspend{"x", "nightly"}, "Suspend nightly?",
                     "No new jobs start until it's resumed. Running jobs continue.", "Suspend", 400});
    cases.push_back({dialog::Cordon{"node-1"}, "Cordon node-1?", "New pods won't be scheduled on it. Running pods stay.",
                     "Cordon", 400});
    cases.push_back({dialog::Drain{DrainOptions{}, "node-1"}, "Drain node-1?",
                     "Cordons it, then evicts its pods. Disruption budgets are respected.", "Drain", 440});
    cases.push_back({dialog::DebugNode{"k", "node-1"}, "Open a shell on node-1?",
                     "Runs a privileged pod on the node. It's deleted when the shell ends.", "Open", 420});
    cases.push_back({dialog::PortForward{ResourceKind::Services, 0, "x", "web", {}}, "Forward web", "Service on 127.0.0.1",
                     "Forward", 400});
    for (auto& c : cases) {
        // Each dialog is opened over the one before without closing it, so the title, the subtitle
        // and the button must all come from the new one.
        act([&](Workspace& x, auto& cx) { x.open_action_modal(w.window(), cx, c.dialog); });
        t->advance(milliseconds(200));
        w.draw();
        EXPECT_EQ(w.text("ka-modal-title"), c.title);
        EXPECT_EQ(w.text("ka-modal-subtitle"), c.subtitle) << c.title;
        EXPECT_EQ(w.text("ka-modal-primary"), c.primary) << c.title;
        EXPECT_NEAR(w.bounds("ka-modal-card")->size.width, c.width, 0.5f) << c.title;
    }
}

TEST_F(RowActions, FieldMessagesAndKeys) {
    auto w = open_view("services");
    act([&](Workspace& x, auto& cx) {
        x.open_action_modal(w.window(), cx, dialog::PortForward{ResourceKind::Services, 0, "x", "web", {}});
    });
    w.draw();
    // With no declared port the dialog has two fields, the remote and the local port, and both are
    // counted by the id of the input inside. The height of 20 shows that the input adds no frame
    // of its own.
    int inputs = 0;
    for (const auto& n : descendants(w, "ka-modal-card"))
        if (n.id && std::string(n.id->path.back().name) == "kelmo-input") {
            ++inputs;
            EXPECT_NEAR(n.bounds.size.height, 20, 0.5f) << "the field draws the one frame; the input has no box inside it";
        }
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(red_fields(w), 0u) << "an untouched required field is quiet";
    // The required remote port is still empty, so the button is disabled; its press is not a
    // submission and reaches no engine.
    w.click("ka-modal-primary");
    EXPECT_TRUE(engine->calls.empty()) << "disabled";
    rebuild_keymap(t->app(), {});
    // Enter is taken as an attempt to submit even though it is refused. From then on the empty
    // required field is red, which it was not before.
    ASSERT_TRUE(w.press("enter")) << "through the keymap, from the focused field";
    w.draw();
    EXPECT_EQ(red_fields(w), 1u) << "after a submission the empty remote port is red";
    act([](Workspace& x, auto&) {
        // 70000 is above 65535, so the local port joins the remote one: two red fields.
        x.action_dialogs.local_port_input.update(
            [](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text("70000", icx); });
    });
    w.draw();
    EXPECT_EQ(red_fields(w), 2u);
    for (const char* message : {"Enter a port", "Use a port from 1 to 65535"})
        EXPECT_FALSE(w.has_text(message)) << "fields only turn red: " << message;

    // The drain options open with the keys in their first field, Tab goes to the
    // second; their fields turn red as soon as a text does not parse.
    act([&](Workspace& x, auto& cx) { x.open_action_modal(w.window(), cx, dialog::Drain{DrainOptions{}, "node-1"}); });
    w.draw();
    EXPECT_EQ(red_fields(w), 0u);
    // Typed without focusing a field first, so the text arrives only if opening the dialog put the
    // focus into the grace field. 3601 is one more than the allowed 3600.
    w.type_text("3601");
    w.draw();
    EXPECT_EQ(read().action_dialogs.drain_grace_input.read().content(), "3601");
    ASSERT_TRUE(w.press("tab"));
    w.draw();
    EXPECT_TRUE(read().action_dialogs.drain_timeout_input.read().focus_handle().is_focused(w.window()));
    EXPECT_EQ(red_fields(w), 1u) << "drain fields turn red at once";
    EXPECT_FALSE(w.has_text("Use a number from 0 to 3600"));
    w.click("ka-drain-force");
    EXPECT_TRUE(std::get<dialog::Drain>(read().action_dialogs.action_modal->dialog).options.force);

    // Escape: not while busy; then it closes; with no dialog it clears the ticks.
    act([](Workspace& x, auto& cx) {
        x.action_dialogs.dialog_busy = true;
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(w.text("ka-modal-primary"), "Working\u2026");
    // While a request runs, neither Escape nor a click on the scrim may close the dialog, because
    // its result is still to be shown there.
    w.press("escape");
    EXPECT_TRUE(read().action_dialogs.action_modal);
    w.click("ka-modal");
    EXPECT_TRUE(read().action_dialogs.action_modal) << "the scrim waits while busy";
    act([](Workspace& x, auto& cx) {
        x.action_dialogs.dialog_busy = false;
        cx.notify();
    });
    w.draw();
    w.press("escape");
    // The state is empty at once, but the card is drawn for a moment longer while it fades. Its
    // absence is therefore checked after 300 ms.
    EXPECT_FALSE(read().action_dialogs.action_modal);
    t->advance(milliseconds(300));
    w.draw();
    EXPECT_FALSE(w.find("ka-modal-card")) << "faded out";
    tick(w, 2);
    // The same key as before, now with no dialog to close, so it reaches the ticked rows.
    w.press("escape");
    EXPECT_TRUE(read().checked_rows.empty());
}

TEST_F(RowActions, GuardsOfTheDialogs) {
    auto w = open_view("pods");
    const std::string key = key_at(0);
    // The lock is checked when an action is run, not only when the menu is drawn: run_row_action
    // is called directly here, as a key or a script could do.
    set_read_only();
    act([&](Workspace& x, auto& cx) { x.run_row_action(w.window(), cx, ActionKind::SetImage, key); });
    EXPECT_EQ(read().toasts.toasts().back().title, "Read-only");
    EXPECT_FALSE(read().action_dialogs.action_modal);
    act([&](Workspace& x, auto& cx) { x.run_row_action(w.window(), cx, ActionKind::PortForward, key); });
    EXPECT_TRUE(read().action_dialogs.action_modal) << "port forwards are allowed";
    act([&](Workspace& x, auto& cx) {
        // The port forward dialog is closed first. Otherwise the check after confirm_delete would
        // see that dialog and not the refused delete.
        x.close_action_modal(w.window(), cx);
        x.confirm_delete(w.window(), cx, {{ResourceKind::Pods, "a", "b"}});
    });
    EXPECT_FALSE(read().action_dialogs.action_modal);

    act([](Workspace& x, auto& cx) {
        x.action_dialogs.all_read_only = false;
        cx.notify();
    });
    kube::ResourceRow bare;
    bare.kind = ResourceKind::Pods;
    bare.name = "bare";
    // The row has no containers, so there is no image to put into the dialog. The answer is a
    // toast, and no dialog opens.
    act([&](Workspace& x, auto& cx) { x.open_set_image_modal(w.window(), cx, bare, std::nullopt); });
    EXPECT_EQ(read().toasts.toasts().back().title, "No containers to update");

    // The submit goes to the engine, which is handed the open dialog.
    act([&](Workspace& x, auto& cx) { x.confirm_delete(w.window(), cx, {{ResourceKind::Pods, "a", "b"}}); });
    // The dialog was opened in the state only; its button exists in the window after this draw.
    w.draw();
    w.click("ka-modal-primary");
    EXPECT_EQ(engine->calls.back(), "submit 3");
}

// A set-image failure is the error line of the dialog that asked only; its
// success closes whatever dialog is open when it lands.
TEST_F(RowActions, ALateSetImageResultClosesButNeverWritesIntoANewerDialog) {
    auto w = open_view("pods");
    act([&](Workspace& x, auto& cx) {
        x.open_action_modal(w.window(), cx, dialog::SetImage{ResourceKind::Pods, 0, "x", "a", {{"c", "i:1", false}}});
    });
    // The number of the dialog that asked. Opening the second one gives a new number, which is how
    // a late result is told apart from one meant for the open dialog.
    const auto asked = read().action_dialogs.action_modal_generation;
    act([&](Workspace& x, auto& cx) {
        x.open_action_modal(w.window(), cx, dialog::SetImage{ResourceKind::Pods, 0, "x", "b", {{"c", "i:1", false}}});
        x.action_dialogs.dialog_busy = true;  // its own request runs
    });
    // The number is out of date, so the failure is dropped: no error line in the newer dialog, and
    // its busy state is left alone.
    act([&](Workspace& x, auto& cx) { finish_set_image(x, cx, asked, "a", "i:2", Status(Error("boom"))); });
    ASSERT_TRUE(read().action_dialogs.action_modal);
    EXPECT_FALSE(read().action_dialogs.dialog_error);
    EXPECT_TRUE(read().action_dialogs.dialog_busy) << "the newer dialog's request still runs";
    // The same old number with a success: this time the open dialog is closed and the busy state
    // ends, and the toast names the object a that was asked about, not b.
    act([&](Workspace& x, auto& cx) { finish_set_image(x, cx, asked, "a", "i:2", Status{}); });
    EXPECT_FALSE(read().action_dialogs.action_modal);
    EXPECT_FALSE(read().action_dialogs.dialog_busy);
    EXPECT_EQ(read().toasts.toasts().back().title, "Set `a` to i:2");
    // The asking dialog itself: its failure stays in it and ends "Working…".
    act([&](Workspace& x, auto& cx) {
        x.open_action_modal(w.window(), cx, dialog::SetImage{ResourceKind::Pods, 0, "x", "a", {{"c", "i:1", false}}});
        x.action_dialogs.dialog_busy = true;
    });
    // Read after the dialog was opened, so it is the current number and the failure may be written
    // into the dialog.
    const auto now = read().action_dialogs.action_modal_generation;
    act([&](Workspace& x, auto& cx) { finish_set_image(x, cx, now, "a", "i:2", Status(Error("boom"))); });
    EXPECT_EQ(read().action_dialogs.dialog_error, "boom");
    EXPECT_FALSE(read().action_dialogs.dialog_busy);
}

// Opening a dialog closes any popover and focuses the field the dialog asks
// for first: the remote port when nothing is declared, else the local port;
// the image; the workspace for the drain options (its fields start empty) and
// for a dialog without fields. A container choice past the list leaves the
// image empty instead of reading past it.
TEST_F(RowActions, OpeningADialogClosesPopoversAndFocusesItsFirstField) {
    auto w = open_view("pods");
    // A reference to the workspace's own state, so the cases below can point at its inputs and the
    // last check sees the text after the dialogs have opened.
    const auto& d = read().action_dialogs;
    struct Case {
        ActionDialog dialog;
        const ActionDialogState::Input* focused;  // none: the workspace
    };
    // The second port forward declares port 80, so there is no remote port to type and the local
    // port comes first. The cordon dialog has no field, which the null pointer marks.
    const std::vector<Case> cases = {
        {dialog::PortForward{ResourceKind::Pods, 0, "x", "a", {}}, &d.remote_port_input},
        {dialog::PortForward{ResourceKind::Pods, 0, "x", "a", {{std::nullopt, std::nullopt, std::nullopt, 80}}},
         &d.local_port_input},
        {dialog::SetImage{ResourceKind::Pods, 0, "x", "a", {{"c", "i:1", false}}}, &d.image_input},
        {dialog::Drain{DrainOptions{}, "node-1"}, &d.drain_grace_input},
        {dialog::Cordon{"node-1"}, nullptr},
    };
    for (const auto& c : cases) {
        act([&](Workspace& x, auto& cx) {
            // Set again for every case, so that each opening has a popover to close.
            x.open_popover = OpenPopover::RowMenu;
            x.open_action_modal(w.window(), cx, c.dialog);
        });
        // Adds the dialog's position in the variant to a failure message, which would otherwise
        // not tell the cases apart.
        SCOPED_TRACE(c.dialog.index());
        EXPECT_EQ(read().open_popover, OpenPopover::None);
        if (c.focused) EXPECT_TRUE(c.focused->read().focus_handle().is_focused(w.window()));
        else EXPECT_TRUE(read().focus_handle.is_focused(w.window()));
    }
    act([&](Workspace& x, auto& cx) {
        // Container 5 of a list with one entry. The dialog still opens, and the field is empty
        // instead of keeping i:1 from the cases above.
        x.open_action_modal(w.window(), cx, dialog::SetImage{ResourceKind::Pods, 5, "x", "a", {{"c", "i:1", false}}});
    });
    EXPECT_EQ(d.image_input.read().content(), "");
}

TEST_F(RowActions, ScriptSteps) {
    EXPECT_TRUE(script_steps(" ; ;  ").empty());
    // Steps are split at semicolons and trimmed, and empty ones are dropped. Further colons and
    // backslashes belong to the step, so a path with a drive letter stays whole.
    EXPECT_EQ(script_steps(" kind:nodes ;shot:C:\\x.png"), (std::vector<std::string>{"kind:nodes", "shot:C:\\x.png"}));
    EXPECT_EQ(wait_step_ms("wait:+250"), 250u);
    // A wait is a whole number of milliseconds with an optional plus sign. Nothing, a sign alone,
    // a minus, a fraction and a number too large to hold are all refused instead of being read in
    // part.
    for (const char* bad : {"wait:", "wait:-1", "wait:1.5", "wait:+", "wait:99999999999999999999"})
        EXPECT_FALSE(wait_step_ms(bad)) << bad;

    auto w = open_view("pods");
    // Each step runs in an act of its own, so one step's effects are in place before the next
    // looks at the workspace: the kind first, then the row found in it, then the action on that
    // row.
    for (const char* step : {"kind:deployments", "find:api-gateway", "action:image"})
        act([&](Workspace& x, auto& cx) { run_script_step(x, step, w.window(), cx); });
    ASSERT_TRUE(read().action_dialogs.action_modal);
    EXPECT_TRUE(std::holds_alternative<dialog::SetImage>(read().action_dialogs.action_modal->dialog));
    // The image dialog is closed before a row is inspected and deleted, so the toggles act on the
    // delete dialog. Both its cascade and its force switch must have changed from their defaults
    // by the end.
    for (const char* step : {"close", "inspect:0", "delete", "toggle:1", "toggle:0"})
        act([&](Workspace& x, auto& cx) { run_script_step(x, step, w.window(), cx); });
    const auto& del = std::get<dialog::Delete>(read().action_dialogs.action_modal->dialog);
    EXPECT_EQ(del.cascade, dialog::Cascade::Orphan);
    EXPECT_TRUE(del.force);
}

}  // namespace
}  // namespace kelmo::app::test
