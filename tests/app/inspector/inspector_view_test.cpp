// The inspector drawn on the demo cluster: the pane and overlay, the tab
// strip and its pill, the Overview's cards, masking and copying of values.
#include <gtest/gtest.h>

#include "app/main/window_mode.h"
#include "app/views/inspector/inspector_pieces.h"
#include "app/views/inspector/overview_tab.h"
#include "app/views/ka/inspector/container_infos.h"
#include "app/main/popouts.h"
#include "app/workspace/workspace.h"
#include "gui/test_app.h"
#include "app/workspace/workspace_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;

// The helpers change the workspace through act() and then advance the test clock by 400 ms, so
// that slides and other animations have ended before a test looks at the frame. A test that calls
// act() directly has to advance or draw by itself before it checks what is on screen.
class InspectorTest : public WorkspaceTest {
protected:
    // The context list is filled before the window opens, and the view is set afterwards through
    // the workspace. The returned window therefore shows the requested view with no object
    // selected yet.
    gui::TestWindow open_on(ResourceKind view, gui::Size size = {1440, 900}) {
        contexts = {kube::demo_context(true)};
        auto w = open(size);
        act([view](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, view); });
        return w;
    }
    // Searches every row of the current view by exact name. When no row matches, nothing is
    // selected and nothing fails here, so a test that relies on the selection has to check for it
    // or for something it draws.
    void select(std::string_view name) {
        act([name](Workspace& x, WorkspaceCx& cx) {
            for (const auto& r : x.snapshot.rows(x.view))
                if (r.name == name) x.select_resource(cx, r.id);
        });
        t->advance(std::chrono::milliseconds(400));
    }
    // Takes the first row as the table lists it, whichever object that is. The view must have at
    // least one visible row, because front() on an empty list is undefined.
    void select_first() {
        act([](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, x.visible_rows().front()->id); });
        t->advance(std::chrono::milliseconds(400));
    }
};

// The same selection is followed through both layouts: a wide window holds the inspector in a pane
// beside the content, and at 700 px it moves to an overlay without being selected again.
TEST_F(InspectorTest, DockedWhenWideOverlayWhenNarrow) {
    auto w = open_on(ResourceKind::Pods);
    EXPECT_FALSE(w.find("inspector")) << "nothing selected, nothing drawn";
    select_first();
    ASSERT_TRUE(w.find("inspector-pane > inspector")) << w.dump();
    EXPECT_FLOAT_EQ(w.bounds("inspector")->size.width, 520);
    EXPECT_TRUE(w.find("tab-exec"));

    w.resize({700, 760});
    t->run_until_parked();
    w.draw();
    ASSERT_TRUE(w.find("inspector-over > inspector")) << w.dump();
    EXPECT_FALSE(w.find("inspector-pane"));

    act([](Workspace& x, WorkspaceCx& cx) { x.clear_selection(cx); });
    // The pane is still drawn while it slides out, so the clock has to pass the animation before
    // its absence can be checked.
    t->advance(std::chrono::milliseconds(400));
    w.draw();
    EXPECT_FALSE(w.find("inspector")) << "the pane slides away once the selection is gone";
}

TEST_F(InspectorTest, NarrowSidebarIsAnOverlayThatItsScrimCloses) {
    auto w = open_on(ResourceKind::Pods, {700, 760});
    EXPECT_FALSE(read().sidebar_visible) << "a narrow window closes the sidebar";
    // The fields are written directly rather than through a workspace method, so the callback has
    // to call notify() itself to get the change redrawn. The stored width of 320 is above the
    // overlay's limit on purpose: drawing it at 280 shows that the limit is applied when drawing.
    act([](Workspace& x, WorkspaceCx& cx) {
        x.sidebar_visible = true;
        x.sidebar_width = 320;
        cx.notify();
    });
    t->advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(w.find("sidebar-scrim")) << w.dump();
    ASSERT_TRUE(w.find("sidebar-over"));
    EXPECT_FLOAT_EQ(w.bounds("sidebar-over")->size.width, 280) << "never wider than 280 px";
    // Copied before the click, since the click closes the overlay these bounds belong to.
    const auto over = *w.bounds("sidebar-over");
    // Presses 100 px to the right of the sidebar, on the scrim. With the sidebar at the left edge
    // that is x = 0 + 280 + 100 = 380, well inside the 700 px window.
    w.click_at({over.origin.x + over.size.width + 100, 300});
    EXPECT_FALSE(read().sidebar_visible);
    t->advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(w.find("sidebar-scrim"));

    // The sidebar is reopened while the window is still narrow, so the resize that follows starts
    // from an open overlay and not from a closed sidebar.
    act([](Workspace& x, WorkspaceCx& cx) {
        x.sidebar_visible = true;
        cx.notify();
    });
    w.resize({1440, 900});
    t->advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(read().sidebar_visible) << "widening keeps the sidebar open, docked";
    EXPECT_FALSE(w.find("sidebar-scrim"));
}

TEST_F(InspectorTest, TabClicksMoveThePillAndReadOnlyDropsExec) {
    auto w = open_on(ResourceKind::Pods);
    select_first();
    w.click("tab-describe");
    t->advance(std::chrono::milliseconds(400));
    EXPECT_EQ(read().inspector_tab, kTabDescribe);
    // Both bounds are read after the 400 ms, when the pill has come to rest. Read earlier, its
    // left edge could still lie between the old tab and the new one.
    const auto track = w.bounds("insp-tab-pill");
    const auto describe = w.bounds("tab-describe");
    ASSERT_TRUE(track && describe);
    EXPECT_FLOAT_EQ(track->origin.x, describe->origin.x);
    EXPECT_FLOAT_EQ(track->size.width, 74);

    // Turns the context read-only while the inspector is already open, so the strip has to drop
    // the tab on a redraw, with no new selection to rebuild it.
    act([](Workspace& x, WorkspaceCx& cx) {
        x.action_dialogs.all_read_only = true;
        cx.notify();
    });
    w.draw();
    EXPECT_FALSE(w.find("tab-exec")) << "a read-only context offers no terminal";
    EXPECT_TRUE(w.find("tab-logs"));
}

TEST_F(InspectorTest, CloseClearsTheSelectionAndActionsTogglesThePopover) {
    auto w = open_on(ResourceKind::Pods);
    select_first();
    w.click("inspector-actions-btn");
    EXPECT_EQ(read().open_popover, OpenPopover::InspectorActions);
    w.click("inspector-actions-btn");
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    // Opens the popover a third time so that the close button is pressed with it open. That press
    // only dismisses the popover and the selection survives; the second press reaches the button
    // and clears it.
    w.click("inspector-actions-btn");
    w.click("close-inspector-btn");
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    EXPECT_TRUE(read().selected_key) << "the open popover's backdrop takes the press";
    w.click("close-inspector-btn");
    EXPECT_FALSE(read().selected_key);
}

// The header's popout button opens the shown object in a window of its own,
// on the tab chosen at the click; a second click only brings it forward.
TEST_F(InspectorTest, PopoutButtonOpensTheObjectOnTheStoredTab) {
    auto w = open_on(ResourceKind::Pods);
    // Installs an empty registry before the first click. The checks below then count only windows
    // opened by this test, and the lookup in registry() has a global to find.
    t->app().set_global(PopoutWindows{});
    select_first();
    w.click("tab-describe");
    // A copy, so the expected name, namespace and title don't depend on the workspace's own row
    // staying in place while windows open.
    const kube::ResourceRow row = *read().selected_resource();
    const std::size_t main_only = t->app().windows().size();
    // Looks the global up again on each call, so every check sees the registry as it is now. It
    // dereferences the result unchecked and relies on the set_global above.
    const auto& registry = [&]() -> const std::map<gui::WindowId, PopoutTarget>& {
        return t->app().try_global<PopoutWindows>()->windows;
    };
    w.click("popout-inspector-btn");
    // The window is not expected to exist as soon as the click returns, so the test runs pending
    // work until it is registered.
    ASSERT_TRUE(t->run_until([&] { return !registry().empty(); }));
    ASSERT_EQ(registry().size(), 1u);
    EXPECT_EQ(t->app().windows().size(), main_only + 1);
    const auto& [id, target] = *registry().begin();
    EXPECT_EQ(target.view, ResourceKind::Pods);
    EXPECT_EQ(target.name, row.name);
    EXPECT_EQ(target.ns, row.ns);
    EXPECT_EQ(target.tab, kTabDescribe);
    EXPECT_EQ(t->app().window(id)->title(), popout_window_title(row));
    EXPECT_EQ(read().selected_key, row.id) << "the main window keeps its selection";

    w.click("popout-inspector-btn");
    // Lets any work started by the second click finish first. Without this, a wrongly opened
    // second window might appear only after the counts were taken.
    t->run_until_parked();
    EXPECT_EQ(t->app().windows().size(), main_only + 1);
    EXPECT_EQ(registry().size(), 1u);
}

// Conditions are looked for as type and status joined by an equals sign, so the text pins the
// value as well as the name: a node reporting Ready=False would fail here.
TEST_F(InspectorTest, OverviewOfANodeShowsUsageAndConditionPills) {
    auto w = open_on(ResourceKind::Nodes);
    select_first();
    EXPECT_TRUE(w.has_text("Usage"));
    EXPECT_TRUE(w.has_text("Metadata"));
    EXPECT_TRUE(w.has_text("MemoryPressure=False"));
    EXPECT_TRUE(w.has_text("Ready=True"));
    EXPECT_FALSE(w.has_text("Controlled By"));
}

// One window serves all the cases. Each pass switches the view and selects afresh, so cards left
// over from the previous kind would show up as a failure.
TEST_F(InspectorTest, OverviewCardsFollowWhatTheObjectHolds) {
    const struct {
        ResourceKind view;
        bool containers, conditions;
    } cases[] = {
        {ResourceKind::Deployments, true, true},  // the pod template's containers, the rollout's conditions
        {ResourceKind::Services, false, false},   // a Service has neither: metadata and labels
    };
    auto w = open_on(ResourceKind::Pods);
    for (const auto& c : cases) {
        SCOPED_TRACE(kube::view_id(c.view));
        act([&](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, c.view); });
        select_first();
        w.draw();
        const auto* row = read().selected_resource();
        ASSERT_TRUE(row);
        EXPECT_TRUE(w.find("insp-overview-scroll > insp-metadata"));
        // The expected heading is built from the row's own containers, so the check doesn't depend
        // on how many the demo object has. The comparison runs both ways: where the table says
        // false, the heading must be missing.
        EXPECT_EQ(w.has_text(containers_title(overview_containers(*row))), c.containers) << w.dump();
        EXPECT_EQ(w.has_text("Conditions"), c.conditions);
        // The heading carries the label count, so a row with three labels must show "Labels (3)".
        EXPECT_TRUE(w.has_text("Labels (" + std::to_string(row->labels.size()) + ")"));
    }
}

// The flag that reveals values is held by the workspace's inspector state and not by the secret.
// Each way of leaving a secret therefore has to reset it, or the next one would open unmasked.
TEST_F(InspectorTest, SecretValuesAreMaskedUntilRevealedAndCopiedWhole) {
    auto w = open_on(ResourceKind::Secrets);
    select_first();
    const auto& row = *read().selected_resource();
    ASSERT_FALSE(row.data.empty());
    // Key and value are copied out because row refers to the current selection, which changes
    // further down.
    const std::string value = row.data.front().second;
    const std::string key = row.data.front().first;
    EXPECT_TRUE(w.has_text(std::string(kMaskedValue)));
    EXPECT_FALSE(w.has_text(value));
    EXPECT_TRUE(w.has_text("Reveal Base64"));

    // Clicked while the value is still masked, which is the case where copying the drawn text
    // would put bullets on the clipboard.
    w.click("kv-item#0");
    EXPECT_EQ(t->clipboard().read_text().value_or(""), value) << "the real value, never the bullets";
    EXPECT_TRUE(w.has_text("Copied value for `" + key + "`"));

    w.click("reveal-secret-btn");
    EXPECT_TRUE(read().inspector.reveal_secrets);
    EXPECT_TRUE(w.has_text("Mask Values"));
    EXPECT_TRUE(w.has_text(value));
    const auto rows = read().visible_rows();
    ASSERT_GE(rows.size(), 2u);
    // The id is captured by value before the selection changes, so the callback doesn't use the
    // row list taken earlier.
    act([id = rows[1]->id](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, id); });
    EXPECT_FALSE(read().inspector.reveal_secrets) << "a new selection masks again";

    // Clearing the selection or leaving the view masks too, so the next secret opens masked.
    const std::pair<const char*, void (*)(Workspace&, WorkspaceCx&)> leaves[] = {
        {"clear", [](Workspace& x, WorkspaceCx& cx) { x.clear_selection(cx); }},
        {"view", [](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Pods); }},
    };
    for (const auto& [name, leave] : leaves) {
        // Returns to the secrets view at the start of each pass, so a pass doesn't depend on where
        // the one before it ended.
        act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Secrets); });
        select_first();
        w.click("reveal-secret-btn");
        // Makes sure the values really are revealed before leaving. Otherwise the check after
        // leave would pass even if the button did nothing.
        ASSERT_TRUE(read().inspector.reveal_secrets) << name;
        act(leave);
        EXPECT_FALSE(read().inspector.reveal_secrets) << name;
    }
}

TEST_F(InspectorTest, PodContainersShowStatesAndButtons) {
    auto w = open_on(ResourceKind::Pods);
    select("checkout-worker-5f9b8c7d-l2w8j");
    // select() is silent when the name is unknown, so this catches a change in the demo data
    // before the checks on the card fail for a less obvious reason.
    ASSERT_TRUE(read().selected_resource());
    EXPECT_TRUE(w.find("ka-ctr#0")) << w.dump();
    EXPECT_TRUE(w.find("ka-ctr-logs#0"));
    EXPECT_FALSE(w.find("ka-ctr-shell#0")) << "a container that is not running has no shell";
}

// Only the object's own statuses give a container its state: a template has
// none, and neither has a pod container the cluster has not reported yet.
TEST_F(InspectorTest, ContainersWithoutAStatusShowNoStateAndAFaintDot) {
    auto w = open_on(ResourceKind::Deployments);
    const ui::KelmoTheme theme = ui::KelmoTheme::global(t->app());
    // The expected dot colour is worked out from the active theme, so the comparison holds
    // whichever theme the test application uses.
    const gui::Hsla faint = ui::alpha_times(theme.color(7), 0.6f);
    struct Seen {
        std::vector<std::string> texts;
        std::optional<gui::Hsla> dot;
    };
    // Gathers what the first container's card draws in one walk: every non-empty text, and the
    // background of the first 7 by 7 node with a solid fill. The dot is recognised by that size
    // alone, so changing its size in the view means changing it here as well.
    auto card = [&] {
        Seen seen;
        for (const auto& n : ui::testing::descendants(w, "ka-ctr#0")) {
            if (!n.text.empty()) seen.texts.push_back(n.text);
            if (!seen.dot && n.bounds.size.width == 7.f && n.bounds.size.height == 7.f)
                seen.dot = ui::testing::solid(n.background);
        }
        return seen;
    };
    // Compares the whole text, which suits the resource chips since they are expected word for
    // word.
    auto has = [](const Seen& s, const std::string& text) {
        return std::find(s.texts.begin(), s.texts.end(), text) != s.texts.end();
    };
    // Matches by prefix, so a pill that adds detail after the state still counts. The state passed
    // in must not be empty, because every text starts with an empty string.
    auto has_pill = [](const Seen& s, const std::string& state) {
        return std::any_of(s.texts.begin(), s.texts.end(), [&](const std::string& t) { return t.starts_with(state); });
    };

    select_first();
    const kube::ResourceRow deploy = *read().selected_resource();
    ASSERT_FALSE(deploy.containers.empty());
    w.draw();
    Seen seen = card();
    ASSERT_TRUE(seen.dot) << w.dump();
    EXPECT_EQ(*seen.dot, faint);
    // Checks that the state held in the parsed row doesn't reach the card, since a template's
    // object has no container statuses behind it.
    EXPECT_FALSE(has_pill(seen, deploy.containers.front().state)) << "no state pill on a template";
    const auto infos = ka::container_infos(deploy.kind, deploy.object);
    ASSERT_FALSE(infos.empty());
    for (const auto& r : infos.front().resources) EXPECT_TRUE(has(seen, r)) << "no usage: the resource chips, " << r;

    // A pod whose statuses are not in yet.
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Pods); });
    std::string pod_id, container_state;
    // Finds a pod whose first container is Running and removes the statuses from its raw object
    // only. The parsed row still says Running, so a view that took the state from the row instead
    // of the object would draw a pill and be caught. Pods with init containers are passed over, so
    // the first card belongs to the container examined here.
    act([&](Workspace& x, WorkspaceCx&) {
        for (auto& pod : x.snapshot.lists[ResourceKind::Pods])
            if (!pod.containers.empty() && pod.containers.front().state == "Running" &&
                !pod.object["spec"].contains("initContainers")) {
                pod.object.edit()["status"].erase("containerStatuses");
                pod_id = pod.id;
                container_state = pod.containers.front().state;
                return;
            }
    });
    // Fails early if the demo cluster has no pod that fits, instead of selecting an empty id.
    ASSERT_FALSE(pod_id.empty());
    // The pod is selected only after its object was edited, so the inspector is filled from the
    // version without statuses.
    act([&](Workspace& x, WorkspaceCx& cx) { x.select_resource(cx, pod_id); });
    t->advance(std::chrono::milliseconds(400));
    w.draw();
    seen = card();
    ASSERT_TRUE(seen.dot) << w.dump();
    EXPECT_EQ(*seen.dot, faint);
    EXPECT_FALSE(has_pill(seen, container_state));
    EXPECT_FALSE(w.find("ka-ctr-shell#0")) << "no state: not known to be running";
}

// Names in pills keep their ends beside a long title: the inspector's
// namespace chip and the top bar's context, each whole in its tooltip.
TEST_F(InspectorTest, PillsOfNamesKeepTheirEnds) {
    const std::string context = "arn:aws:eks:eu-west-1:123456789012:cluster/payments-prod";
    const std::string ns = "payments-processing-eu-west-1";
    contexts = {context_named(context, true)};
    auto w = open({900, 700});
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::Pods); });
    kube::ClusterSnapshot s = snapshot_with_pods(context, {"checkout-worker-7d9f-abcde"});
    // The namespace has to be set before the snapshot is sent, because sending moves it away.
    s.lists[ResourceKind::Pods].front().ns = ns;
    // Answers the most recent load. At least one load must have been requested, since the index is
    // the count minus one and would wrap around at zero.
    loads->send(loads->loads.size() - 1, std::move(s));
    t->advance(std::chrono::milliseconds(100));
    select("checkout-worker-7d9f-abcde");
    w.draw();
    // Saves a picture only when the variable names a directory; an ordinary run writes nothing,
    // and the result of saving is ignored on purpose.
    if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/pills-900.png");
    struct Case {
        const char* id;
        std::string name;
        const char* end;
    };
    for (const Case& c : {Case{"insp-ns", ns, "west-1"}, Case{"ctx-picker-label", context, "prod"}}) {
        SCOPED_TRACE(c.id);
        // Frame nodes lie in one flat list, parents before children, each with its depth. The
        // nodes inside an element are the run after it that is deeper: for depths 5, 6, 7, 6, 5
        // the first node holds the next three, and the last is its sibling. The search stops at
        // the first text equal to the full name.
        const gui::FrameNode* drawn = nullptr;
        const auto& nodes = w.window().frame_nodes();
        for (auto n = nodes.begin(); n != nodes.end() && !drawn; ++n)
            if (n->id && n->id->path.back().name == c.id)
                for (auto in = n + 1; in != nodes.end() && in->depth > n->depth; ++in)
                    if (in->kind == "text" && in->text == c.name) drawn = &*in;
        ASSERT_TRUE(drawn) << w.dump();
        // The node keeps the full name in text and what was drawn in shown, so a difference means
        // it was shortened. Start and end are then checked apart, which places the cut in the
        // middle.
        EXPECT_NE(drawn->shown, drawn->text) << "too long for its pill";
        EXPECT_TRUE(drawn->shown.ends_with(c.end)) << drawn->shown;
        EXPECT_TRUE(drawn->shown.starts_with(c.name.substr(0, 4))) << drawn->shown;

        w.move_mouse(drawn->bounds.center());
        // The tooltip appears only after the pointer has rested for a while, so the clock is moved
        // on before looking for it.
        t->advance(std::chrono::milliseconds(600));
        ASSERT_TRUE(w.find("tooltip")) << w.dump();
        EXPECT_EQ(w.text("tooltip"), c.name);
        // Moves the pointer to an empty corner and gives the tooltip time to go, so the next case
        // can't find this one's.
        w.move_mouse({1, 690});
        t->advance(std::chrono::milliseconds(100));
    }
}

// A short namespace reads whole beside a long title at every width the
// inspector is drawn: the title gives way first, keeping what parts it from
// its siblings; the namespace is cut only when the title is down to its floor.
TEST_F(InspectorTest, AShortNamespaceReadsWholeBesideALongTitle) {
    for (const gui::Size size : {gui::Size{1440, 900}, gui::Size{900, 700}, gui::Size{760, 600}}) {
        SCOPED_TRACE(std::to_string(int(size.width)));
        auto w = open_on(ResourceKind::Pods, size);
        select("checkout-worker-5f9b8c7d-l2w8j");
        w.draw();
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/insp-ns-" + std::to_string(int(size.width)) + ".png");
        // Filled by the walk below with the last non-empty text inside each of the two elements.
        // They point into the frame's node list, so they are used before anything draws again.
        const gui::FrameNode *ns = nullptr, *title = nullptr;
        const auto& nodes = w.window().frame_nodes();
        for (auto n = nodes.begin(); n != nodes.end(); ++n) {
            if (!n->id) continue;
            const std::string_view id = n->id->path.back().name;
            if (id != "insp-ns" && id != "insp-title") continue;
            for (auto in = n + 1; in != nodes.end() && in->depth > n->depth; ++in)
                if (in->kind == "text" && !in->text.empty()) (id == "insp-ns" ? ns : title) = &*in;
        }
        ASSERT_TRUE(ns && title) << w.dump();
        EXPECT_EQ(ns->shown, "production");
        EXPECT_FALSE(ns->truncated);
        EXPECT_NE(title->shown, title->text) << "the name is too long for the row beside its namespace";
        // The title may lose its middle but not its ending, which tells pods of one workload
        // apart. The full name has 30 characters, and at least 12 bytes of it must be left even in
        // the narrowest window.
        EXPECT_TRUE(title->shown.ends_with("-l2w8j")) << title->shown;
        EXPECT_GE(title->shown.size(), 12u) << title->shown;
        EXPECT_LE(title->bounds.right(), ns->bounds.left()) << "side by side";
    }
}


// At the pane's least width nothing in the header lies over another: the
// buttons go below the title, and the tab strip scrolls to its last tab
// instead of cutting it.
TEST_F(InspectorTest, TheHeaderFitsThePanesLeastWidth) {
    // Two boxes are apart when one ends before the other begins, on either axis. Half a pixel of
    // overlap is allowed for rounding: a right edge at 200.4 against a left edge at 200 still
    // passes, while 201 does not.
    const auto apart = [](const gui::Bounds& a, const gui::Bounds& b) {
        return a.right() <= b.left() + 0.5f || b.right() <= a.left() + 0.5f || a.bottom() <= b.top() + 0.5f ||
               b.bottom() <= a.top() + 0.5f;
    };
    // Pairs a narrow and a wide pane with the pod's own namespace and with a long one. An empty
    // string means the namespace is left as it is.
    for (const auto& [width, long_ns] : {std::pair{320.f, ""}, {520.f, ""}, {320.f, "team-platform-observability-staging"},
                                         {520.f, "team-platform-observability-staging"}}) {
        SCOPED_TRACE(std::to_string(int(width)) + " " + long_ns);
        auto w = open_on(ResourceKind::Pods, gui::Size{1440, 900});
        select("checkout-worker-5f9b8c7d-l2w8j");
        // Width and namespace are set after the selection, because the row being changed is the
        // one the selection put into the inspector.
        act([width, long_ns](Workspace& x, WorkspaceCx& cx) {
            x.inspector_width = width;
            if (*long_ns) x.inspector_row->ns = long_ns;  // a namespace longer than the room
            cx.notify();
        });
        for (int i = 0; i < 3; ++i) w.draw();
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES"))
            (void)w.save_png(std::string(dir) + "/insp-head-" + std::to_string(int(width)) + (*long_ns ? "-long" : "") + ".png");
        const auto pane = *w.bounds("inspector");
        const auto title = *w.bounds("insp-title");
        const auto ns = *w.bounds("insp-ns");
        const auto buttons = *w.bounds("insp-head-buttons");
        EXPECT_TRUE(apart(title, ns)) << w.dump();
        EXPECT_TRUE(apart(title, buttons)) << w.dump();
        EXPECT_TRUE(apart(ns, buttons)) << w.dump();
        EXPECT_LE(buttons.right(), pane.right() + 0.5f);
        EXPECT_LE(ns.right(), pane.right() + 0.5f);
        EXPECT_GE(title.size.width, 60.f) << "the name keeps some of its letters";
        // Side by side while there is room; stacked only where there is not.
        EXPECT_EQ(buttons.top() >= title.bottom() - 0.5f, width < 400) << w.dump();

        const auto track = *w.bounds("insp-tab-track");
        EXPECT_LE(track.right(), pane.right() + 0.5f);
        // The expected tabs come from the same function and permission check the workspace offers,
        // so the test follows the real last tab and no fixed name.
        const auto tabs = inspector_tabs(*read().inspector_row, read().exec_allowed(t->app(), *read().inspector_row));
        ASSERT_FALSE(tabs.empty());
        const std::string last = tabs.back().id;
        // Scrolls only when the last tab sticks out of the track; where the strip already fits
        // there is nothing to move. The wheel distance is far larger than needed, so the strip
        // runs to its end.
        if (w.bounds(last)->right() > track.right() + 0.5f) {
            w.scroll_wheel(track.center(), {0, -2000});  // a plain wheel mouse moves it sideways
            w.draw();
        }
        EXPECT_LE(w.bounds(last)->right(), track.right() + 0.5f) << "the last tab can be reached";
        // The edge check alone would also pass for a tab scrolled out on the left, so the click
        // proves that the tab is really there to be pressed.
        w.click(last);
        EXPECT_EQ(read().inspector_tab, tabs.back().tab);
    }
}

}  // namespace
}  // namespace kelmo::app::test
