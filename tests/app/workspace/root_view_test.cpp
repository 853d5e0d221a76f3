// The root view: main content routing, narrow windows, pane resizing and the
// view and context switches that reset what they must.
#include <gtest/gtest.h>

#include <chrono>

#include "app/onboarding/tour.h"
#include "app/ssh/modal/sheet_kind.h"
#include "app/ssh/ssh_workspace.h"
#include "app/views/main_content.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/usage_history.h"
#include "gui/div.h"
#include "gui/text.h"
#include "workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;

// The SSH flag and the popout flag are decided before the view: view 4 gives Ssh or Empty under
// them. Otherwise the view's number picks the page, and numbers without a page of their own, such
// as 31 between two special ones or the unknown 255, fall back to the resource table.
TEST(MainContent, Routing) {
    struct Case {
        bool ssh, popout;
        // The raw number instead of the enumerator, so that a value outside the list can be tried
        // too. The failure message prints it as an int because a uint8_t would come out as a
        // character.
        std::uint8_t view;
        MainPage page;
    };
    for (const Case& c : std::vector<Case>{{true, false, 4, MainPage::Ssh},
                                           {false, true, 4, MainPage::Empty},
                                           {false, false, 0, MainPage::Overview},
                                           {false, false, 1, MainPage::ResourceTable},
                                           {false, false, 26, MainPage::ResourceTable},
                                           {false, false, 27, MainPage::ResourceTable},
                                           {false, false, 28, MainPage::ArgoApps},
                                           {false, false, 29, MainPage::PortForwards},
                                           {false, false, 30, MainPage::ClusterTools},
                                           {false, false, 31, MainPage::ResourceTable},
                                           {false, false, 34, MainPage::ClusterTools},
                                           {false, false, 35, MainPage::KelmoForwards},
                                           {false, false, 255, MainPage::ResourceTable}})
        EXPECT_EQ(main_page_for(c.ssh, c.popout, static_cast<ResourceKind>(c.view)), c.page) << int(c.view);
}

class PaneTest : public WorkspaceTest {
protected:
    // The zoom goes into the preferences before the workspace opens. The sidebar gets a plain box
    // that fills it, so the pane tests do not depend on the real sidebar's content, and the draw
    // gives the panes the bounds the tests ask for.
    gui::TestWindow open_with_sidebar(float zoom = 1) {
        put(prefs(), "{\"settings\":{\"zoom\":" + std::to_string(zoom) + "}}");
        auto w = open();
        act([](Workspace& x, auto&) {
            x.sidebar_content = [](Workspace&, gui::Window&, WorkspaceCx&) {
                return gui::AnyElement(gui::div().id("test-sidebar").size_full());
            };
        });
        w.draw();
        return w;
    }
};

// The width is the one at the press plus the pointer's distance from the press, held between 170
// and 420. From 236, a move of 300 would give 536 and stops at 420, a move to 150 gives 386, and
// 200 to the left would give 36 and stops at 170.
TEST_F(PaneTest, DraggingTheSidebarHandleStaysInsideItsLimits) {
    auto w = open_with_sidebar();
    auto handle = *w.bounds("resize-sidebar-handle");
    EXPECT_FLOAT_EQ(w.bounds("sidebar-pane")->size.width, 236);
    // All moves of the first drag are measured from this point, although the handle itself travels
    // with the pane's edge.
    const auto start = handle.center();
    w.mouse_down(start);
    EXPECT_EQ(read().pane_drag, PaneDrag::Sidebar);
    w.move_mouse({start.x + 300, start.y}, gui::MouseButton::Left);
    EXPECT_FLOAT_EQ(read().sidebar_width, 420);
    w.move_mouse({start.x + 150, start.y}, gui::MouseButton::Left);
    EXPECT_FLOAT_EQ(read().sidebar_width, 386) << "no slack after overshooting";
    w.move_mouse({start.x - 200, start.y}, gui::MouseButton::Left);
    EXPECT_FLOAT_EQ(read().sidebar_width, 170);
    w.mouse_up({start.x - 200, start.y});
    EXPECT_EQ(read().pane_drag, PaneDrag::Idle);
    w.move_mouse({start.x, start.y});
    EXPECT_FLOAT_EQ(read().sidebar_width, 170) << "a move after the release changes nothing";

    // Looked up again, because the handle now sits at the edge of a sidebar 170 wide.
    handle = *w.bounds("resize-sidebar-handle");
    w.mouse_down(handle.center(), gui::MouseButton::Left, 1);
    w.mouse_up(handle.center());
    // The click count of 2 is what makes this press a double click; the press before it with a
    // count of 1 is an ordinary one.
    w.mouse_down(handle.center(), gui::MouseButton::Left, 2);
    w.mouse_up(handle.center());
    EXPECT_FLOAT_EQ(read().sidebar_width, 236) << "a double click restores the default";

    w.mouse_down(w.bounds("resize-sidebar-handle")->center(), gui::MouseButton::Right);
    EXPECT_EQ(read().pane_drag, PaneDrag::Idle) << "the right button starts nothing";

    // A release over the top bar, or outside the window, ends the drag as well.
    for (const gui::Point at : {gui::Point{start.x + 40, 4}, gui::Point{-30, start.y}}) {
        // The handle's place is asked for on each pass, since the drag before has moved it.
        w.mouse_down(w.bounds("resize-sidebar-handle")->center());
        ASSERT_EQ(read().pane_drag, PaneDrag::Sidebar);
        w.move_mouse(at, gui::MouseButton::Left);
        w.mouse_up(at);
        EXPECT_EQ(read().pane_drag, PaneDrag::Idle) << at.x << "," << at.y;
    }
}

TEST_F(PaneTest, DragFollowsThePointerAtAnyZoom) {
    // The inspector lies on the other side of its handle, so a move to the right narrows it: 520
    // less 20 is 500. The far pointer positions then run into its limits, 320 when narrowing and
    // 900 when widening.
    open_with_sidebar(1.5f);
    act([](Workspace& x, auto& cx) {
        x.press_pane_handle(cx, PaneDrag::Inspector, 100, 1);
        x.drag_pane(cx, 130);
    });
    EXPECT_FLOAT_EQ(read().inspector_width, 500) << "30 window pixels at zoom 1.5 are 20";
    act([](Workspace& x, auto& cx) { x.drag_pane(cx, 2000); });
    EXPECT_FLOAT_EQ(read().inspector_width, 320);
    act([](Workspace& x, auto& cx) { x.drag_pane(cx, -2000); });
    EXPECT_FLOAT_EQ(read().inspector_width, 900);
}

TEST_F(PaneTest, ANarrowWindowClosesTheSidebarOnce) {
    auto w = open_with_sidebar(1.5f);  // 1440 px at zoom 1.5 is 960: wide
    EXPECT_TRUE(w.find("sidebar-pane"));
    // 1000 divided by 1.5 is about 667, while 1440 gave 960. The limit is compared with the width
    // after zoom, not with the window's pixels.
    w.resize({1000, 800});  // 667 at zoom 1: narrow
    w.draw();
    EXPECT_FALSE(read().sidebar_visible);
    // sidebar_visible changes at once, but the pane is still drawn while it slides away, so its
    // absence is checked after the animation.
    t->advance(milliseconds(300));
    EXPECT_FALSE(w.find("sidebar-pane"));
    w.resize({1440, 900});
    t->advance(milliseconds(300));
    EXPECT_FALSE(read().sidebar_visible) << "widening does not reopen it";
}

// The sort follows the view, Age for events and Name for pods, while a grouping is offered by the
// view or falls back to None. Selecting a context reloads it, and the rows survive only if it is
// the same context.
TEST_F(WorkspaceTest, ViewAndContextSwitches) {
    ScopedEnv view("KELMO_VIEW", "events");
    ScopedEnv group("KELMO_GROUP_BY", "namespace");
    open();
    EXPECT_EQ(read().sort.key, SortKey::Key::Age);
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Pods); });
    EXPECT_EQ(read().sort.key, SortKey::Key::Name);
    EXPECT_EQ(read().group_by_label, "Namespace") << "pods offer it";
    act([](Workspace& x, auto& cx) { x.set_view(cx, ResourceKind::Nodes); });
    EXPECT_EQ(read().group_by_label, "None") << "nodes do not";

    // Selecting the current context keeps the rows but reloads.
    loads->send(0, snapshot_with_pods("prod", {"web"}));
    loads->close(0);
    t->advance(milliseconds(40));
    act([](Workspace& x, auto& cx) {
        // A selection is put in place first so that its removal by select_context can be seen.
        x.selected_key = "prod/web";
        x.select_context(cx, 0);
    });
    EXPECT_FALSE(read().selected_key);
    EXPECT_EQ(read().snapshot.rows(ResourceKind::Pods).size(), 1u);
    // One load from opening and one from selecting the current context again.
    EXPECT_EQ(loads->loads.size(), 2u);
    act([](Workspace& x, auto& cx) { x.select_context(cx, 1); });
    EXPECT_TRUE(read().snapshot.rows(ResourceKind::Pods).empty()) << "another context starts empty";
    EXPECT_TRUE(read().usage_samples.empty());
    act([](Workspace& x, auto& cx) { x.select_context(cx, 7); });
    EXPECT_EQ(read().context_index, 1u) << "an index past the list does nothing";
}

// The mode is asked for twice and one toast is live afterwards, so repeating the request does not
// pile up messages. The variable is set before opening, and the workspace stays out of SSH mode.
TEST_F(WorkspaceTest, SshModeOffExplainsWhy) {
    ScopedEnv only("KELMO_KUBE_ONLY", "1");
    open();
    act([](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, true);
        x.set_ssh_mode(cx, true);
    });
    ASSERT_EQ(read().toasts.live_ids().size(), 1u);
    EXPECT_EQ(read().toasts.toasts().front().title, "SSH is off: this Kelmo is Kubernetes-only");
    EXPECT_FALSE(read().ssh_mode);
}

// The first sample comes with an invented lead-in, 19 entries in all, whose last one is the real
// figure. Later samples add to the ring until it holds 40: 19 and 30 more would be 49.
TEST(UsageHistory, SeedAppendAndReplace) {
    kube::ClusterSnapshot s;
    kube::ResourceRow node;
    node.kind = ResourceKind::Nodes;
    node.usage = kube::RowUsage{40, 0, 0};
    s.lists[ResourceKind::Nodes] = {node};
    s.summary.warnings = 10;
    std::vector<UsageSample> ring;
    record_usage_sample(ring, s, true);
    ASSERT_EQ(ring.size(), 19u);
    EXPECT_FLOAT_EQ(ring.back().cpu_percent, 40);
    EXPECT_NE(ring.front().cpu_percent, 40) << "the lead-in swings around the average";
    EXPECT_FLOAT_EQ(ring.front().memory_percent, 0) << "a series without figures stays flat";
    for (int i = 0; i < 30; ++i) record_usage_sample(ring, s, true);
    EXPECT_EQ(ring.size(), 40u);

    // Memory figures arriving later rewrite a short history.
    std::vector<UsageSample> short_ring;
    record_usage_sample(short_ring, s, true);
    // The history so far was seeded while memory stood at 0. With the figure now at 50 the old
    // entries are rewritten around it, and the count stays at 19, so this call adds no entry.
    s.lists[ResourceKind::Nodes][0].usage->memory_percent = 50;
    record_usage_sample(short_ring, s, false);
    EXPECT_EQ(short_ring.size(), 19u);
    EXPECT_GT(short_ring.front().memory_percent, 49);
    EXPECT_LT(short_ring.front().memory_percent, 51);
}

}  // namespace
}  // namespace kelmo::app::test

namespace kelmo::app::test {
namespace {

TEST_F(WorkspaceTest, APopoutFindsItsTargetOrGivesUp) {
    const auto demo = kube::demo::demo_snapshot();
    const auto& pod = demo.rows(ResourceKind::Pods).at(1);
    // The second pass keeps the name and changes the namespace, so a match by name alone would be
    // caught. popout_resolved is true either way: the search is over even when nothing was found.
    for (bool present : {true, false}) {
        PopoutTarget target;
        target.view = ResourceKind::Pods;
        target.context = "kelmo-demo (sandbox)";
        target.ns = present ? pod.ns : std::optional<std::string>("nowhere");
        target.name = pod.name;
        open({680, 920}, target);
        EXPECT_TRUE(read().popout_resolved);
        if (present) EXPECT_EQ(read().selected_key, pod.id) << "found by name and namespace";
        else EXPECT_FALSE(read().selected_resource()) << "the target is gone";
    }
}

// A popout window draws the settings, the tour and the transfer panel like
// the main window: the settings key and the palette's rows open them there.
TEST_F(WorkspaceTest, APopoutDrawsTheSettingsAndTheTour) {
    const auto demo = kube::demo::demo_snapshot();
    const auto& pod = demo.rows(ResourceKind::Pods).at(1);
    PopoutTarget target;
    target.view = ResourceKind::Pods;
    target.context = "kelmo-demo (sandbox)";
    target.ns = pod.ns;
    target.name = pod.name;
    auto w = open({680, 920}, target);
    // The key presses below go through the keymap, so the bindings have to be in place before the
    // first one.
    rebuild_keymap(t->app(), {});
    w.draw();
    EXPECT_FALSE(w.find("settings"));
    EXPECT_FALSE(read().tour) << "a popout never starts on the tour";
    ASSERT_TRUE(w.press("ctrl-,"));
    w.draw();
    EXPECT_TRUE(w.find("settings")) << "Ctrl+, in the popout";
    ASSERT_TRUE(w.press("ctrl-,"));
    w.draw();
    EXPECT_FALSE(w.find("settings"));
    // Opens the palette, types the query and runs the row that is then selected, so the query has
    // to bring the wanted row to the top.
    const auto run_palette_row = [&](std::string_view query) {
        act([&](Workspace& x, auto& cx) { x.open_palette(w.window(), cx); });
        w.type_text(query);
        act([&](Workspace& x, auto& cx) { x.run_palette_selection(w.window(), cx); });
        w.draw();
    };
    run_palette_row("settings");
    EXPECT_TRUE(w.find("settings")) << "the palette's Settings row";
    // Closed before the next palette run, so the tour is looked for in a window without the
    // settings.
    act([&](Workspace& x, auto& cx) { x.close_settings(w.window(), cx); });
    run_palette_row("welcome tour");
    ASSERT_TRUE(read().tour);
    EXPECT_TRUE(w.find("tour-modal")) << "the palette's Welcome tour row";

    // Set after the first popout was opened, which therefore started without a page; the second
    // one is opened under it.
    ScopedEnv page("KELMO_SETTINGS", "Appearance");
    auto again = open({680, 920}, target);
    again.draw();
    EXPECT_TRUE(again.find("settings")) << "KELMO_SETTINGS in a popout";
}

// The SSH side's sheet keeps its buttons clear of the toasts: in a window
// too short for both, its top margin gives way.
TEST_F(WorkspaceTest, TheToastLiftReachesTheSshSheet) {
    auto w = open({1000, 700});
    act([&](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, true);
        x.ssh_workspace.update([&](SshWorkspace& s, auto& sc) {
            // The account comes first, then the reload that reads the vault, then the sheet. The
            // assertion sits in a lambda, so a failure leaves the lambda and not the whole test.
            ASSERT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            s.open_sheet(OpenSheet{SshSheet::NewGroup}, w.window(), sc);
        });
    });
    ASSERT_TRUE(t->run_until([&] { return read().ssh_workspace.read().ready; }));
    // Lets the sheet come to rest before its position is measured.
    t->advance(milliseconds(400));
    w.draw();
    const auto card = w.bounds("ssh-modal-card");
    ASSERT_TRUE(card) << w.dump();
    EXPECT_NEAR(card->top(), 110, 0.5) << "110 px below the top while there is room";
    // A window just tall enough for the card alone.
    const float height = card->bottom() + 10;
    w.resize({1000, height});
    act([](Workspace& x, auto& cx) { x.show_toast(cx, "Copied"); });
    t->advance(milliseconds(400));
    w.draw();
    const auto toasts = w.bounds("kelmo-toasts");
    ASSERT_TRUE(toasts) << w.dump();
    const auto lifted = w.bounds("ssh-modal-card");
    // The 8 is the gap between the card and the toasts, and the half pixel allows for rounding.
    // The top must then lie above its usual 110 and the height must be unchanged.
    EXPECT_LE(lifted->bottom(), toasts->top() - 8 + 0.5f) << "above the stack and its gap";
    EXPECT_LT(lifted->top(), 110);
    EXPECT_NEAR(lifted->size.height, card->size.height, 0.5) << "moved, not squeezed";
}

}  // namespace
}  // namespace kelmo::app::test
