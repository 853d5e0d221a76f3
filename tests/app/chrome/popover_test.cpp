// The top bar's pickers: placement by window width, the read-only switches
// and closing on outside presses.
#include <gtest/gtest.h>

#include "app/views/chrome/topbar_popovers.h"
#include "app/workspace/action_dialog_state.h"
#include "app/workspace/workspace.h"
#include "ui/render_fn.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using ui::testing::descendants;

// The first test checks pure functions: panel positions for a given window width, and the lookup
// from a name to a picker. The others open a 1440 by 900 window on a workspace with two contexts
// and drive it by element id. A test clicks or presses, then checks both what is drawn, through
// find, bounds and descendants, and the workspace state, through read(). Where clicking is not the
// point, act() changes the state directly. Steps within a test build on each other, since the open
// picker, the current context and the read-only switches carry over from one click to the next.
TEST(TopbarPopovers, Placement) {
    struct Case {
        float w, ctx_left, ctx_width, ns_left, ns_width;
    };
    // Both panels stop 8 short of the window's right edge when space is tight: at 420 the context
    // panel ends at 72 + 340 = 412 and the namespace panel at 172 + 240 = 412. At 300 the context
    // panel no longer fits at 340, so it shrinks to 300 - 16 = 284, while the namespace panel
    // keeps its 240 and moves left to 52. At 1440 neither is pushed.
    for (const Case& c : std::vector<Case>{{300, 8, 284, 52, 240}, {420, 72, 340, 172, 240}, {1440, 164, 340, 330, 240}}) {
        const auto a = context_popover_placement(c.w);
        const auto b = namespace_popover_placement(c.w);
        EXPECT_FLOAT_EQ(a.left, c.ctx_left) << c.w;
        EXPECT_FLOAT_EQ(a.width, c.ctx_width) << c.w;
        EXPECT_FLOAT_EQ(b.left, c.ns_left) << c.w;
        EXPECT_FLOAT_EQ(b.width, c.ns_width) << c.w;
    }
    EXPECT_EQ(popover_from_name("context"), OpenPopover::Context);
    EXPECT_EQ(popover_from_name("namespace"), OpenPopover::Namespace);
    EXPECT_EQ(popover_from_name("group"), OpenPopover::GroupBy);
    // Names match by exact case, and an unknown one gives no value rather than a default picker.
    EXPECT_EQ(popover_from_name("Context"), std::nullopt);
}

// Fixture with exactly two contexts, "prod" at index 0 and the demo one at index 1. The tests rely
// on that count when they write 1 - index for the other context.
class PopoverTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        contexts = {context_named("prod"), kube::demo_context(true)};
    }
};

TEST_F(PopoverTest, PickersSwitchAndClose) {
    auto w = open({1440, 900});
    w.click("ctx-picker-btn");
    ASSERT_TRUE(w.find("context-popover")) << w.dump();
    EXPECT_FLOAT_EQ(w.bounds("context-popover")->size.width, 340);
    w.click("ka-ro-here");
    EXPECT_EQ(read().toasts.toasts().back().title, read().current_context_name() + " is read-only");
    EXPECT_EQ(read().open_popover, OpenPopover::Context) << "the switches leave it open";
    // The default switch: every context without a switch of its own follows it.
    const std::string other = read().contexts.at(1 - read().context_index).name;
    // Checked before the default changes, so the next check can only pass because of the switch.
    ASSERT_FALSE(read().is_read_only(t->app(), other));
    w.click("ka-ro-default");
    EXPECT_TRUE(read_only_switches(t->app()).prefs.default_on);
    EXPECT_TRUE(read().is_read_only(t->app(), other));
    w.click("ka-ro-default");
    EXPECT_FALSE(read().is_read_only(t->app(), other));
    w.click("ctx-opt#0");
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    EXPECT_EQ(read().context_index, 0u);

    // The demo context is selected by index so that the namespace rows have names to list.
    act([](Workspace& x, auto& cx) { x.select_context(cx, 1); });
    w.click("ns-picker-btn");
    ASSERT_TRUE(w.find("ns-popover"));
    w.click("ns-opt#0");
    EXPECT_EQ(read().namespace_selection, read().snapshot.namespace_names.at(0));
    w.click("ns-picker-btn");
    w.click("ns-opt-all");
    // The row for all namespaces clears the selection; it is stored as no value, not as an empty
    // string.
    EXPECT_FALSE(read().namespace_selection);

    w.click("ns-picker-btn");
    // At this width the namespace panel spans 330 to 570, so x = 1300 lies well outside it.
    w.mouse_down({1300, 700}, gui::MouseButton::Right);
    w.mouse_up({1300, 700}, gui::MouseButton::Right);
    EXPECT_EQ(read().open_popover, OpenPopover::None) << "a right press outside closes it";
}

TEST_F(PopoverTest, NamespaceRowsTickOnlyTheExactName) {
    auto w = open({1440, 900});
    act([](Workspace& x, auto& cx) { x.select_context(cx, 1); });
    const auto names = read().snapshot.namespace_names;
    ASSERT_GE(names.size(), 2u);
    // Collects the icon sources drawn inside one namespace row, so a row without a tick gives an
    // empty list.
    const auto icons = [&](std::size_t i) {
        std::vector<std::string> out;
        for (const auto& n : descendants(w, "ns-opt#" + std::to_string(i)))
            if (n.source) out.push_back(*n.source);
        return out;
    };
    using Icons = std::vector<std::string>;
    const Icons none, ticked{"icons/check.svg"};
    // Three states: no selection, which ticks no row; the first name with a trailing space, which
    // must not tick row 0; and the second name, which ticks row 1 alone.
    for (const std::optional<std::string>& current :
         {std::optional<std::string>(), std::optional(names[0] + " "), std::optional(names[1])}) {
        act([&](Workspace& x, auto&) { x.namespace_selection = current; });
        w.click("ns-picker-btn");
        ASSERT_TRUE(w.find("ns-popover"));
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(icons(i), current == names[i] ? ticked : none) << i << " " << current.value_or("(all)");
        // Choosing a row also closes the picker, so each round starts from a closed one. In the
        // last round the row is already selected, and clicking it keeps it selected.
        w.click("ns-opt#1");
        EXPECT_EQ(read().namespace_selection, names[1]);
        EXPECT_EQ(read().open_popover, OpenPopover::None);
    }
}

TEST_F(PopoverTest, ContextRowsCarryTheMeshCheckAfterTheLock) {
    auto w = open({1440, 900});
    const std::size_t cur = read().context_index, other = 1 - cur;
    const std::string row = "ctx-opt#" + std::to_string(cur), other_row = "ctx-opt#" + std::to_string(other);
    const std::string mesh = "ctx-mesh#" + std::to_string(cur), other_mesh = "ctx-mesh#" + std::to_string(other);
    w.click("ctx-picker-btn");
    w.click("ka-ro-here");  // the current context becomes read-only
    ASSERT_TRUE(w.find(row + " > " + mesh)) << w.dump();
    ASSERT_TRUE(w.find(other_row + " > " + other_mesh));
    // Returns the left edge of the first matching icon, or -1 when the element has none. The
    // checks below therefore read above zero as shown and below zero as absent.
    auto source_x = [&](const std::string& id, std::string_view source) {
        for (const auto& n : descendants(w, id))
            if (n.source && *n.source == source) return n.bounds.origin.x;
        return -1.f;
    };
    EXPECT_GT(source_x(row, "icons/lock.svg"), 0.f) << "a read-only context shows its lock";
    EXPECT_LT(source_x(row, "icons/lock.svg"), w.bounds(mesh)->origin.x) << "before the check";
    EXPECT_LT(source_x(other_row, "icons/lock.svg"), 0.f);
    EXPECT_GT(source_x(mesh, "icons/check.svg"), 0.f) << "the current context is ticked";
    EXPECT_EQ(ui::testing::solid(w.find(row)->background).a, 0.f) << "the tick is the check box's, not the row's";
    EXPECT_LT(source_x(other_mesh, "icons/check.svg"), 0.f);

    // The check joins the mesh and leaves the picker open; the row itself does not switch.
    w.click(other_mesh);
    // The mesh was empty, so ticking the second context brings in the current one too, and it
    // comes first.
    EXPECT_EQ(read().mesh_contexts, (std::vector<std::size_t>{cur, other}));
    EXPECT_EQ(read().open_popover, OpenPopover::Context);
    EXPECT_EQ(read().context_index, cur);
    EXPECT_GT(source_x(other_mesh, "icons/check.svg"), 0.f);
    w.click(other_mesh);
    EXPECT_TRUE(read().mesh_contexts.empty()) << "one context left: the mesh ends";
    EXPECT_EQ(read().open_popover, OpenPopover::Context);
}

TEST_F(PopoverTest, TheLockDisablesTheSwitches) {
    // Set before the window opens and, as the earlier local, destroyed after it, so the variable
    // holds for the window's whole life.
    ScopedEnv lock("KELMO_READ_ONLY", "1");
    auto w = open({1440, 900});
    w.click("ctx-picker-btn");
    w.click("ka-ro-here");
    w.click("ka-ro-default");
    // Without the lock, the first of these clicks raises a toast; here neither click may leave a
    // trace.
    EXPECT_TRUE(read().toasts.toasts().empty());
    EXPECT_FALSE(read_only_switches(t->app()).prefs.default_on);
    // Neither row nor its switch answers the pointer.
    for (const char* id : {"ka-ro-here", "ka-ro-here > ka-ro-here-switch", "ka-ro-default > ka-ro-default-switch"}) {
        const auto b = w.bounds(id);
        ASSERT_TRUE(b) << id;
        w.move_mouse(b->center());
        w.draw();
        EXPECT_EQ(w.window().cursor(), gui::CursorStyle::Default) << id;
    }
    // The loop ends with the pointer over this row's switch, so a hover colour would be showing
    // now.
    EXPECT_EQ(ui::testing::solid(w.find("ka-ro-default")->background).a, 0.f) << "no hover background";
}

// The group-by list follows the view's columns, with Cluster second only in
// a mesh; the panel hangs from the right, clear of the inspector.
TEST_F(PopoverTest, GroupByChoicesPlacementAndClosing) {
    auto w = open({1440, 900});
    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, kube::ResourceKind::Pods); });
    // Reads rows by index until one is missing, so a comparison also catches extra or lost rows.
    // The tick is skipped when picking a row's icon, which keeps the result independent of the
    // current choice.
    auto listed = [&] {
        std::vector<std::pair<std::string, std::string>> out;
        for (int i = 0; w.find("grp-opt#" + std::to_string(i)); ++i) {
            const std::string id = "grp-opt#" + std::to_string(i);
            std::string icon;
            for (const auto& n : descendants(w, id))
                if (n.source && *n.source != "icons/check.svg" && icon.empty()) icon = *n.source;
            out.emplace_back(w.text(id).value_or(""), icon);
        }
        return out;
    };
    using L = std::vector<std::pair<std::string, std::string>>;
    w.click("group-by-btn");
    ASSERT_TRUE(w.find("group-by-popover")) << w.dump();
    EXPECT_TRUE(w.has_text("Group by"));
    EXPECT_EQ(listed(), (L{{"None", "icons/layers.svg"},
                           {"Deployment", "icons/box-multiple.svg"},
                           {"Namespace", "icons/folder.svg"},
                           {"Restarts", "icons/layers.svg"},
                           {"Node", "icons/server.svg"},
                           {"Status", "icons/circle-dot.svg"}}));
    auto b = *w.bounds("group-by-popover");
    EXPECT_FLOAT_EQ(b.origin.y, 96);
    EXPECT_FLOAT_EQ(b.size.width, 216);
    // The right edge sits 20 in from the window's, at 1420, which puts the left edge at 1204.
    EXPECT_FLOAT_EQ(b.origin.x + b.size.width, 1440 - 20);
    auto ticked = [&](int i) {
        for (const auto& n : descendants(w, "grp-opt#" + std::to_string(i)))
            if (n.source && *n.source == "icons/check.svg") return true;
        return false;
    };
    EXPECT_TRUE(ticked(0));
    EXPECT_FALSE(ticked(4));

    // A left press inside keeps it; a right press inside reaches the backdrop.
    const gui::Point inside{b.origin.x + 8, b.origin.y + 4};
    w.mouse_down(inside, gui::MouseButton::Left);
    w.mouse_up(inside, gui::MouseButton::Left);
    EXPECT_EQ(read().open_popover, OpenPopover::GroupBy);
    w.mouse_down(inside, gui::MouseButton::Right);
    w.mouse_up(inside, gui::MouseButton::Right);
    EXPECT_EQ(read().open_popover, OpenPopover::None);

    w.click("group-by-btn");
    // Row 4 is Node while there is no mesh: None, Deployment, Namespace, Restarts, Node.
    w.click("grp-opt#4");
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    EXPECT_EQ(read().group_by.tag, kube::GroupBy::Tag::Column);
    EXPECT_EQ(read().group_by.title, "Node");
    w.click("group-by-btn");
    EXPECT_TRUE(ticked(4)) << "a column choice matches by index and title";
    EXPECT_FALSE(ticked(0));
    w.click("grp-opt#0");

    // Puts both contexts in the mesh and selects a row, so the next opening shows the Cluster
    // choice and has an inspector to avoid.
    act([](Workspace& x, WorkspaceCx& cx) {
        x.mesh_contexts = {0, 1};
        const auto& rows = x.snapshot.rows(x.view);
        // A failure here returns from the lambda only; the test body carries on.
        ASSERT_FALSE(rows.empty());
        x.selected_key = rows.front().id;
        cx.notify();
    });
    w.click("group-by-btn");
    ASSERT_TRUE(w.find("group-by-popover")) << w.dump();
    // Cluster takes index 1 and pushes the column choices down by one, so Node is now row 5.
    EXPECT_EQ(listed(), (L{{"None", "icons/layers.svg"},
                           {"Cluster", "icons/cube.svg"},
                           {"Deployment", "icons/box-multiple.svg"},
                           {"Namespace", "icons/folder.svg"},
                           {"Restarts", "icons/layers.svg"},
                           {"Node", "icons/server.svg"},
                           {"Status", "icons/circle-dot.svg"}}));
    b = *w.bounds("group-by-popover");
    // The margin grows from 20 to the inspector's width plus 28; with an inspector 400 wide the
    // panel would end at 1012.
    EXPECT_FLOAT_EQ(b.origin.x + b.size.width, 1440 - (read().inspector_width + 28)) << "clear of the inspector";
}

}  // namespace
}  // namespace kelmo::app::test
