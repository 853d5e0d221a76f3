// Settings rows drawn in the harness: which rows are compact, what a stacked
// row leaves out, truncated titles beside a wrapping error, and the key cap.
#include <gtest/gtest.h>

#include "app/settings/settings_controls.h"
#include "app/records/settings_row.h"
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

// The dark theme's ink, #f0f0f2, at `alpha`.
Hsla ink_at(float alpha) {
    Hsla c = rgb(0xf0f0f2);
    c.a = alpha;
    return c;
}

void expect_colour(Hsla got, Hsla want, const char* what) {
    EXPECT_NEAR(got.h, want.h, 1e-3f) << what;
    EXPECT_NEAR(got.s, want.s, 1e-3f) << what;
    EXPECT_NEAR(got.l, want.l, 1e-3f) << what;
    EXPECT_NEAR(got.a, want.a, 1e-3f) << what;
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
    // Descriptions are in the muted grey #8e8e94 (colour 7).
    for (const auto& n : w.window().frame_nodes())
        if (n.text == "A description") expect_colour(n.text_color, gui::rgb(0x8e8e94), "description");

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
    // The translucent fill: the dark ink at alpha 0.13.
    expect_colour(ui::testing::solid(empty.background), ink_at(0.13f), "key cap");
    EXPECT_EQ(ui::testing::descendants(w, "cap-k").at(0).bounds.size, (Size{22, 22})) << "one character: a square";
}

// A wrapping row moves its control under the texts, 0.625 rem below, only
// when the texts would get narrower than 10 rem beside it.
TEST(SettingsRows, WrapMovesTheControlUnderTheTexts) {
    struct Case {
        bool wrap;
        float width;
        bool second_line;
    };
    for (const Case& c : {Case{true, 260, true}, Case{true, 520, false}, Case{false, 260, false}}) {
        SCOPED_TRACE(testing::Message() << "wrap " << c.wrap << " width " << c.width);
        TestApp t{std::make_shared<ui::EmbeddedAssets>()};
        const ui::KelmoTheme theme = ui::build_palette(true);
        ui::set_theme_global(t.app(), theme);
        TestWindow w = ui::testing::open_fn(t, {600, 400}, [&](Window&, App&) {
            SettingsGroup g;
            g.label = "Rows";
            g.rows.push_back(settings_row(ss::General, "Rows", "Wrapping row", std::string("Its description"),
                                          AnyElement(div().id("ctl").w(px(120)).h(px(20)))));
            return AnyElement(div().id("g").w(px(c.width)).child(settings_group_card(std::move(g), c.wrap, theme)));
        });
        w.draw();
        // The row's first child holds its texts.
        const int left_depth = w.find("g")->depth + 4;
        std::optional<FrameNode> left;
        for (const auto& n : w.window().frame_nodes())
            if (n.depth == left_depth) {
                left = n;
                break;
            }
        const auto control = w.find("ctl");
        ASSERT_TRUE(left && control);
        const float left_bottom = left->bounds.origin.y + left->bounds.size.height;
        if (c.second_line) {
            EXPECT_NEAR(control->bounds.origin.y - left_bottom, 10.f, 0.01f) << "0.625 rem below the texts";
            EXPECT_GE(left->bounds.size.width, 160.f) << "the texts keep 10 rem";
        } else {
            EXPECT_LT(control->bounds.origin.y, left_bottom) << "beside the texts";
        }
    }
}

}  // namespace
}  // namespace kelmo::app
