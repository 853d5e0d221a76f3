/*
 * Draws menu_item, profile_menu_item and menu_separator in a test window and checks their sizes,
 * colours, order of children and cut texts. Menu holds the app, the window and a function that
 * makes the element, and the tests find the result in the drawn frame under the id "row". Expected
 * colours come from the theme or from fixed values and are compared at rest, under the pointer and
 * while pressed. What a text really looks like when cut is read from the scene as well as from the
 * frame.
 */
#include "ui/menu_item.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "gui/scene.h"
#include "render_fn.h"
#include "ui/embedded_assets.h"
#include "ui/theme.h"

namespace kelmo::ui {
namespace {

using namespace gui;
using testing::open_fn;
using testing::solid;

// The window's callback captures `this`, so a Menu has to stay where it was built.
struct Menu {
    TestApp t{std::make_shared<EmbeddedAssets>()};
    // Declared before the window because members are initialized in that order, and the window's
    // callback calls it.
    std::function<AnyElement()> make;
    TestWindow w = open_fn(t, {400, 200}, [this](Window&, App&) {
        return AnyElement(div().flex_col().w(px(320)).child(make()));
    });
    explicit Menu(std::function<AnyElement()> m) : make(std::move(m)) { w.draw(); }

    Hsla bg() const { return solid(w.find("row")->background); }
    // Leaves the pointer on the row, so the colour at rest has to be read before this is called.
    Hsla bg_hovered() {
        w.move_mouse(w.bounds("row")->center());
        w.draw();
        return bg();
    }
    // Reads the colour while the button is down and releases it before returning, so no press is
    // left over for the next check.
    Hsla bg_pressed() {
        w.mouse_down(w.bounds("row")->center());
        w.draw();
        Hsla c = bg();
        w.mouse_up(w.bounds("row")->center());
        return c;
    }
};

MenuItem item(std::string label) {
    MenuItem m;
    // The id that Menu and the tests look up; a row under another id would not be found.
    m.id = "row";
    m.label = std::move(label);
    return m;
}

TEST(MenuItemRow, StatesInBothModes) {
    const Hsla red = rgb(0xe5484d);
    for (bool dark : {true, false}) {
        const KelmoTheme th = apply_tint(dark, Tint::Purple);
        // The fills are the text colour at a low alpha, stronger in dark mode than in light.
        const Hsla hover = alpha_times(th.text, dark ? 0.08f : 0.05f);
        const Hsla pressed = alpha_times(th.text, dark ? 0.17f : 0.12f);
        const Hsla dred = mix_hsla(red, black(), 0.2f);
        // A selected plain row shows the hover fill at rest, while a selected destructive one
        // stays plain red. A disabled row stays transparent under the pointer and under a press,
        // and is dimmed as a whole through its opacity.
        const struct {
            const char* name;
            bool destructive, selected, disabled;
            Hsla bg, hover, pressed, ink;
            float opacity;
        } cases[] = {
            {"plain", false, false, false, transparent_black(), hover, pressed, th.text, 1},
            {"selected", false, true, false, hover, hover, pressed, th.text, 1},
            {"destructive", true, false, false, red, red.opacity(0.88f), dred, white(), 1},
            {"destructive selected", true, true, false, red, red.opacity(0.88f), dred, white(), 1},
            {"disabled", false, false, true, transparent_black(), transparent_black(), transparent_black(), th.text,
             0.4f},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (dark ? " dark" : " light"));
            // Captures by reference and may be called at any draw, so `c` and `th` must outlive
            // the Menu, as they do here.
            Menu m([&] {
                MenuItem it = item("Delete");
                it.destructive = c.destructive;
                it.selected = c.selected;
                it.disabled = c.disabled;
                return AnyElement(menu_item(std::move(it), th));
            });
            auto row = m.w.find("row");
            ASSERT_TRUE(row) << m.w.dump();
            EXPECT_FLOAT_EQ(row->bounds.size.height, 30);
            EXPECT_FLOAT_EQ(row->opacity, c.opacity);
            auto label = testing::text_in(m.w, "row");
            ASSERT_TRUE(label);
            EXPECT_FLOAT_EQ(label->bounds.origin.x - row->bounds.origin.x, 10);
            EXPECT_EQ(label->text_color, c.ink);
            // The hover fill layer covers the row, and only when enabled.
            auto kids = testing::descendants(m.w, "row");
            // The layer has to be the first descendant, so that it lies beneath the label and the
            // icons.
            const bool layer = !kids.empty() && kids[0].kind == "canvas" && kids[0].bounds == row->bounds;
            EXPECT_EQ(layer, !c.disabled) << m.w.dump();
            // These three go in this order because the pointer stays on the row after the second.
            EXPECT_EQ(m.bg(), c.bg);
            EXPECT_EQ(m.bg_hovered(), c.hover);
            EXPECT_EQ(m.bg_pressed(), c.pressed);
            // The cursor is read from the element's style without drawing it; a disabled row sets
            // none.
            MenuItem probe = item("x");
            probe.disabled = c.disabled;
            EXPECT_EQ(menu_item(std::move(probe), th).style().cursor,
                      c.disabled ? std::nullopt : std::optional(CursorStyle::PointingHand));
            Style s = menu_item(item("x"), th).style();
            // With 16 pixels to the rem this is a radius of 10 pixels, and the font size below is
            // 13.5.
            EXPECT_EQ(s.corner_radii.top_right, Length(rem(0.625f)));
            EXPECT_EQ(s.text.font_size, Length(rem(0.84375f)));
        }
    }
    // Pins the mix itself, since the table above computes its expected colour with the same
    // function. 0.2 is the share of black: 229 * 0.8 = 183.2, 72 * 0.8 = 57.6 and 77 * 0.8 = 61.6.
    Rgba p = to_rgba(mix_hsla(red, black(), 0.2f));
    EXPECT_NEAR(p.r * 255, 183.2, 0.1);
    EXPECT_NEAR(p.g * 255, 57.6, 0.1);
    EXPECT_NEAR(p.b * 255, 61.6, 0.1);
}

TEST(MenuItemRow, ChildrenInOrderAndOnlyTheLabelShrinks) {
    const KelmoTheme th = build_palette(true);
    Menu m([&] {
        // Every optional part is filled in, which gives six children: leading element, icon,
        // label, detail, trailing element and check mark.
        MenuItem it = item("A label far too long to fit beside everything else in this row");
        it.leading = div().id("lead").size(px(8)).bg(white());
        it.icon = "server";
        it.icon_color = rgb(0x22c55e);
        it.trailing = MenuTrailing::detail("a detail text that is much wider than its limit");
        it.trailing_element = div().id("trail").w(px(12)).h(px(4));
        it.check_mark = true;
        return AnyElement(menu_item(std::move(it), th));
    });
    auto kids = testing::descendants(m.w, "row");
    // descendants also returns what lies inside the children, so those at the depth of the first
    // entry, the hover layer, are picked out.
    std::vector<FrameNode> shown;  // direct children in order, past the hover layer
    for (std::size_t i = 1; i < kids.size(); ++i)
        if (kids[i].depth == kids[0].depth) shown.push_back(kids[i]);
    ASSERT_EQ(shown.size(), 6u) << m.w.dump();
    // The leading element is 8 pixels wide but sits in a box of 15.
    EXPECT_EQ(shown[0].bounds.size, (Size{15, 15}));  // the leading box
    EXPECT_EQ(shown[1].source, "icons/server.svg");
    EXPECT_EQ(shown[1].text_color, rgb(0x22c55e));
    EXPECT_EQ(shown[5].source, "icons/check.svg");
    EXPECT_EQ(shown[5].text_color, th.text);
    EXPECT_EQ(shown[4].bounds.size.width, 12);
    // The gap is 9.5 pixels between any two neighbours, whatever their kind.
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_FLOAT_EQ(shown[i].bounds.origin.x, shown[i - 1].bounds.right() + 9.5f) << i;
    // The texts give up enough width for the check mark to stay inside the row, 10 pixels from its
    // edge.
    EXPECT_FLOAT_EQ(shown[5].bounds.right(), m.w.bounds("row")->right() - 10);
    EXPECT_LE(shown[3].bounds.size.width, 150);
    int cut = 0;
    for (const auto& n : kids)
        if (n.kind == "text") {
            EXPECT_TRUE(n.truncated) << n.text;
            EXPECT_FLOAT_EQ(n.bounds.size.height, testing::text_in(m.w, "row")->bounds.size.height);
            cut += 1;
        }
    // The label and the detail, and no other text in the row.
    EXPECT_EQ(cut, 2);
}

// What the last frame drew of `text`: its glyphs (an ellipsis among them)
// and whether the line was cut.
struct Drawn {
    std::size_t glyphs = 0;
    bool cut = false;
};
// The primitive keeps the full string even when the line was cut, so callers pass the uncut text.
std::optional<Drawn> drawn(const TestWindow& w, const std::string& text) {
    for (const auto& item : w.window().scene().items())
        if (const auto* t = std::get_if<TextPrimitive>(&item); t && t->text->text() == text)
            return Drawn{t->text->glyphs().size(), t->text->truncated()};
    return std::nullopt;
}

// Only the label gives way: a detail keeps its width up to 9.375 rem (150 px)
// and past that ends in "…", its start kept.
TEST(MenuItemRow, TheDetailIsCutAtItsEndAndOnlyTheLabelShrinks) {
    const KelmoTheme th = build_palette(false);
    const std::string long_label = "A label far too long to fit beside its detail in this row";
    const std::string long_detail = "Administrator@windows-build-agent-eu-west-1.corp.northwind.dev:2222";
    struct Case {
        std::string label, detail;
        // Whether each text is expected to be drawn in full.
        bool label_whole, detail_whole;
    };
    // The four pairings of short and long. The long detail is cut beside the short label too, so
    // its limit does not depend on how much room the label needs.
    for (const Case& c : {Case{"stage", "22 items", true, true}, Case{"jump", long_detail, true, false},
                          Case{long_label, "22 items", false, true}, Case{long_label, long_detail, false, false}}) {
        SCOPED_TRACE(c.label + " / " + c.detail);
        Menu m([&] {
            MenuItem it = item(c.label);
            it.icon = "server";
            it.trailing = MenuTrailing::detail(c.detail);
            return AnyElement(menu_item(std::move(it), th));
        });
        // These point into `kids`, which therefore has to stay alive and unchanged until the last
        // check.
        const FrameNode *label = nullptr, *detail = nullptr;
        std::vector<FrameNode> kids = testing::descendants(m.w, "row");
        for (const auto& n : kids) {
            if (n.kind == "text" && n.text == c.label) label = &n;
            if (n.kind == "text" && n.text == c.detail) detail = &n;
        }
        ASSERT_TRUE(label && detail) << m.w.dump();
        const Bounds row = *m.w.bounds("row");
        EXPECT_FLOAT_EQ(detail->bounds.right(), row.right() - 10) << "the detail ends the row";
        // The two may touch but not overlap, whichever of them was cut.
        EXPECT_LE(label->bounds.right(), detail->bounds.left());
        EXPECT_LE(detail->bounds.size.width, 150);
        // A detail that is cut uses its whole limit, so it is not made narrower to help a long
        // label.
        if (!c.detail_whole) {
            EXPECT_FLOAT_EQ(detail->bounds.size.width, 150);
        }
        EXPECT_EQ(detail->shown, c.detail) << "not cut in its middle";
        for (const auto& [node, whole] : {std::pair{detail, c.detail_whole}, std::pair{label, c.label_whole}}) {
            const auto d = drawn(m.w, node->text);
            ASSERT_TRUE(d) << node->text;
            // The frame's record and the drawn line must agree on whether the text was cut.
            EXPECT_EQ(node->truncated, !whole) << node->text;
            EXPECT_EQ(d->cut, !whole) << node->text;
            // ASCII in one face: a glyph per letter drawn, one more for the ellipsis.
            if (whole) {
                EXPECT_EQ(d->glyphs, node->text.size()) << node->text;
            } else {
                // The ellipsis counts as one glyph, so n letters draw n + 1. For that to be below
                // the length less 4, at least six letters must be gone, which a cut of one or two
                // letters would not pass.
                EXPECT_LT(d->glyphs, node->text.size() - 4) << node->text;
            }
        }
    }
}

TEST(MenuItemRow, TrailingForms) {
    for (bool destructive : {false, true}) {
        const KelmoTheme th = build_palette(false);
        // The expected tints come from the palette function for the row's own kind. The last check
        // of the loop pins the chevron's tint to its value, as the icon check alone would follow
        // any change in that function.
        const MenuItemColors c = menu_item_colors(destructive, th);
        const struct {
            MenuTrailing trailing;
            const char* source;
            Hsla color;
            float size;
        } cases[] = {
            {MenuTrailing::submenu(), "icons/chevron-right.svg", c.chevron, 13},
            {MenuTrailing::external(), "icons/arrow-up-right.svg", c.faint, 14},
        };
        for (const auto& k : cases) {
            Menu m([&] {
                MenuItem it = item("Open");
                it.destructive = destructive;
                it.trailing = k.trailing;
                return AnyElement(menu_item(std::move(it), th));
            });
            auto kids = testing::descendants(m.w, "row");
            ASSERT_FALSE(kids.empty());
            // The trailing part is the last thing in the row, so the last descendant is its icon,
            // or its text in the case of a hint.
            EXPECT_EQ(kids.back().source, k.source);
            EXPECT_EQ(kids.back().text_color, k.color);
            EXPECT_FLOAT_EQ(kids.back().bounds.size.width, k.size);
        }
        // A hint keeps its whole text, however long; the label gives way.
        Menu m([&] {
            MenuItem it = item("Open the command palette");
            it.destructive = destructive;
            it.trailing = MenuTrailing::hint("Ctrl+Shift+Alt+P then Ctrl+K");
            return AnyElement(menu_item(std::move(it), th));
        });
        auto kids = testing::descendants(m.w, "row");
        ASSERT_EQ(kids.back().kind, "text");
        EXPECT_FALSE(kids.back().truncated);
        EXPECT_EQ(kids.back().text_color, c.faint);
        // The chevron is white at 0.7 on a destructive row, and otherwise the theme's text colour
        // at 0.42.
        EXPECT_EQ(c.chevron, destructive ? white().opacity(0.7f) : alpha_times(th.text, 0.42f));
    }
}

TEST(MenuItemRow, ProfileRowAndSeparator) {
    // Fixed colours: profile_menu_item is not given a theme.
    const Hsla label = rgb(0xf2f2f3), red = rgb(0xff6961), faint = rgb(0xa1a1a6);
    // Only a hint is drawn as trailing content; the other forms add neither text nor icon. A
    // destructive row turns both label and icon red, and its hover fill is a faint red instead of
    // a solid one. A disabled row has no hover fill.
    const struct {
        bool destructive, disabled;
        MenuTrailing trailing;
        Hsla ink, hover, icon;
        float opacity;
        int texts;  // the label, and the hint only when the trailing form is a hint
    } cases[] = {
        {false, false, MenuTrailing::hint("Ctrl+,"), label, label.opacity(0.08f), faint, 1, 2},
        {true, false, MenuTrailing::detail("gone"), red, red.opacity(0.12f), red, 1, 1},
        {false, false, MenuTrailing::submenu(), label, label.opacity(0.08f), faint, 1, 1},
        {false, true, MenuTrailing::external(), label, transparent_black(), faint, 0.45f, 1},
    };
    for (const auto& c : cases) {
        Menu m([&] {
            MenuItem it = item("Sign out");
            it.icon = "logout";
            it.icon_color = rgb(0x00ff00);  // ignored here
            it.check_mark = true;           // ignored here
            it.destructive = c.destructive;
            it.disabled = c.disabled;
            it.trailing = c.trailing;
            return AnyElement(profile_menu_item(std::move(it)));
        });
        auto row = m.w.find("row");
        EXPECT_FLOAT_EQ(row->bounds.size.height, 40);
        EXPECT_FLOAT_EQ(row->opacity, c.opacity);
        std::vector<FrameNode> texts, svgs;
        for (auto& n : testing::descendants(m.w, "row")) {
            if (n.kind == "text") texts.push_back(n);
            if (n.kind == "svg") svgs.push_back(n);
        }
        // One icon in all, so neither a chevron, an arrow nor the check mark asked for above may
        // show up.
        ASSERT_EQ(svgs.size(), 1u) << m.w.dump();
        EXPECT_EQ(svgs[0].source, "icons/logout.svg");
        EXPECT_EQ(svgs[0].text_color, c.icon);
        EXPECT_FLOAT_EQ(svgs[0].bounds.origin.x - row->bounds.origin.x, 12);
        EXPECT_FLOAT_EQ(svgs[0].bounds.size.width, 19);
        ASSERT_EQ(static_cast<int>(texts.size()), c.texts) << m.w.dump();
        EXPECT_EQ(texts[0].text_color, c.ink);
        if (c.texts == 2) {
            EXPECT_EQ(texts[1].text_color, faint);
        }
        EXPECT_EQ(m.bg_hovered(), c.hover);
    }
    for (bool dark : {true, false}) {
        const KelmoTheme th = build_palette(dark);
        // A plain column stands in for the menu here and borrows the id "row", so that the
        // separator can be looked up as its child.
        Menu m([&] { return AnyElement(div().id("row").flex_col().child(menu_separator(th))); });
        auto line = testing::descendants(m.w, "row");
        ASSERT_EQ(line.size(), 1u);
        // Inset by 8 pixels on both sides of a menu 320 wide: 320 - 2 * 8 = 304.
        EXPECT_EQ(line[0].bounds, (Bounds{{8, 4.5f}, {304, 1}}));
        EXPECT_EQ(solid(line[0].background), alpha_times(th.text, dark ? 0.09f : 0.08f));
    }
}

}  // namespace
}  // namespace kelmo::ui
