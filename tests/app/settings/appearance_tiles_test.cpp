// The Appearance tiles drawn in the harness: the miniature's proportions at
// two widths, its faint colours per mode, the tile's corner size and a frame
// that keeps its size whether chosen or not.
#include <gtest/gtest.h>

#include "app/settings/appearance_tiles.h"
#include "gui/color.h"
#include "ui/embedded_assets.h"
#include "ui/render_fn.h"
#include "ui/theme.h"

namespace kelmo::app {
namespace {

using namespace gui;
using ui::testing::descendants;
using ui::testing::solid;

// The first node inside `id` filled with `colour`.
std::optional<FrameNode> filled(const TestWindow& w, const std::string& id, Hsla colour) {
    // Nodes come in the order descendants gives them, and the colour must match exactly, not
    // nearly. The background is tested first because solid is only asked about a node that has
    // one. With no match the result is nullopt, so callers assert it before they dereference it.
    for (const auto& n : descendants(w, id))
        if (n.background && solid(n.background) == colour) return n;
    return std::nullopt;
}

TEST(AppearanceTiles, PreviewScalesWithItsWidth) {
    TestApp t{std::make_shared<ui::EmbeddedAssets>()};
    const ui::KelmoTheme light = ui::apply_tint(false, ui::Tint::Blue), dark = ui::apply_tint(true, ui::Tint::Blue);
    // The global theme is dark while the first miniature is handed the light one, so the 120 px
    // case passes only if theme_preview paints from its argument and not from the global theme.
    ui::set_theme_global(t.app(), dark);
    TestWindow w = ui::testing::open_fn(t, {600, 300}, [&](Window&, App&) {
        return AnyElement(div()
                              .flex_row()
                              .items_start()
                              .child(div().id("p120").child(theme_preview(light, 120, 80)))
                              .child(div().id("p60").child(theme_preview(dark, 60, 40))));
    });
    w.draw();
    struct Case {
        const char* id;
        float u;
        const ui::KelmoTheme& theme;
        float faint;
    };
    // The unit u is the miniature's width over 120, so 60 px gives 0.5 and its height is 80 * 0.5
    // = 40. The last number is the share of the text colour's alpha expected in the faint bars.
    for (const auto& c : {Case{"p120", 1.f, light, 0.13f}, Case{"p60", 0.5f, dark, 0.16f}}) {
        // The first descendant is the miniature itself; the dot positions below are measured from
        // its origin.
        const auto window = descendants(w, c.id).at(0);
        EXPECT_EQ(window.bounds.size, (Size{120 * c.u, 80 * c.u})) << c.id;
        EXPECT_EQ(solid(window.background), c.theme.background);
        const auto red = filled(w, c.id, gui::rgb(0xff5f57)), yellow = filled(w, c.id, gui::rgb(0xfebc2e)),
                   green = filled(w, c.id, gui::rgb(0x28c840));
        ASSERT_TRUE(red && yellow && green) << c.id;
        EXPECT_NEAR(red->bounds.size.width, 3.6f * c.u, 0.01f);
        EXPECT_NEAR(red->bounds.size.height, 3.6f * c.u, 0.01f);
        EXPECT_LT(red->bounds.origin.x, yellow->bounds.origin.x);
        EXPECT_LT(yellow->bounds.origin.x, green->bounds.origin.x);
        // the dots sit centred in a title bar 10u high, inside the 1 px border
        EXPECT_NEAR(red->bounds.origin.y - window.bounds.origin.y, 1 + (10 * c.u - 3.6f * c.u) / 2, 0.05f) << c.id;
        // The border does not scale with u, but the inset does: 1 + 5 = 6 px at full size and 1 +
        // 2.5 = 3.5 px at half size.
        EXPECT_NEAR(red->bounds.origin.x - window.bounds.origin.x, 1 + 5 * c.u, 0.05f) << c.id;
        const auto selected_bar = filled(w, c.id, c.theme.accent);
        ASSERT_TRUE(selected_bar);
        EXPECT_NEAR(selected_bar->bounds.size.height, 2.6f * c.u, 0.01f);
        // The expected colour is built with alpha_times from the theme's own text colour, since
        // filled accepts only an exact match.
        EXPECT_TRUE(filled(w, c.id, ui::alpha_times(c.theme.text, c.faint))) << "faint bars of " << c.id;
    }
}

TEST(AppearanceTiles, TileCornersAndAFrameThatNeverMoves) {
    // In proportion, 62 would give 12 * 62 / 140 = 5.3, so the expected 8.4 is a lower limit,
    // reached at a width of 98. Above 140 the value stays at 12.
    EXPECT_FLOAT_EQ(choice_tile_k(62), 8.4f);
    EXPECT_FLOAT_EQ(choice_tile_k(100), 12.f * 100 / 140);
    EXPECT_FLOAT_EQ(choice_tile_k(140), 12.f);
    EXPECT_FLOAT_EQ(choice_tile_k(300), 12.f);

    TestApp t{std::make_shared<ui::EmbeddedAssets>()};
    const ui::KelmoTheme theme = ui::build_palette(true);
    ui::set_theme_global(t.app(), theme);
    TestWindow w = ui::testing::open_fn(t, {600, 200}, [&](Window&, App&) {
        // Both tiles share the preview, backdrop and size; they differ in id, caption and the
        // selected flag.
        auto tile = [&](const char* id, bool selected) {
            return choice_tile(id, AnyElement(theme_preview(theme, 50, 34)), tile_backdrop(ui::Tint::Teal, true), 62, 46,
                               selected ? "Teal" : "Blue", selected, theme);
        };
        return AnyElement(div().flex_row().items_start().gap(px(10)).child(tile("on", true)).child(tile("off", false)));
    });
    w.draw();
    const auto on = w.find("on"), off = w.find("off");
    ASSERT_TRUE(on && off);
    EXPECT_EQ(on->bounds.size, off->bounds.size) << "choosing a tile changes no size";
    const auto swatch = filled(w, "on", tile_backdrop(ui::Tint::Teal, true));
    ASSERT_TRUE(swatch);
    EXPECT_EQ(swatch->bounds.size, (Size{62, 46}));
    // 2.5 px of padding and the 2 px border on each side
    EXPECT_NEAR(swatch->bounds.origin.x - on->bounds.origin.x, 4.5f, 0.01f);
    // An empty node stands in for a caption that was not found, so the comparison fails with a
    // readable message instead of reading a missing node.
    auto caption = [&](const char* id) {
        for (const auto& n : descendants(w, id))
            if (n.kind == "text") return n;
        return FrameNode{};
    };
    EXPECT_EQ(caption("on").text, "Teal");
    // Selected: the dark ink #f0f0f2; otherwise the muted grey #8e8e94.
    EXPECT_EQ(caption("on").text_color, rgb(0xf0f0f2));
    const Hsla off_colour = caption("off").text_color, grey = rgb(0x8e8e94);
    EXPECT_NEAR(off_colour.h, grey.h, 1e-3f);
    EXPECT_NEAR(off_colour.s, grey.s, 1e-3f);
    EXPECT_NEAR(off_colour.l, grey.l, 1e-3f);
    // Alpha is checked as well, so the muted caption must be an opaque grey and not a faded
    // version of the ink.
    EXPECT_NEAR(off_colour.a, 1.f, 1e-3f);

    // Backdrops: a tint moved toward black, graphite a fixed grey.
    EXPECT_EQ(tile_backdrop(ui::Tint::Graphite, true), gui::rgb(0x45464e));
    EXPECT_EQ(tile_backdrop(ui::Tint::Graphite, false), gui::rgb(0x9a9ca4));
    EXPECT_EQ(tile_backdrop(ui::Tint::Teal, false), ui::mix_hsla(*ui::tint_color(ui::Tint::Teal), Hsla{0, 0, 0, 1}, 0.18f));
    // The mode flag matters for a tint too: dark and light must not produce the same backdrop.
    EXPECT_NE(tile_backdrop(ui::Tint::Teal, true), tile_backdrop(ui::Tint::Teal, false));
}

}  // namespace
}  // namespace kelmo::app
