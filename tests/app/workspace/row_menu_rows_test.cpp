// Every row of the table's row menu and of the inspector's actions popover,
// for a pod, a deployment, a node and a service of a test API server: each
// is pressed as a user does and its effect seen through the program's own
// engine (the request at the server, the dialog, the window, the toast).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/main/window_mode.h"
#include "app/workspace/key_bindings.h"
#include "cluster_table_fixture.h"
#include "platform/name_rule.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

// One press and its expected outcome. The tests run through tables of these, so a new menu entry
// usually needs just a new table row. `effect` may be null when a case is handed straight to
// press_in_row_menu, which does not call it; a case run by one of the table loops must have one.
struct RowCase {
    ResourceKind view;
    const char* row;    // the row's name
    const char* entry;  // the element id pressed
    // The effect, read after the press; the text says what was expected.
    std::function<bool(class MenuRows&)> effect;
    // Used in failure messages alone, so its wording can change without altering what is tested.
    const char* expected;
};

// The effects are lambdas kept outside the class, so whatever they call has to be public here. The
// using-declarations lift the base fixture's helpers to public for that reason, and the checks
// below sit in a public section for the same one. All the checks look at server 0, the single
// cluster that SetUp adds.
class MenuRows : public ClusterTableTest {
public:
    // The cases' effects read these.
    using ClusterTableTest::count;
    using ClusterTableTest::read;
    using ClusterTableTest::server;
    using ClusterTableTest::t;
    using ClusterTableTest::wait;

protected:
    // The cluster is added before a test body starts, but no window is opened yet. A test that
    // needs further objects can therefore load them into server 0 first and call open_cluster
    // afterwards.
    void SetUp() override {
        ClusterTableTest::SetUp();
        add_cluster("one", kShopCluster);
    }

    // Opens the window and returns once pods are listed. Other kinds may still be loading at that
    // point, so tests that depend on cron jobs or daemon sets wait for those rows themselves.
    gui::TestWindow open_cluster() {
        auto w = open();
        // popout_for dereferences this global without a null check, so it has to be set before any
        // effect runs.
        t->app().set_global(PopoutWindows{});
        auto rule = std::make_shared<platform::FakeNameRule>();
        // The forwards get a fake name rule before anything is pressed, so every "ctx-forward"
        // case in these tests runs against the fake.
        act([&](Workspace& x, auto&) { x.kelmo_forwards.rule = rule; });
        EXPECT_TRUE(wait([&] { return !read().snapshot.rows(ResourceKind::Pods).empty(); }));
        return w;
    }

public:
    // Back to a plain table of `view`: no dialog, popover, edit, session or forward.
    void reset(gui::TestWindow& w, ResourceKind view) {
        // The cases share one window, so whatever the previous one left open has to go before the
        // next press. Otherwise an old dialog, edit or selected tab could satisfy the next effect,
        // or cover the row that is about to be pressed.
        act([&](Workspace& x, auto& cx) {
            x.close_action_modal(w.window(), cx);
            x.yaml_edit.reset();
            x.open_popover = OpenPopover::None;
            x.clear_selection(cx);
            x.stop_logs();
            x.inspector_tab = kTabOverview;
            x.inspector.attach_target.reset();
            // The ids are collected first and the forwards stopped in a second loop, because
            // stopping one may change the very list being walked.
            std::vector<std::uint64_t> ids;
            for (const auto& f : x.kelmo_forwards.rows()) ids.push_back(f.id);
            for (auto id : ids) x.stop_service_forward(cx, id);
            // The view is switched just when it differs, and the filter is cleared after that, so
            // the clearing applies to the view the next case will use.
            if (x.view != view) x.set_view(cx, view);
            x.clear_filter(cx);  // the X-ray row leaves its filter behind
        });
        // Done after the teardown above, so that request() and scale_patch() count what the coming
        // press sends and not what an earlier case sent. The clipboard is emptied for the same
        // reason: a name copied by one case must not pass for the copy of the next.
        server(0).clear_log();
        gui::write_clipboard_text(t->app(), "");
        w.draw();
    }

    // Returns the first row with that name, whatever its namespace, or null when there is none.
    // The pointer leads into the current snapshot, so use it at once and do not hold it across a
    // wait or a press.
    const kube::ResourceRow* row_named(ResourceKind kind, const std::string& name) {
        for (const auto& r : read().snapshot.rows(kind))
            if (r.name == name) return &r;
        return nullptr;
    }
    // True when the inspector shows this very row on this tab. The selection is compared by row
    // id, so the name is looked up first; a row that is not in the snapshot gives false.
    bool selected(ResourceKind kind, const char* name, InspectorTab tab) {
        const auto* row = row_named(kind, name);
        return row && read().selected_key == row->id && read().inspector_tab == tab;
    }
    template <class Dialog>
    bool dialog_open() {
        // The modal is optional and its dialog a variant. No modal, or a modal with another dialog
        // in it, both give false.
        const auto& m = read().action_dialogs.action_modal;
        return m && std::holds_alternative<Dialog>(m->dialog);
    }
    // Checks that read the state of now; the cases' effects are waited for whole.
    bool request(std::string_view method, std::string_view part) { return count(0, method, part) > 0; }
    // A shell or attach stream the server was asked for (it records the session itself only at its end).
    bool exec_session(std::string_view part) { return request("GET", part); }
    // Looks through all the toasts now held and compares the whole title, so a case must spell the
    // title exactly, backticks included.
    bool toast(const std::string& title) {
        for (const auto& x : read().toasts.toasts())
            if (x.title == title) return true;
        return false;
    }
    // An empty clipboard reads as no value, which compares unequal to any text, so a copy that did
    // nothing fails here.
    bool clipboard(const std::string& text) { return gui::read_clipboard_text(t->app()) == text; }
    // Popouts are matched by the target's name alone, not by its kind: the deployment `web` and
    // the service `web` look the same to this check.
    bool popout_for(const char* name) {
        for (const auto& [id, target] : t->app().try_global<PopoutWindows>()->windows)
            if (target.name == name) return true;
        return false;
    }
    bool forwarding() { return !read().kelmo_forwards.rows().empty(); }
    // A patch of the deployment web whose body holds `replicas`.
    bool scale_patch(std::string_view replicas) {
        // Method, path and body have to match in the same request. `replicas` is a plain piece of
        // the body text: `"replicas":1` asks for a count beginning with 1, while `"replicas":`
        // accepts a patch with whatever count.
        for (const auto& r : server(0).requests())
            if (r.method == "PATCH" && r.target.find("/deployments/web") != std::string::npos &&
                r.body.find(replicas) != std::string::npos)
                return true;
        return false;
    }

    // The deployment web's pod template stamped by a rollout restart, as the server keeps it.
    bool restarted() {
        // Reads the object the server stored rather than the request, so it shows that the patch
        // took effect. The label check shows that the patch was merged into the template: a patch
        // that replaced the metadata would leave the stamp but lose `app: web`.
        const auto web = server(0).object("apps/v1", "Deployment", "shop", "web");
        // In a JSON pointer a slash inside a key is written `~1`, so the last step is the single
        // key `kubectl.kubernetes.io/restartedAt` and not two nested ones.
        const nlohmann::ordered_json::json_pointer stamp("/spec/template/metadata/annotations/kubectl.kubernetes.io~1restartedAt");
        return web && web->contains(stamp) && (*web)[stamp].is_string() && (*web)["spec"]["template"]["metadata"]["labels"]["app"] == "web";
    }

    // The first two rows of `view` ticked by a drag, and the row menu opened on them.
    void tick_two(gui::TestWindow& w, ResourceKind view) {
        // The reset drops older ticks, so the count of 2 below comes from this drag alone.
        reset(w, view);
        const auto a = w.bounds("tbl-row#0"), b = w.bounds("tbl-row#1");
        ASSERT_TRUE(a && b);
        w.drag(a->center(), b->center());
        ASSERT_EQ(read().checked_rows.size(), 2u);
        // The right press lands on row 0, which is one of the ticked rows, so the menu opens for
        // the whole ticked set. The callers then press its "ctx-bulk-…" entries.
        right_press(w, 0);
        ASSERT_EQ(read().open_popover, OpenPopover::RowMenu);
    }

    // The restart stamps of the patches the deployment `name` got since the log was cleared.
    std::vector<std::string> restart_stamps(const std::string& name) {
        // Each patch of the deployment adds one element, with an empty string when it carries no
        // stamp. The size of the result is therefore the number of patches, which the bulk test
        // relies on to show that none was sent twice.
        std::vector<std::string> out;
        for (const auto& r : server(0).requests()) {
            // A prefix test: the target has to begin with this path. The closing `?` ends the
            // name, so a search for `web` does not take in a deployment called `web-2`.
            if (r.method != "PATCH" || r.target.find("/apis/apps/v1/namespaces/shop/deployments/" + name + "?") != 0)
                continue;
            // Parsing with exceptions off gives a discarded value for a body that is not JSON. It
            // then counts as a patch without a stamp instead of ending the test with an exception.
            const auto body = nlohmann::ordered_json::parse(r.body, nullptr, false);
            const auto* stamp = body.is_discarded() ? nullptr : &body;
            // Goes one level down per key. Once a level is missing or is not an object the pointer
            // becomes null and stays null for the remaining keys, so `{"spec":{}}` stops at
            // `template` and yields an empty string.
            for (const char* key : {"spec", "template", "metadata", "annotations", "kubectl.kubernetes.io/restartedAt"})
                stamp = stamp && stamp->is_object() && stamp->contains(key) ? &(*stamp)[key] : nullptr;
            out.push_back(stamp && stamp->is_string() ? stamp->get<std::string>() : "");
        }
        return out;
    }

    // Presses `c.entry` in the row menu of its row; false when something on the way is missing.
    void press_in_row_menu(gui::TestWindow& w, const RowCase& c) {
        // The reset comes first because it may switch the view, and the row's index holds for the
        // table now shown. The function returns nothing: a missing row or entry is recorded as a
        // fatal failure and ends this helper, after which the caller goes on to its own checks.
        reset(w, c.view);
        const auto entry = entry_of(c.row);
        ASSERT_TRUE(entry) << c.row;
        right_press(w, *entry);
        // Looked up before the click, so an entry that is not offered for this kind is reported by
        // its id and row.
        ASSERT_TRUE(w.find(c.entry)) << c.entry << " is not in the menu of " << c.row;
        w.click(c.entry);
        w.draw();
    }
    void press_in_actions_popover(gui::TestWindow& w, const RowCase& c) {
        // The same press by the longer way: a click selects the row, which brings up the
        // inspector, and the inspector's button opens the popover. Each step is drawn before the
        // next, since an element can be found and clicked once it has been laid out.
        reset(w, c.view);
        const auto entry = entry_of(c.row);
        ASSERT_TRUE(entry) << c.row;
        w.click("tbl-row#" + std::to_string(*entry));
        t->advance(std::chrono::milliseconds(300));  // the inspector slides in
        w.draw();
        ASSERT_TRUE(w.find("inspector-actions-btn")) << "no inspector for " << c.row;
        w.click("inspector-actions-btn");
        w.draw();
        ASSERT_TRUE(w.find(c.entry)) << c.entry << " is not in the actions of " << c.row;
        w.click(c.entry);
        w.draw();
    }
};

}  // namespace

// Builds the shared copy rows with their own ids ("ctx-copy-…" or "act-copy-…").
static std::vector<RowCase> copies(ResourceKind kind, const char* name, const char* kubectl, bool menu) {
    // The effects run long after this function has returned, so each one captures its own copy of
    // the string. The `menu` flag changes just the element ids; the expected clipboard text and
    // toasts are the same in both places.
    const std::string n = name, line = kubectl;
    return {
        {kind, name, menu ? "ctx-copy-name" : "act-copy-name",
         [n](MenuRows& f) { return f.clipboard(n) && f.toast("Copied resource name"); }, "the name copied"},
        {kind, name, menu ? "ctx-copy-yaml" : "act-copy-yaml",
         [n](MenuRows& f) {
             // The YAML is checked by a line naming the object and by the absence of the
             // `kelmo.slim` marker, not by its full text. An empty clipboard becomes an empty
             // string and fails the first search.
             const auto text = gui::read_clipboard_text(f.t->app()).value_or("");
             return text.find("name: " + n) != std::string::npos && text.find("kelmo.slim") == std::string::npos &&
                    f.toast("Copied YAML");
         },
         "the YAML copied"},
        {kind, name, menu ? "ctx-copy-kubectl" : "act-copy-kubectl",
         [line](MenuRows& f) { return f.clipboard(line) && f.toast("Copied kubectl command"); }, "the kubectl line copied"},
    };
}

// All cases run one after another in one window against one server, so a change made at the server
// by one case is still there for the later ones. reset() restores the window and clears the
// request log, but does not reload the cluster's objects.
TEST_F(MenuRows, EveryRowOfTheRowMenu) {
    auto w = open_cluster();
    using P = ResourceKind;
    // The cases for delete, drain, set-image, port-forward and node shell stop at the open dialog.
    // None is confirmed in this table, so `web-1`, `web` and `node-a` are still there for the
    // cases after them; keep it so when adding rows.
    std::vector<RowCase> cases = {
        // A pod.
        {P::Pods, "web-1", "ctx-inspect", [](MenuRows& f) { return f.selected(P::Pods, "web-1", kTabOverview); }, "inspected"},
        {P::Pods, "web-1", "ctx-popout", [](MenuRows& f) { return f.popout_for("web-1"); }, "a popout window"},
        {P::Pods, "web-1", "ctx-logs",
         [](MenuRows& f) { return f.selected(P::Pods, "web-1", kTabLogs) && f.request("GET", "/pods/web-1/log"); },
         "the Logs tab and a log request"},
        {P::Pods, "web-1", "ctx-exec",
         [](MenuRows& f) { return f.selected(P::Pods, "web-1", kTabExec) && f.exec_session("/pods/web-1/exec"); },
         "the Exec tab and a shell at the server"},
        {P::Pods, "web-1", "ctx-forward", [](MenuRows& f) { return f.forwarding(); }, "a .kelmo forward"},
        {P::Pods, "web-1", "ka-act-pf", [](MenuRows& f) { return f.dialog_open<dialog::PortForward>(); }, "the port-forward dialog"},
        {P::Pods, "web-1", "ka-act-attach",
         [](MenuRows& f) { return f.selected(P::Pods, "web-1", kTabExec) && f.exec_session("/pods/web-1/attach"); },
         "an attach at the server"},
        {P::Pods, "web-1", "ka-act-image", [](MenuRows& f) { return f.dialog_open<dialog::SetImage>(); }, "the set-image dialog"},
        {P::Pods, "web-1", "ka-act-edit",
         [](MenuRows& f) { return f.read().yaml_edit && f.request("GET", "/api/v1/namespaces/shop/pods/web-1"); },
         "an edit fetching the live object"},
        {P::Pods, "web-1", "ctx-kb-describe", [](MenuRows& f) { return f.selected(P::Pods, "web-1", kTabDescribe); },
         "the Describe tab"},
        {P::Pods, "web-1", "ctx-kb-xray",
         [](MenuRows& f) { return f.read().view == P::Xray && f.read().filter_text == "web-1"; }, "the X-ray view on it"},
        {P::Pods, "web-1", "ctx-kill", [](MenuRows& f) { return f.dialog_open<dialog::Delete>(); }, "the kill dialog"},
        // A deployment.
        {P::Deployments, "web", "ctx-inspect", [](MenuRows& f) { return f.selected(P::Deployments, "web", kTabOverview); },
         "inspected"},
        {P::Deployments, "web", "ctx-popout", [](MenuRows& f) { return f.popout_for("web"); }, "a popout window"},
        {P::Deployments, "web", "ctx-logs",
         [](MenuRows& f) { return f.selected(P::Deployments, "web", kTabLogs) && f.request("GET", "/pods/web-1/log"); },
         "its pods' logs"},
        {P::Deployments, "web", "ctx-forward", [](MenuRows& f) { return f.forwarding(); }, "a .kelmo forward"},
        {P::Deployments, "web", "ctx-restart",
         [](MenuRows& f) { return f.request("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web") && f.restarted(); },
         "a restart patch stamping the pod template"},
        {P::Deployments, "web", "ka-act-pf", [](MenuRows& f) { return f.dialog_open<dialog::PortForward>(); }, "the port-forward dialog"},
        {P::Deployments, "web", "ka-act-image", [](MenuRows& f) { return f.dialog_open<dialog::SetImage>(); }, "the set-image dialog"},
        {P::Deployments, "web", "ka-act-edit",
         [](MenuRows& f) { return f.read().yaml_edit && f.request("GET", "/apis/apps/v1/namespaces/shop/deployments/web"); },
         "an edit fetching the live object"},
        {P::Deployments, "web", "ctx-kb-describe", [](MenuRows& f) { return f.selected(P::Deployments, "web", kTabDescribe); },
         "the Describe tab"},
        {P::Deployments, "web", "ctx-kb-xray", [](MenuRows& f) { return f.read().view == P::Xray; }, "the X-ray view"},
        {P::Deployments, "web", "ctx-kill", [](MenuRows& f) { return f.dialog_open<dialog::Delete>(); }, "the delete dialog"},
        // A node.
        {P::Nodes, "node-a", "ctx-inspect", [](MenuRows& f) { return f.selected(P::Nodes, "node-a", kTabOverview); }, "inspected"},
        {P::Nodes, "node-a", "ctx-popout", [](MenuRows& f) { return f.popout_for("node-a"); }, "a popout window"},
        {P::Nodes, "node-a", "ka-act-node-shell", [](MenuRows& f) { return f.dialog_open<dialog::DebugNode>(); },
         "the node-shell dialog"},
        {P::Nodes, "node-a", "ka-act-uncordon", [](MenuRows& f) { return f.request("PATCH", "/api/v1/nodes/node-a"); },
         "an uncordon patch"},
        {P::Nodes, "node-a", "ka-act-drain", [](MenuRows& f) { return f.dialog_open<dialog::Drain>(); }, "the drain dialog"},
        {P::Nodes, "node-a", "ka-act-edit",
         [](MenuRows& f) { return f.read().yaml_edit && f.request("GET", "/api/v1/nodes/node-a"); }, "an edit"},
        {P::Nodes, "node-a", "ctx-kb-describe", [](MenuRows& f) { return f.selected(P::Nodes, "node-a", kTabDescribe); },
         "the Describe tab"},
        // A service, and its namespace.
        {P::Services, "web", "ctx-inspect", [](MenuRows& f) { return f.selected(P::Services, "web", kTabOverview); }, "inspected"},
        {P::Services, "web", "ctx-popout", [](MenuRows& f) { return f.popout_for("web"); }, "a popout window"},
        {P::Services, "web", "ctx-logs",
         [](MenuRows& f) { return f.selected(P::Services, "web", kTabLogs) && f.request("GET", "/pods/web-1/log"); },
         "its pods' logs"},
        {P::Services, "web", "ctx-forward", [](MenuRows& f) { return f.forwarding(); }, "a .kelmo forward"},
        {P::Services, "web", "ka-act-pf", [](MenuRows& f) { return f.dialog_open<dialog::PortForward>(); }, "the port-forward dialog"},
        {P::Services, "web", "ka-act-edit",
         [](MenuRows& f) { return f.read().yaml_edit && f.request("GET", "/api/v1/namespaces/shop/services/web"); }, "an edit"},
        {P::Services, "web", "ctx-kb-describe", [](MenuRows& f) { return f.selected(P::Services, "web", kTabDescribe); },
         "the Describe tab"},
        {P::Services, "web", "ctx-kb-xray", [](MenuRows& f) { return f.read().view == P::Xray; }, "the X-ray view"},
        {P::Services, "web", "ctx-kill", [](MenuRows& f) { return f.dialog_open<dialog::Delete>(); }, "the delete dialog"},
        {P::Namespaces, "shop", "ctx-forward-ns",
         [](MenuRows& f) { return f.forwarding() && f.toast("Forwarding 1 service in shop"); }, "its service forwarded"},
    };
    // The kubectl lines use the plural resource name. The one for the node has no `-n`, because
    // nodes do not belong to a namespace.
    for (auto& c : copies(P::Pods, "web-1", "kubectl get pods web-1 -n shop -o yaml", true)) cases.push_back(c);
    for (auto& c : copies(P::Deployments, "web", "kubectl get deployments web -n shop -o yaml", true)) cases.push_back(c);
    for (auto& c : copies(P::Nodes, "node-a", "kubectl get nodes node-a -o yaml", true)) cases.push_back(c);
    for (auto& c : copies(P::Services, "web", "kubectl get services web -n shop -o yaml", true)) cases.push_back(c);
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} of {}", c.entry, c.row));
        press_in_row_menu(w, c);
        // Checked straight after the press, without waiting, so the menu has to close in the press
        // itself and not when the server answers.
        EXPECT_EQ(read().open_popover, OpenPopover::None) << "the menu closes";
        // Requests and streams reach the server some time after the press, so the effect is polled
        // until it holds. It is evaluated again as a whole each time, which is why effects have to
        // be plain reads without side effects.
        EXPECT_TRUE(wait([&] { return c.effect(*this); })) << c.entry << " on " << c.row << ": expected " << c.expected;
    }

    // Two rows ticked by a drag: the bulk rows act on both.
    tick_two(w, P::Pods);
    // The names are joined by a newline in table order, without a trailing one. Every bulk entry
    // below starts from a new tick_two, whose reset takes away the ticks, menu or dialog of the
    // one before.
    w.click("ctx-bulk-copy");
    EXPECT_TRUE(clipboard("web-1\nweb-2") && toast("Copied 2 names")) << "the names of both";
    tick_two(w, P::Pods);
    w.click("ctx-bulk-clear");
    EXPECT_TRUE(read().checked_rows.empty());
    tick_two(w, P::Pods);
    w.click("ctx-bulk-kill");
    ASSERT_TRUE(dialog_open<dialog::Delete>());
    // The dialog has to hold both rows as targets. It is left unconfirmed, and the next tick_two
    // closes it, so both pods survive.
    EXPECT_EQ(std::get<dialog::Delete>(read().action_dialogs.action_modal->dialog).targets.size(), 2u);
    tick_two(w, P::Deployments);
    w.click("ctx-bulk-restart");
    EXPECT_TRUE(wait([&] {
        // The two patches may arrive in either order, hence one condition over both. Rows 0 and 1
        // of the deployments table have to be `web` and `api` for this to hold.
        return request("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web") &&
               request("PATCH", "/apis/apps/v1/namespaces/shop/deployments/api");
    })) << "both deployments restarted";
    // A real kubectl is optional: without one on the machine, this block is skipped and the
    // request check above is what remains. In the jsonpath, `\\.` reaches kubectl as `\.`, which
    // makes the dot part of the annotation's key instead of a step into a nested field.
    if (auto kubectl = kelmo::test::find_kubectl()) {
        for (const char* name : {"web", "api"}) {
            const auto stamp = kelmo::test::run_kubectl(
                *kubectl, kubeconfig(0), dir_,
                {"get", "deployment", name, "-n", "shop", "-o",
                 "jsonpath={.spec.template.metadata.annotations.kubectl\\.kubernetes\\.io/restartedAt}"});
            EXPECT_EQ(stamp.exit_code, 0) << stamp.err;
            // The stamp is a time with its offset spelled out as `+00:00`, that is UTC. A missing
            // annotation prints as empty text and fails here too.
            EXPECT_TRUE(stamp.out.ends_with("+00:00")) << name << ": kubectl sees no restart stamp: " << stamp.out;
        }
    }

    // The kill dialog of the pod, confirmed: the server deletes it.
    press_in_row_menu(w, {P::Pods, "web-1", "ctx-kill", nullptr, ""});
    w.click("ka-modal-primary");
    EXPECT_TRUE(wait([&] { return request("DELETE", "/api/v1/namespaces/shop/pods/web-1"); }));
}

// A restart of one deployment, then both ticked and restarted at once: each
// gets exactly one new patch, and kubectl reads back the stamp that patch carried.
TEST_F(MenuRows, BulkRestartPatchesEveryTickedRow) {
    auto w = open_cluster();
    press_in_row_menu(w, {ResourceKind::Deployments, "web", "ctx-restart", nullptr, ""});
    // Waits for the toast and not just for the request, so the single restart is over before its
    // stamp is read and the next one begins.
    ASSERT_TRUE(wait([&] { return toast("Triggered rolling restart for `web`"); }));
    // Has to be read before tick_two, whose reset clears the request log that restart_stamps goes
    // through.
    const auto single = restart_stamps("web");
    ASSERT_EQ(single.size(), 1u);
    ASSERT_FALSE(single[0].empty());

    tick_two(w, ResourceKind::Deployments);
    w.click("ctx-bulk-restart");
    // One toast sums up the whole bulk action, so once it shows, the patches of both deployments
    // can be counted.
    ASSERT_TRUE(wait([&] { return toast("Triggered rollout restart for 2 workloads"); }));
    const auto kubectl = kelmo::test::find_kubectl();
    for (const char* name : {"web", "api"}) {
        SCOPED_TRACE(name);
        const auto stamps = restart_stamps(name);
        // `web` has been patched twice by now, but the log was cleared in between, so one entry
        // here means one patch from the bulk restart. A second one would mean that the row was
        // restarted twice.
        ASSERT_EQ(stamps.size(), 1u) << "one new patch each";
        EXPECT_TRUE(stamps[0].ends_with("+00:00")) << stamps[0];
        // `web` alone was restarted before, so it is the one with an older stamp to compare with.
        // Had the bulk action sent the old stamp again, the pod template would not change and no
        // rollout would follow.
        if (std::string_view(name) == "web") {
            EXPECT_NE(stamps[0], single[0]) << "a fresh stamp, not the single restart's";
        }
        const auto stored = server(0).object("apps/v1", "Deployment", "shop", name);
        ASSERT_TRUE(stored);
        // The empty default turns a missing annotation into a plain mismatch with the stamp that
        // was sent.
        EXPECT_EQ((*stored)["spec"]["template"]["metadata"]["annotations"].value("kubectl.kubernetes.io/restartedAt", ""), stamps[0]);
        if (!kubectl) continue;
        const auto read_back = kelmo::test::run_kubectl(
            *kubectl, kubeconfig(0), dir_,
            {"get", "deployment", name, "-n", "shop", "-o",
             "jsonpath={.spec.template.metadata.annotations.kubectl\\.kubernetes\\.io/restartedAt}"});
        EXPECT_EQ(read_back.exit_code, 0) << read_back.err;
        // Compared with the exact stamp of the request, so the value has to come through the
        // server and kubectl unchanged.
        EXPECT_EQ(read_back.out, stamps[0]);
    }
}

// The cron job and node rows that open a dialog or act at once: each pressed
// in the row menu, the dialog confirmed, and kubectl reads the change back.
TEST_F(MenuRows, CronJobAndNodeActionsChangeTheCluster) {
    // Loaded before the window opens. The starting states match the entries pressed below:
    // `backup` is not suspended, so it can be suspended; `nightly` is, so it can be resumed; and
    // `node-b` is schedulable, so it can be cordoned.
    server(0).load(R"(
apiVersion: batch/v1
kind: CronJob
metadata: {name: backup, namespace: shop}
spec:
  schedule: "0 3 * * *"
  jobTemplate: {spec: {template: {spec: {restartPolicy: Never, containers: [{name: b, image: "busybox:1.37"}]}}}}
---
apiVersion: batch/v1
kind: CronJob
metadata: {name: nightly, namespace: shop}
spec:
  schedule: "0 1 * * *"
  suspend: true
  jobTemplate: {spec: {template: {spec: {restartPolicy: Never, containers: [{name: n, image: "busybox:1.37"}]}}}}
---
apiVersion: v1
kind: Node
metadata: {name: node-b}
)");
    auto w = open_cluster();
    // open_cluster has waited for pods alone. Both cron jobs must be listed before their rows can
    // be pressed.
    ASSERT_TRUE(wait([&] { return read().snapshot.rows(ResourceKind::CronJobs).size() == 2; }));
    using P = ResourceKind;
    // Follows one action from end to end: the press and the dialog it opens, the request the
    // server must get, and the value kubectl must print afterwards.
    struct Case {
        RowCase press;
        bool confirm;                    // the dialog's primary button follows
        const char* method;              // the request the server gets
        const char* target;
        std::vector<std::string> get;    // kubectl get ... -o jsonpath=
        const char* read_back;           // what kubectl prints
    };
    // kubectl prints the values of `{.items[*]…}` separated by spaces, so reading back exactly
    // `manual` also means that one job alone carries the annotation; two would print `manual
    // manual`. The resume case has an effect that is simply true, since it opens no dialog; the
    // loop checks for that itself.
    const std::vector<Case> cases = {
        {{P::CronJobs, "backup", "ka-act-trigger", [](MenuRows& f) { return f.dialog_open<dialog::TriggerJob>(); },
          "the run-now dialog"},
         true, "POST", "/apis/batch/v1/namespaces/shop/jobs",
         {"get", "jobs", "-n", "shop", "-o",
          "jsonpath={.items[*].metadata.annotations.cronjob\\.kubernetes\\.io/instantiate}"},
         "manual"},
        {{P::CronJobs, "backup", "ka-act-suspend", [](MenuRows& f) { return f.dialog_open<dialog::Suspend>(); },
          "the suspend dialog"},
         true, "PATCH", "/apis/batch/v1/namespaces/shop/cronjobs/backup",
         {"get", "cronjob", "backup", "-n", "shop", "-o", "jsonpath={.spec.suspend}"}, "true"},
        {{P::CronJobs, "nightly", "ka-act-resume", [](MenuRows&) { return true; }, "no dialog"},
         false, "PATCH", "/apis/batch/v1/namespaces/shop/cronjobs/nightly",
         {"get", "cronjob", "nightly", "-n", "shop", "-o", "jsonpath={.spec.suspend}"}, "false"},
        {{P::Nodes, "node-b", "ka-act-cordon", [](MenuRows& f) { return f.dialog_open<dialog::Cordon>(); },
          "the cordon dialog"},
         true, "PATCH", "/api/v1/nodes/node-b",
         {"get", "node", "node-b", "-o", "jsonpath={.spec.unschedulable}"}, "true"},
    };
    const auto kubectl = kelmo::test::find_kubectl();
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} of {}", c.press.entry, c.press.row));
        press_in_row_menu(w, c.press);
        EXPECT_EQ(read().open_popover, OpenPopover::None) << "the menu closes";
        // Called once, without waiting: the dialog has to be open as soon as the press has been
        // drawn.
        ASSERT_TRUE(c.press.effect(*this)) << "expected " << c.press.expected;
        if (c.confirm) {
            // The open dialog has sent nothing so far; its primary button is what leads to the
            // request awaited below.
            w.click("ka-modal-primary");
            w.draw();
        } else {
            EXPECT_FALSE(read().action_dialogs.action_modal) << "acts at once, without a dialog";
        }
        EXPECT_TRUE(wait([&] { return request(c.method, c.target); })) << c.method << " " << c.target;
        if (!kubectl) continue;
        // A logged request does not yet prove a stored change, so kubectl is run again until it
        // prints the expected value. A failed run counts as not yet.
        EXPECT_TRUE(wait([&] {
            const auto got = kelmo::test::run_kubectl(*kubectl, kubeconfig(0), dir_, c.get);
            return got.exit_code == 0 && got.out == c.read_back;
        })) << "kubectl does not read back " << c.read_back;
    }
}

// Set Image from the row menu of every kind that has a pod template: the
// dialog lists the template's containers, the patch goes to that kind's path
// and template, and kubectl reads the new image back.
TEST_F(MenuRows, SetImageOnEveryWorkloadKind) {
    // The kinds keep their containers at different depths: a cron job under its job template, a
    // daemon set and a stateful set under their pod template. The daemon set has two containers,
    // so the dialog's list and the patch can be told apart.
    server(0).load(R"(
apiVersion: batch/v1
kind: CronJob
metadata: {name: backup, namespace: shop}
spec:
  schedule: "0 3 * * *"
  jobTemplate: {spec: {template: {spec: {restartPolicy: Never, containers: [{name: b, image: "busybox:1.36"}]}}}}
---
apiVersion: apps/v1
kind: DaemonSet
metadata: {name: agent, namespace: shop}
spec:
  selector: {matchLabels: {app: agent}}
  template:
    metadata: {labels: {app: agent}}
    spec: {containers: [{name: collector, image: "shop/agent:1"}, {name: shipper, image: "shop/ship:1"}]}
---
apiVersion: apps/v1
kind: StatefulSet
metadata: {name: db, namespace: shop}
spec:
  serviceName: db
  selector: {matchLabels: {app: db}}
  template:
    metadata: {labels: {app: db}}
    spec: {containers: [{name: postgres, image: "postgres:15"}]}
)");
    auto w = open_cluster();
    ASSERT_TRUE(wait([&] {
        return !read().snapshot.rows(ResourceKind::CronJobs).empty() && !read().snapshot.rows(ResourceKind::DaemonSets).empty() &&
               !read().snapshot.rows(ResourceKind::StatefulSets).empty();
    }));
    // `body` is compared as text with what the server received, so the order of keys and the lack
    // of spaces matter as much as the values.
    struct Case {
        ResourceKind view;
        const char* row;
        std::size_t containers;  // listed in the dialog
        const char* path;        // of the patch
        const char* body;
        std::vector<std::string> get;  // kubectl get ... -o jsonpath=
    };
    // Each body names just the container that changes. For `agent` the dialog lists two, but the
    // patch holds `collector` alone, and `shipper` is left out. The pod has no template, so its
    // containers sit directly under `spec`.
    const std::vector<Case> cases = {
        {ResourceKind::CronJobs, "backup", 1, "/apis/batch/v1/namespaces/shop/cronjobs/backup",
         R"({"spec":{"jobTemplate":{"spec":{"template":{"spec":{"containers":[{"name":"b","image":"img:2"}]}}}}}})",
         {"get", "cronjob", "backup", "-n", "shop", "-o", "jsonpath={.spec.jobTemplate.spec.template.spec.containers[0].image}"}},
        {ResourceKind::DaemonSets, "agent", 2, "/apis/apps/v1/namespaces/shop/daemonsets/agent",
         R"({"spec":{"template":{"spec":{"containers":[{"name":"collector","image":"img:2"}]}}}})",
         {"get", "daemonset", "agent", "-n", "shop", "-o", "jsonpath={.spec.template.spec.containers[0].image}"}},
        {ResourceKind::StatefulSets, "db", 1, "/apis/apps/v1/namespaces/shop/statefulsets/db",
         R"({"spec":{"template":{"spec":{"containers":[{"name":"postgres","image":"img:2"}]}}}})",
         {"get", "statefulset", "db", "-n", "shop", "-o", "jsonpath={.spec.template.spec.containers[0].image}"}},
        {ResourceKind::Deployments, "web", 1, "/apis/apps/v1/namespaces/shop/deployments/web",
         R"({"spec":{"template":{"spec":{"containers":[{"name":"app","image":"img:2"}]}}}})",
         {"get", "deployment", "web", "-n", "shop", "-o", "jsonpath={.spec.template.spec.containers[0].image}"}},
        {ResourceKind::Pods, "web-2", 1, "/api/v1/namespaces/shop/pods/web-2",
         R"({"spec":{"containers":[{"name":"app","image":"img:2"}]}})",
         {"get", "pod", "web-2", "-n", "shop", "-o", "jsonpath={.spec.containers[0].image}"}},
    };
    const auto kubectl = kelmo::test::find_kubectl();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        press_in_row_menu(w, {c.view, c.row, "ka-act-image", nullptr, ""});
        ASSERT_TRUE(dialog_open<dialog::SetImage>());
        EXPECT_EQ(std::get<dialog::SetImage>(read().action_dialogs.action_modal->dialog).containers.size(), c.containers);
        // No click comes before the typing, so the dialog has to open with the focus in the image
        // field. That field starts filled, and selecting all and deleting keeps `img:2` from being
        // appended to the old image.
        w.press("ctrl-a backspace");
        w.type_text("img:2");
        w.draw();
        w.click("ka-modal-primary");
        ASSERT_TRUE(wait([&] { return request("PATCH", c.path); })) << c.path;
        // The dialog closes on the answer and fades out before the next row's menu.
        EXPECT_TRUE(wait([&] {
            // The fade moves on as frames are drawn, so the draw belongs inside the polled
            // condition; without it the closing dialog could stay and lie over the next row.
            w.draw();
            return toast(fmt::format("Set `{}` to img:2", c.row)) && !read().action_dialogs.closing_action_modal;
        }));
        // Each patch sent to this path is compared, so a second one with another body fails as
        // well. The path is matched as a prefix because the target may go on with a query.
        for (const auto& r : server(0).requests()) {
            if (r.method == "PATCH" && r.target.starts_with(c.path)) {
                EXPECT_EQ(r.body, c.body);
            }
        }
        if (!kubectl) continue;
        EXPECT_TRUE(wait([&] {
            const auto got = kelmo::test::run_kubectl(*kubectl, kubeconfig(0), dir_, c.get);
            return got.exit_code == 0 && got.out == "img:2";
        })) << "kubectl does not read the new image back";
    }
}

// The entries of the inspector's popover lead to the same results as those of the row menu, but
// mostly under other ids, so they have a table of their own.
TEST_F(MenuRows, EveryRowOfTheActionsPopover) {
    auto w = open_cluster();
    using P = ResourceKind;
    // The order of the scale cases matters: `web` is first scaled down to 1, then up by one. The
    // reset between them clears the log, so the patch of the first cannot pass for that of the
    // second, whose check accepts whatever count is sent. As in the row menu's table, the delete
    // and drain dialogs are opened but not confirmed.
    std::vector<RowCase> cases = {
        {P::Pods, "web-1", "act-open-logs", [](MenuRows& f) { return f.selected(P::Pods, "web-1", kTabLogs) && f.request("GET", "/pods/web-1/log"); },
         "the Logs tab and a log request"},
        {P::Pods, "web-1", "act-open-exec", [](MenuRows& f) { return f.exec_session("/pods/web-1/exec"); }, "a shell"},
        {P::Pods, "web-1", "act-open-popout", [](MenuRows& f) { return f.popout_for("web-1"); }, "a popout window"},
        {P::Pods, "web-1", "ka-act-pf", [](MenuRows& f) { return f.dialog_open<dialog::PortForward>(); }, "the port-forward dialog"},
        {P::Pods, "web-1", "ka-act-attach", [](MenuRows& f) { return f.exec_session("/pods/web-1/attach"); }, "an attach"},
        {P::Pods, "web-1", "ka-act-image", [](MenuRows& f) { return f.dialog_open<dialog::SetImage>(); }, "the set-image dialog"},
        {P::Pods, "web-1", "ka-act-edit",
         [](MenuRows& f) { return f.read().yaml_edit && f.request("GET", "/api/v1/namespaces/shop/pods/web-1"); }, "an edit"},
        {P::Pods, "web-1", "delete-res-btn", [](MenuRows& f) { return f.dialog_open<dialog::Delete>(); }, "the kill dialog"},
        {P::Deployments, "web", "act-open-logs", [](MenuRows& f) { return f.request("GET", "/pods/web-1/log"); }, "its pods' logs"},
        {P::Deployments, "web", "act-open-popout", [](MenuRows& f) { return f.popout_for("web"); }, "a popout window"},
        {P::Deployments, "web", "scale-dec-btn", [](MenuRows& f) { return f.scale_patch("\"replicas\":1"); }, "a scale to 1"},
        {P::Deployments, "web", "scale-inc-btn", [](MenuRows& f) { return f.scale_patch("\"replicas\":"); },
         "a scale one up"},
        {P::Deployments, "web", "rollout-restart-btn",
         [](MenuRows& f) { return f.request("PATCH", "/apis/apps/v1/namespaces/shop/deployments/web") && f.restarted(); },
         "a restart patch stamping the pod template"},
        {P::Deployments, "web", "ka-act-pf", [](MenuRows& f) { return f.dialog_open<dialog::PortForward>(); }, "the port-forward dialog"},
        {P::Deployments, "web", "ka-act-image", [](MenuRows& f) { return f.dialog_open<dialog::SetImage>(); }, "the set-image dialog"},
        {P::Deployments, "web", "ka-act-edit", [](MenuRows& f) { return f.read().yaml_edit.has_value(); }, "an edit"},
        {P::Deployments, "web", "delete-res-btn", [](MenuRows& f) { return f.dialog_open<dialog::Delete>(); }, "the delete dialog"},
        {P::Nodes, "node-a", "act-open-popout", [](MenuRows& f) { return f.popout_for("node-a"); }, "a popout window"},
        {P::Nodes, "node-a", "ka-act-node-shell", [](MenuRows& f) { return f.dialog_open<dialog::DebugNode>(); }, "the node-shell dialog"},
        {P::Nodes, "node-a", "ka-act-uncordon", [](MenuRows& f) { return f.request("PATCH", "/api/v1/nodes/node-a"); }, "an uncordon"},
        {P::Nodes, "node-a", "ka-act-drain", [](MenuRows& f) { return f.dialog_open<dialog::Drain>(); }, "the drain dialog"},
        {P::Nodes, "node-a", "ka-act-edit", [](MenuRows& f) { return f.read().yaml_edit.has_value(); }, "an edit"},
        {P::Services, "web", "act-open-logs", [](MenuRows& f) { return f.request("GET", "/pods/web-1/log"); }, "its pods' logs"},
        {P::Services, "web", "act-open-popout", [](MenuRows& f) { return f.popout_for("web"); }, "a popout window"},
        {P::Services, "web", "ka-act-pf", [](MenuRows& f) { return f.dialog_open<dialog::PortForward>(); }, "the port-forward dialog"},
        {P::Services, "web", "ka-act-edit", [](MenuRows& f) { return f.read().yaml_edit.has_value(); }, "an edit"},
        {P::Services, "web", "delete-res-btn", [](MenuRows& f) { return f.dialog_open<dialog::Delete>(); }, "the delete dialog"},
    };
    // `false` picks the "act-copy-…" ids of the popover; the expected texts are those of the row
    // menu.
    for (auto& c : copies(P::Pods, "web-1", "kubectl get pods web-1 -n shop -o yaml", false)) cases.push_back(c);
    for (auto& c : copies(P::Deployments, "web", "kubectl get deployments web -n shop -o yaml", false)) cases.push_back(c);
    for (auto& c : copies(P::Nodes, "node-a", "kubectl get nodes node-a -o yaml", false)) cases.push_back(c);
    for (auto& c : copies(P::Services, "web", "kubectl get services web -n shop -o yaml", false)) cases.push_back(c);
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} of {}", c.entry, c.row));
        press_in_actions_popover(w, c);
        EXPECT_TRUE(wait([&] { return c.effect(*this); })) << c.entry << " on " << c.row << ": expected " << c.expected;
    }
}

// The Exec tab's Shell and Attach switch restarts the session in the chosen mode.
TEST_F(MenuRows, TheExecTabSwitchesBetweenShellAndAttach) {
    auto w = open_cluster();
    reset(w, ResourceKind::Pods);
    const auto entry = entry_of("web-1");
    ASSERT_TRUE(entry);
    right_press(w, *entry);
    w.click("ctx-exec");
    ASSERT_TRUE(wait([&] { return exec_session("/pods/web-1/exec"); }));
    // The request at the server shows that a shell was asked for, this that the window has it.
    // Only a connected session tests the second press below, which must find a live shell.
    ASSERT_TRUE(wait([&] { return read().inspector.exec_status == ExecStatus::Connected; }));
    // Exec Shell again on the row whose shell is live: the terminal is focused, no second session.
    const auto generation = read().inspector.exec_generation;
    // The row's index is looked up again, since the table may have been redrawn in another order
    // in the meantime.
    right_press(w, *entry_of("web-1"));
    w.click("ctx-exec");
    // The same generation means that the session was kept. It is compared directly after the
    // click, so a restart made by the press itself would show here.
    EXPECT_EQ(read().inspector.exec_generation, generation);
    // Lets the inspector finish sliding in, so that the switch is at its final place when clicked.
    t->advance(std::chrono::milliseconds(300));
    w.draw();
    ASSERT_TRUE(w.find("ka-exec-attach"));
    w.click("ka-exec-attach");
    EXPECT_TRUE(wait([&] { return exec_session("/pods/web-1/attach"); })) << "an attach at the server";
    // A set target marks attach mode; going back to the shell has to empty it, as the last check
    // on it shows.
    EXPECT_TRUE(read().inspector.attach_target);
    // The log still holds the exec request of the first shell. Cleared here, it can satisfy the
    // check below only with a request that the switch back has made.
    server(0).clear_log();
    w.draw();
    w.click("ka-exec-shell");
    EXPECT_TRUE(wait([&] { return exec_session("/pods/web-1/exec"); })) << "a shell again";
    EXPECT_FALSE(read().inspector.attach_target);
    // A node row has no such switch.
    reset(w, ResourceKind::Nodes);
    EXPECT_FALSE(w.find("ka-exec-shell"));
}

// Killing the pod the inspector shows ends its log stream with the selection.
TEST_F(MenuRows, KillingTheShownPodEndsItsLogStream) {
    auto w = open_cluster();
    reset(w, ResourceKind::Pods);
    const auto entry = entry_of("web-1");
    ASSERT_TRUE(entry);
    right_press(w, *entry);
    w.click("ctx-logs");
    ASSERT_TRUE(wait([&] { return server(0).open_follows() > 0; })) << "the logs follow";
    // Establishes that the stream is running on the window's side too; without this, the finished
    // task at the end would prove nothing.
    ASSERT_FALSE(read().dock.log_task.is_finished());
    right_press(w, *entry_of("web-1"));
    w.click("ctx-kill");
    w.draw();
    w.click("ka-modal-primary");
    ASSERT_TRUE(wait([&] { return request("DELETE", "/api/v1/namespaces/shop/pods/web-1"); }));
    // The selection goes some time after the delete request, so it is waited for. The log task is
    // then checked without a wait: it has to end together with the selection, not later.
    EXPECT_TRUE(wait([&] { return !read().selected_key; }));
    EXPECT_TRUE(read().dock.log_task.is_finished()) << "no stream left for a pod that is gone";
}

// A followed log stream goes with the row it follows: a view switch (Ctrl+3)
// and Escape, which both leave the row, close it at the server (the row
// menu ticked the row: the first Escape clears the tick, the second the row).
TEST_F(MenuRows, LeavingTheRowEndsItsLogStream) {
    auto w = open_cluster();
    // Installs the key bindings that the presses below go through.
    rebuild_keymap(t->app(), {});
    // The keys of one string are pressed one after another: "ctrl-3" is one press, "escape escape"
    // two. The second round starts from the view the first one switched to, and its reset brings
    // the pods back.
    for (const char* keys : {"ctrl-3", "escape escape"}) {
        SCOPED_TRACE(keys);
        reset(w, ResourceKind::Pods);
        right_press(w, *entry_of("web-1"));
        w.click("ctx-logs");
        ASSERT_TRUE(wait([&] { return server(0).open_follows() > 0; })) << "the logs follow";
        // The press must be taken by a binding; if it were not, the checks below would blame the
        // stream for a missing shortcut.
        ASSERT_TRUE(w.press(keys));
        // The window drops the row and ends its task within the press, so both are checked at
        // once. The server's side takes longer and is polled.
        EXPECT_FALSE(read().selected_key);
        EXPECT_TRUE(read().dock.log_task.is_finished());
        // The server notices a gone client when it next writes: the pod goes on logging.
        EXPECT_TRUE(wait([&] {
            // A new line is written at each poll, so the server has a reason to write to the
            // stream and find it closed.
            server(0).append_log("shop", "web-1", "app", "more\n");
            return server(0).open_follows() == 0;
        })) << "the stream is closed at the server";
    }
}

// A delete of the Resources view's objects goes through their listed type;
// a read-only context or a type without the delete verb refuses it.
TEST_F(MenuRows, DeletingObjectsOfAListedType) {
    auto w = open_cluster();
    // A listed type as the API server describes it: version, kind, plural and singular name, short
    // names, verbs, and whether it is namespaced. The verbs decide whether a delete is offered at
    // all.
    kube::ApiResourceEntry pods{"", "v1", "Pod", "pods", "pod", {"po"}, {"get", "list", "delete"}, true};
    // Opens the dialog directly instead of through a row. The target's kind is just `Dynamic`, so
    // the real type comes from `dynamic_resource`, which has to be set before the dialog is
    // opened. The draw puts the button in place for the click.
    auto submit_delete = [&](const kube::ApiResourceEntry& type) {
        act([&](Workspace& x, auto& cx) {
            x.kb.dynamic_resource = type;
            x.open_action_modal(w.window(), cx,
                                dialog::Delete{false, dialog::Cascade::Background, {{ResourceKind::Dynamic, "web-2", "shop"}}});
        });
        w.draw();
        w.click("ka-modal-primary");
    };
    // Differs from `pods` in its kind and in the missing delete verb. The kind shows up in the
    // refusal, as "Widgets can't be deleted", which proves that the text is built from the listed
    // type.
    auto no_delete = pods;
    no_delete.kind = "Widget";
    no_delete.verbs = {"get", "list"};
    submit_delete(no_delete);
    EXPECT_FALSE(read().action_dialogs.action_modal);
    EXPECT_TRUE(toast("Widgets can't be deleted"));
    // The refusal is the newest toast, hence the last one in the list.
    EXPECT_TRUE(read().toasts.toasts().back().error) << "a refusal is an error toast";
    // A toggle, not a setter: it is called once more after the checks to turn read-only off again,
    // or the last delete would be refused as well.
    act([](Workspace& x, auto& cx) { x.toggle_read_only(cx); });
    submit_delete(pods);
    EXPECT_FALSE(read().action_dialogs.action_modal) << "the dialog closes";
    EXPECT_TRUE(toast("Read-only: delete is off"));
    // The log has not been cleared since the window opened, so this covers both refusals: neither
    // sent a delete.
    EXPECT_EQ(count(0, "DELETE", "/pods/"), 0u);
    act([](Workspace& x, auto& cx) { x.toggle_read_only(cx); });
    // The same type and target as in the refused attempt, now without read-only, so the mode alone
    // made the difference. The request goes to the path made from the type's plural name and the
    // target's namespace.
    submit_delete(pods);
    EXPECT_TRUE(wait([&] { return request("DELETE", "/api/v1/namespaces/shop/pods/web-2"); }));
}

}  // namespace kelmo::app::test
