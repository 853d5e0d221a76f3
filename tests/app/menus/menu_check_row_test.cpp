// The read-only switch row of the resource menus and the read-only badge:
// their sizes, the cut of a long label, and the hover that only an enabled
// row has.
#include <gtest/gtest.h>

#include <string>

#include "../../ui/render_fn.h"
#include "app/views/ka/inspector/read_only_badge.h"
#include "app/views/ka/menus/menu_check_row.h"
#include "gui/test_app.h"
#include "ui/init_ui.h"
#include "ui/theme.h"

namespace kelmo::app::ka {
namespace {

using namespace gui;

TEST(MenuCheckRow, ALongLabelIsCutAndTheSwitchStaysInView) {
    TestApp t;
    ui::init_ui(t.app(), true);
    const std::string label = "Read-only for " + std::string(200, 'c');
    auto w = ui::testing::open_fn(t, {320, 200}, [&](Window& window, App& app) -> AnyElement {
        const auto& theme = ui::KelmoTheme::global(app);
        return div()
            .w(px(300))
            .flex_col()
            .child(menu_check_row(false, theme, "ka-ro-here", label, true, window))
            .child(menu_check_row(true, theme, "ka-ro-default", "Read-only by default", false, window))
            .child(read_only_badge(theme));
    });
    w.draw();
    const auto row = w.bounds("ka-ro-here");
    ASSERT_TRUE(row);
    EXPECT_FLOAT_EQ(row->size.height, 32);
    const auto text = ui::testing::text_in(w, "ka-ro-here");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->truncated) << "cut with an ellipsis";
    const auto knob = w.bounds("ka-ro-here > ka-ro-here-switch");
    ASSERT_TRUE(knob);
    EXPECT_LE(knob->origin.x + knob->size.width, row->origin.x + row->size.width - 10 + 0.01f) << "inside the padding";
    EXPECT_GT(knob->size.width, 0);

    // Only the enabled row reacts to the pointer.
    const auto& theme = ui::KelmoTheme::global(t.app());
    const Hsla hover = ui::alpha_times(theme.text, theme.dark ? 0.08f : 0.05f);
    w.move_mouse({row->origin.x + 20, row->origin.y + 16});
    w.draw();
    EXPECT_EQ(ui::testing::solid(w.find("ka-ro-here")->background), hover);
    const auto off = w.bounds("ka-ro-default");
    ASSERT_TRUE(off);
    w.move_mouse({off->origin.x + 20, off->origin.y + 16});
    w.draw();
    EXPECT_NE(ui::testing::solid(w.find("ka-ro-default")->background), hover);
    EXPECT_EQ(w.window().cursor(), CursorStyle::Default);

    // Over the switch too: only the enabled row shows the pointing hand.
    const auto point_at = [&](const char* path) {
        const auto b = w.bounds(path);
        ASSERT_TRUE(b) << path;
        w.move_mouse({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        w.draw();
    };
    point_at("ka-ro-here > ka-ro-here-switch");
    EXPECT_EQ(w.window().cursor(), CursorStyle::PointingHand);
    point_at("ka-ro-default > ka-ro-default-switch");
    EXPECT_EQ(w.window().cursor(), CursorStyle::Default);
    EXPECT_TRUE(w.has_text("Read-only"));
}

}  // namespace
}  // namespace kelmo::app::ka
