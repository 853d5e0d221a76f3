// The top bar's pickers: placement by window width, the read-only switches
// and closing on outside presses.
#include <gtest/gtest.h>

#include "app/views/chrome/topbar_popovers.h"
#include "app/workspace/workspace.h"
#include "ui/render_fn.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using ui::testing::descendants;

TEST(TopbarPopovers, Placement) {
    struct Case {
        float w, ctx_left, ctx_width, ns_left, ns_width;
    };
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
    EXPECT_EQ(popover_from_name("Context"), std::nullopt);
}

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
    w.click("ctx-opt#0");
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    EXPECT_EQ(read().context_index, 0u);

    act([](Workspace& x, auto& cx) { x.select_context(cx, 1); });
    w.click("ns-picker-btn");
    ASSERT_TRUE(w.find("ns-popover"));
    w.click("ns-opt#0");
    EXPECT_EQ(read().namespace_selection, read().snapshot.namespace_names.at(0));
    w.click("ns-picker-btn");
    w.click("ns-opt-all");
    EXPECT_FALSE(read().namespace_selection);

    w.click("ns-picker-btn");
    w.mouse_down({1300, 700}, gui::MouseButton::Right);
    w.mouse_up({1300, 700}, gui::MouseButton::Right);
    EXPECT_EQ(read().open_popover, OpenPopover::None) << "a right press outside closes it";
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
    auto source_x = [&](const std::string& id, std::string_view source) {
        for (const auto& n : descendants(w, id))
            if (n.source && *n.source == source) return n.bounds.origin.x;
        return -1.f;
    };
    EXPECT_GT(source_x(row, "icons/lock.svg"), 0.f) << "a read-only context shows its lock";
    EXPECT_LT(source_x(row, "icons/lock.svg"), w.bounds(mesh)->origin.x) << "before the check";
    EXPECT_LT(source_x(other_row, "icons/lock.svg"), 0.f);
    EXPECT_GT(source_x(mesh, "icons/check.svg"), 0.f) << "the current context is ticked";
    EXPECT_LT(source_x(other_mesh, "icons/check.svg"), 0.f);

    // The check joins the mesh and leaves the picker open; the row itself does not switch.
    w.click(other_mesh);
    EXPECT_EQ(read().mesh_contexts, (std::vector<std::size_t>{cur, other}));
    EXPECT_EQ(read().open_popover, OpenPopover::Context);
    EXPECT_EQ(read().context_index, cur);
    EXPECT_GT(source_x(other_mesh, "icons/check.svg"), 0.f);
    w.click(other_mesh);
    EXPECT_TRUE(read().mesh_contexts.empty()) << "one context left: the mesh ends";
    EXPECT_EQ(read().open_popover, OpenPopover::Context);
}

TEST_F(PopoverTest, TheLockDisablesTheSwitches) {
    ScopedEnv lock("KELMO_READ_ONLY", "1");
    auto w = open({1440, 900});
    w.click("ctx-picker-btn");
    w.click("ka-ro-here");
    EXPECT_TRUE(read().toasts.toasts().empty());
}

}  // namespace
}  // namespace kelmo::app::test
