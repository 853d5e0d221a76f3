// Settings rows drawn in the harness: which rows are compact, what a stacked
// row leaves out, truncated titles beside a wrapping error, and the key cap.
#include <gtest/gtest.h>

#include "app/settings/settings_controls.h"
#include "app/settings/settings_row.h"
#include "ui/embedded_assets.h"
#include "ui/render_fn.h"
#include "ui/theme.h"

namespace kelmo::app {
namespace {

using namespace gui;
namespace ss = settings_section;

// The height of the row holding the text `title`: the nearest enclosing node
// at the rows' depth.
float row_height(const TestWindow& w, int row_depth, const std::string& title) {
    const auto& nodes = w.window().frame_nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].text != title) continue;
        for (std::size_t j = i; j-- > 0;)
            if (nodes[j].depth == row_depth) return nodes[j].bounds.size.height;
    }
    return -1;
}

TEST(SettingsRows, CompactStackedTruncatedAndKeyCaps) {
    TestApp t{std::make_shared<ui::EmbeddedAssets>()};
    const ui::KelmoTheme theme = ui::build_palette(true);
    ui::set_theme_global(t.app(), theme);
    const std::string long_title(200, 'T');
    const std::string long_error = "this error is long enough to need more than one line in a row that is this narrow "
                                   "so it has to wrap onto a second line at least";
    TestWindow w = ui::testing::open_fn(t, {520, 900}, [&](Window&, App&) {
        SettingsGroup g;
        g.label = "Rows";
        auto add = [&](SettingsSection s, std::string title, std::optional<std::string> desc) -> SettingsRow& {
            g.rows.push_back(settings_row(s, "Rows", std::move(title), std::move(desc), AnyElement(div().w(px(40)).h(px(10)))));
            return g.rows.back();
        };
        add(ss::Keybindings, "Compact key", std::nullopt);
        add(ss::Keybindings, "Key with note", std::string("A description"));
        add(ss::General, "General row", std::nullopt);
        auto& stacked = add(ss::Appearance, "Stacked row", std::string("Stacked description"));
        stacked.stacked = true;
        stacked.error = "Stacked error";
        auto& cut = add(ss::General, long_title, std::string("short"));
        cut.truncate = true;
        cut.error = long_error;
        return AnyElement(div().id("g").w(px(500)).child(settings_group_card(std::move(g), false, theme)).child(
            div().flex_row().child(div().id("cap-empty").child(key_cap("", theme))).child(div().id("cap-k").child(key_cap("K", theme)))));
    });
    w.draw();
    const int rows = w.find("g")->depth + 3;
    EXPECT_FLOAT_EQ(row_height(w, rows, "Compact key"), 44);
    EXPECT_GE(row_height(w, rows, "Key with note"), 54);
    EXPECT_FLOAT_EQ(row_height(w, rows, "General row"), 54) << "other pages are never compact";
    EXPECT_TRUE(w.has_text("Stacked row"));
    EXPECT_FALSE(w.has_text("Stacked description"));
    EXPECT_FALSE(w.has_text("Stacked error"));

    std::optional<FrameNode> title, error;
    for (const auto& n : w.window().frame_nodes()) {
        if (n.text == long_title) title = n;
        if (n.text == long_error) error = n;
    }
    ASSERT_TRUE(title && error);
    EXPECT_TRUE(title->truncated);
    EXPECT_LT(title->bounds.size.height, 20.f) << "one line";
    EXPECT_FALSE(error->truncated);
    EXPECT_GT(error->bounds.size.height, 20.f) << "the error wraps";

    const auto empty = ui::testing::descendants(w, "cap-empty").at(0);
    EXPECT_EQ(empty.bounds.size, (Size{22, 22}));
    EXPECT_EQ(ui::testing::solid(empty.background), theme.color(11)) << "the subtle fill";
    EXPECT_EQ(ui::testing::descendants(w, "cap-k").at(0).bounds.size, (Size{22, 22})) << "one character: a square";
}

}  // namespace
}  // namespace kelmo::app
