/*
 * Renders one button or chip at a time in a small test window and compares its size, padding,
 * colours and text style with expected numbers. A test hands a factory to Fixture, which mounts
 * the result under the id "c" and draws once; look_of then reads the drawn frame back into a Look.
 * Hover checks go through Fixture::hovered, which moves the pointer, draws again and reads a
 * second Look. Properties that a frame does not show, such as font weight and cursor, are read
 * from the style of a separate, unmounted component. The tests run once per palette in kThemes.
 */
#include "ui/buttons.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "render_fn.h"
#include "ui/chips.h"
#include "ui/embedded_assets.h"
#include "ui/status_tone.h"
#include "ui/theme.h"

namespace kelmo::ui {
namespace {

using namespace gui;
using testing::open_fn;
using testing::solid;

// What the harness shows of one component placed alone at the top left.
struct Look {
    Size size;
    float pad_left = 0;  // from the element's left edge to its text
    float pad_top = 0;
    Hsla bg, fg;  // background; the text's colour (the box's own without text)
    std::optional<FrameNode> text;
};

// Returns a default Look when "c" is missing, after recording a failure with the tree dump; EXPECT
// is used because ASSERT cannot return from a function with a result. The colour is first the
// box's own and is then replaced by the text's when there is text, so an icon-only button reports
// the box's colour.
Look look_of(const TestWindow& w) {
    Look l;
    auto node = w.find("c");
    EXPECT_TRUE(node) << w.dump();
    if (!node) return l;
    l.size = node->bounds.size;
    l.bg = solid(node->background);
    l.fg = node->text_color;
    l.text = testing::text_in(w, "c");
    if (l.text) {
        l.pad_left = l.text->bounds.origin.x - node->bounds.origin.x;
        l.pad_top = l.text->bounds.origin.y - node->bounds.origin.y;
        l.fg = l.text->text_color;
    }
    return l;
}

// Members are initialised in declaration order: the app, then the factory, then the window, whose
// render function calls the factory. Moving w above make would let the window reach a factory that
// is not yet constructed. That render function captures this, so a Fixture must stay where it was
// built.
struct Fixture {
    TestApp t{std::make_shared<EmbeddedAssets>()};
    std::function<Div()> make;
    // items_start keeps the row from stretching the component to the window's 100 px, so the
    // measured height is the component's own.
    TestWindow w = open_fn(t, {400, 100}, [this](Window&, App&) {
        return AnyElement(div().flex_row().items_start().child(make().id("c")));
    });
    // The first draw lays the component out; look_of and hovered need the bounds it produces.
    explicit Fixture(std::function<Div()> m) : make(std::move(m)) { w.draw(); }

    // The pointer goes to the centre, where rounded corners cannot make it miss, and the second
    // draw is what brings the hover style into the frame.
    Look hovered() {
        auto b = w.bounds("c");
        w.move_mouse(b->center());
        w.draw();
        return look_of(w);
    }
};

// Two different palettes, so a colour fixed in a component fails under at least one of them unless
// both palettes share it.
const KelmoTheme kThemes[] = {build_palette(true), apply_tint(false, Tint::Green)};

// Each row gives the resting look, then the hover look. A toolbar button that is off changes only
// its background on hover (ink at 0.08 to 0.15), a tab that is on changes nothing, and a tab that
// is off changes only its text.
TEST(Buttons, MeasurementsColoursAndHover) {
    for (const KelmoTheme& th : kThemes) {
        const Hsla ink = th.console_text;
        const struct {
            const char* name;
            std::function<Div()> make;
            float height, pad_x;
            Hsla bg, fg, hover_bg, hover_fg;
            int weight;
            float size_rem;
        } cases[] = {
            {"primary", [&] { return primary_button("b", "Inspect Pods", th); }, 30, 14, th.text, th.background,
             alpha_times(th.text, 0.84f), th.background, 500, 0.8125f},
            {"link", [&] { return link_button(ElementId("ka-ctr-logs", 2), "Logs", th); }, 30, 13, th.fill,
             th.text_muted, th.fill_strong, th.text, 400, 0.8125f},
            {"toolbar on", [&] { return toolbar_button("b", "Edit", true, th); }, 26, 10, ink, th.console_bg,
             alpha_times(ink, 0.9f), th.console_bg, 500, 0.71875f},
            {"toolbar off", [&] { return toolbar_button("b", "Edit", false, th); }, 26, 10, alpha_times(ink, 0.08f),
             alpha_times(ink, 0.72f), alpha_times(ink, 0.15f), alpha_times(ink, 0.72f), 500, 0.71875f},
            {"tab on", [&] { return tab_pill("b", "Access", true, th); }, 28, 11, th.surface_raised, th.text,
             th.surface_raised, th.text, 500, 0.78125f},
            {"tab off", [&] { return tab_pill("b", "Access", false, th); }, 28, 11, transparent_black(),
             th.text_faint, transparent_black(), th.text, 400, 0.78125f},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (th.dark ? " dark" : " light"));
            Fixture f(c.make);
            Look l = look_of(f.w);
            EXPECT_FLOAT_EQ(l.size.height, c.height);
            EXPECT_FLOAT_EQ(l.pad_left, c.pad_x);
            ASSERT_TRUE(l.text);
            // The width must be the text plus the left padding twice, which also proves the right
            // padding: a primary button is 28 px wider than its label.
            EXPECT_FLOAT_EQ(l.size.width, c.pad_x * 2 + l.text->bounds.size.width);
            EXPECT_EQ(l.bg, c.bg);
            EXPECT_EQ(l.fg, c.fg);
            // Sizes here are in rem: at 16 px per rem, 0.8125 is 13 px and the corner radius of
            // 62.4375 is 999 px, far more than half the height, so the ends are fully round.
            Style s = c.make().style();
            EXPECT_EQ(s.text.font_weight, c.weight);
            EXPECT_EQ(s.text.font_size, Length(rem(c.size_rem)));
            EXPECT_EQ(s.text.font_family, "Suisse Intl");
            EXPECT_EQ(s.corner_radii.top_left, Length(rem(62.4375f)));
            EXPECT_EQ(s.cursor, CursorStyle::PointingHand);
            EXPECT_FLOAT_EQ(s.border_widths.left, 0);
            Look h = f.hovered();
            EXPECT_EQ(h.bg, c.hover_bg);
            EXPECT_EQ(h.fg, c.hover_fg);
            // A click without the caller's handler changes nothing.
            f.w.click("c");
            // The pointer is still over the button after the click, so the hover background is the
            // one expected, not the resting one.
            EXPECT_EQ(look_of(f.w).bg, c.hover_bg);
        }
    }
}

TEST(Buttons, IconButtonIsARoundIconOnly) {
    for (const KelmoTheme& th : kThemes) {
        Fixture f([&] { return icon_button("close-inspector-btn", "x", th); });
        Look l = look_of(f.w);
        EXPECT_EQ(l.size, (Size{30, 30}));
        EXPECT_FALSE(l.text);
        EXPECT_EQ(l.bg, transparent_black());
        // This is the box's own colour, as there is no text; the icon inside has a different one,
        // checked below.
        EXPECT_EQ(l.fg, th.text_faint);
        auto kids = testing::descendants(f.w, "c");
        ASSERT_EQ(kids.size(), 1u) << f.w.dump();
        EXPECT_EQ(kids[0].source, "icons/x.svg");
        EXPECT_EQ(kids[0].text_color, th.text_muted);
        EXPECT_EQ(kids[0].bounds.size, (Size{15, 15}));
        EXPECT_EQ(kids[0].bounds.center(), f.w.bounds("c")->center());  // centred both ways
        Look h = f.hovered();
        EXPECT_EQ(h.bg, th.fill);
        EXPECT_EQ(h.fg, th.text);
    }
}

// The chips share one background and differ in line height, padding, font and radius. A status
// pill is 15 + 6 = 21 px high, with 3 px of its padding above the text.
TEST(Chips, MeasurementsAndColours) {
    for (const KelmoTheme& th : kThemes) {
        const struct {
            const char* name;
            std::function<Div()> make;
            float height, pad_x, pad_top;
            Hsla fg;
            const char* family;
            float radius_rem;
        } cases[] = {
            // Line height plus top and bottom padding.
            {"status", [&] { return status_pill("Running", status_tone("Running", th), th); }, 15 + 6, 9, 3, th.text,
             "Suisse Intl", 62.4375f},
            {"tag", [&] { return tag_chip("prod", th); }, 14 + 6, 9, 3, th.text_muted, "Suisse Intl", 62.4375f},
            {"key hint", [&] { return key_hint("Ctrl K", th); }, 13 + 4, 6, 2, th.text_faint, "Consolas", 0.3125f},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (th.dark ? " dark" : " light"));
            Fixture f(c.make);
            Look l = look_of(f.w);
            ASSERT_TRUE(l.text);
            EXPECT_FLOAT_EQ(l.size.height, c.height);
            EXPECT_FLOAT_EQ(l.pad_top, c.pad_top);
            EXPECT_EQ(l.bg, th.fill);
            EXPECT_EQ(l.fg, c.fg);
            Style s = c.make().style();
            EXPECT_EQ(s.text.font_family, c.family);
            EXPECT_EQ(s.corner_radii.bottom_right, Length(rem(c.radius_rem)));
            EXPECT_FALSE(s.cursor);
            // The status pill's text starts after its dot, at 9 + 6 + 6 = 21 px, so the plain
            // padding check does not fit it; its parts are measured below. The string_view makes
            // this compare characters rather than pointers.
            if (c.name != std::string_view("status")) {
                EXPECT_FLOAT_EQ(l.pad_left, c.pad_x);
            }
            // No hover style: the pointer over it changes nothing.
            EXPECT_EQ(f.hovered().bg, th.fill);
        }
        // The status pill: a 6 px round dot in the given colour, then the label.
        Fixture f([&] { return status_pill("Pending", th.warning, th); });
        auto kids = testing::descendants(f.w, "c");
        ASSERT_GE(kids.size(), 2u) << f.w.dump();
        EXPECT_EQ(kids[0].bounds.size, (Size{6, 6}));
        EXPECT_EQ(solid(kids[0].background), th.warning);
        EXPECT_FLOAT_EQ(kids[0].bounds.origin.x - f.w.bounds("c")->origin.x, 9);
        EXPECT_FLOAT_EQ(kids[1].bounds.origin.x - kids[0].bounds.right(), 6);  // the gap
        EXPECT_EQ(kids[1].text, "Pending");
    }
}

}  // namespace
}  // namespace kelmo::ui
