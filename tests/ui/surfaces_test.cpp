/*
 * Checks the colours, sizes and shadows that status text and themed surfaces get from a given
 * theme, and how long a recorded pointer position stays valid. Some tests render a small tree
 * through TestApp and open_fn and look nodes up by id, which yields laid-out pixel bounds; others
 * call a builder and read its Style directly, where lengths can still be in rem. Themes are passed
 * around as plain values, except to root_surface, which takes the app and is used after a global
 * theme has been set. The pointer position is shared state behind free functions, so its test
 * clears the record before ending.
 */
#include "ui/surfaces.h"

#include <gtest/gtest.h>

#include "render_fn.h"
#include "ui/menu_panel.h"
#include "ui/pointer_position.h"
#include "ui/status_tone.h"
#include "ui/theme.h"

namespace kelmo::ui {
namespace {

using namespace gui;
using testing::open_fn;
using testing::solid;

// The text is matched without trimming: "Synced" gives success, yet the lower-case word with a
// trailing space falls through to the accent, the same colour that empty and unknown text get. A
// change to the matching has to keep both outcomes.
TEST(StatusTone, Table) {
    const KelmoTheme th = apply_tint(true, Tint::Pink);
    const struct {
        const char* text;
        Hsla want;
    } cases[] = {
        {"Running", th.success},      {"READY", th.success},         {"Bound", th.success},
        {"True", th.success},         {"Synced", th.success},        {"Healthy", th.success},
        {"Unavailable", th.success},  {"Error", th.danger},          {"OOMKilled", th.danger},
        {"False", th.danger},         {"CrashLoopBackOff", th.danger}, {"NotReady", th.danger},
        {"Missing", th.danger},       {"Degraded", th.danger},       {"Evicted", th.danger},
        {"Pending", th.warning},      {"ContainerCreating", th.warning}, {"Suspended", th.warning},
        {"Init:0/1", th.warning},     {"Terminating", th.warning},   {"OutOfSync", th.warning},
        {"Progressing", th.warning},  {"", th.accent},               {"Unknown", th.accent},
        {"synced ", th.accent},       {"Ünready", th.success},
    };
    for (const auto& c : cases) EXPECT_EQ(status_tone(c.text, th), c.want) << c.text;
    // The tinted accent comes back unchanged.
    EXPECT_EQ(status_tone("Unknown", th), apply_tint(true, Tint::Pink).accent);
}

TEST(PointerPosition, AgesOutAfterOnePointTwoSeconds) {
    using namespace std::chrono;
    // Starting an hour after the clock's epoch keeps t0 minus five seconds, used below, a positive
    // time.
    const auto t0 = PointerClock::time_point{} + hours(1);
    set_last_pointer_position(Point{3, 4}, t0);
    EXPECT_EQ(last_pointer_position(t0 + milliseconds(1100)), (Point{3, 4}));
    // One nanosecond short of 1.2 s still returns the point and exactly 1.2 s does not, so the
    // limit itself counts as expired.
    EXPECT_EQ(last_pointer_position(t0 + nanoseconds(1'199'999'999)), (Point{3, 4}));
    EXPECT_FALSE(last_pointer_position(t0 + milliseconds(1200)));
    // The expired read just above did not erase the record: the same point comes back once the
    // given time is again within reach.
    EXPECT_EQ(last_pointer_position(t0 - seconds(5)), (Point{3, 4}));  // clock behind the record
    // Passing nullopt removes the record, so even a read at age zero finds nothing. It also leaves
    // no position behind for later tests in this process.
    set_last_pointer_position(std::nullopt, t0);
    EXPECT_FALSE(last_pointer_position(t0));
}

TEST(Surfaces, StylesFromTheTheme) {
    TestApp t;
    // The theme has to be in place before the window opens, because the render callback below
    // fetches it from the app.
    set_theme_global(t.app(), apply_tint(false, Tint::Green));
    auto w = open_fn(t, {400, 400}, [](Window&, App& app) {
        const KelmoTheme& th = KelmoTheme::global(app);
        return AnyElement(root_surface(app)
                              .id("root")
                              .flex_col()
                              .child(panel_surface(th).id("panel").h(px(20)))
                              .child(inset_surface(th).id("inset").h(px(20)))
                              .child(outlined_surface(th).id("outlined").h(px(20)).child("log"))
                              .child(code_block(th).id("code").child("kubectl")));
    });
    const KelmoTheme& th = KelmoTheme::global(t.app());
    auto root = w.find("root");
    // The check has to stop the test here, since the lines below dereference the result; the dump
    // shows the tree that was really built.
    ASSERT_TRUE(root) << w.dump();
    // No size was given to the root, so a 400 by 400 result means the surface fills its window by
    // itself.
    EXPECT_EQ(root->bounds.size, (Size{400, 400}));
    EXPECT_EQ(solid(root->background), th.background);
    EXPECT_EQ(solid(w.find("panel")->background), th.surface);
    EXPECT_EQ(solid(w.find("inset")->background), th.surface_raised);
    EXPECT_EQ(solid(w.find("outlined")->background), th.console_bg);
    // The colour is read from the text node inside the surface, which shows that it reaches the
    // child's text and is not just stored on the box.
    EXPECT_EQ(testing::text_in(w, "outlined")->text_color, th.console_text) << w.dump();
    auto code = w.find("code");
    EXPECT_EQ(solid(code->background), th.console_surface);
    // 0.625 rem above and below one 1.25 rem line.
    EXPECT_FLOAT_EQ(code->bounds.size.height, 10 + 20 + 10);

    // Read without a window, the style still holds its rem values; comparing them here pins the
    // unit as well as the number, which pixel bounds could not do.
    Style panel = panel_surface(th).style();
    EXPECT_EQ(panel.corner_radii.top_left, Length(rem(0.875f)));
    EXPECT_EQ(panel.overflow.x, Overflow::Hidden);
    EXPECT_EQ(inset_surface(th).style().corner_radii.bottom_right, Length(rem(0.6875f)));
    Style code_style = code_block(th).style();
    EXPECT_EQ(code_style.text.font_family, "Consolas");  // wins over the root's family beneath it
    EXPECT_EQ(code_style.corner_radii.top_left, Length(rem(0.5f)));
    EXPECT_EQ(root_surface(t.app()).style().text.font_family, "Suisse Intl");
}

TEST(MenuPanel, BackgroundBorderAndShadows) {
    const struct {
        bool dark;
        Tint tint;
        std::uint32_t want_rgb;
    } cases[] = {
        {true, Tint::Graphite, 0x2b2c2e}, {true, Tint::Blue, 0x2c333e}, {false, Tint::Blue, 0xffffff},
        {false, Tint::Graphite, 0xffffff},
    };
    for (const auto& c : cases) {
        KelmoTheme th = apply_tint(c.dark, c.tint);
        // The incoming div already carries a red shadow. Exactly two shadows are expected
        // afterwards, so the panel replaces what it is given instead of appending; an append would
        // make three.
        Style s = menu_panel(div().shadow({BoxShadow{rgb(0xff0000), {5, 5}, 1, 1}}), th).style();
        // The packed value keeps alpha in its lowest byte, so shifting by 8 leaves the RGB part
        // that the table lists.
        EXPECT_EQ(solid(s.background).to_rgba_u32() >> 8, c.want_rgb) << c.dark << int(c.tint);
        // This factor is the alpha of the wide shadow, and the close one gets 0.35 of it: 0.35 *
        // 0.5 = 0.175 in dark themes and 0.35 * 0.14 = 0.049 in light ones.
        float k = c.dark ? 0.5f : 0.14f;
        ASSERT_EQ(s.box_shadows.size(), 2u);
        EXPECT_FLOAT_EQ(s.box_shadows[0].color.a, 0.35f * k);
        EXPECT_EQ(s.box_shadows[0].offset, (Point{0, 1}));
        EXPECT_FLOAT_EQ(s.box_shadows[0].blur, 3);
        EXPECT_FLOAT_EQ(s.box_shadows[1].color.a, k);
        EXPECT_EQ(s.box_shadows[1].offset, (Point{0, 14}));
        EXPECT_FLOAT_EQ(s.box_shadows[1].spread, -6);
        EXPECT_FLOAT_EQ(s.border_widths.top, 0.5f);
        EXPECT_FLOAT_EQ(s.border_color.a, c.dark ? 0.11f : 0.10f);
        // A popover must stay identical to a menu panel built on an empty div, so a style change
        // to one has to reach the other.
        EXPECT_EQ(popover_surface(th).style(), menu_panel(div(), th).style());
    }
    // Repeats the dark blue case with unrounded channels. The table compares whole bytes, where
    // 44.28, 50.88 and 62.0 become 0x2c, 0x33 and 0x3e, so a small drift in the mix could pass
    // there and fail here.
    gui::Rgba blue = to_rgba(solid(menu_panel(div(), apply_tint(true, Tint::Blue)).style().background));
    EXPECT_NEAR(blue.r * 255, 44.28, 0.05);
    EXPECT_NEAR(blue.g * 255, 50.88, 0.05);
    EXPECT_NEAR(blue.b * 255, 62.0, 0.05);
}

TEST(MenuPanel, SectionLabelAndProfileHeader) {
    TestApp t;
    const KelmoTheme th = build_palette(true);
    // The callback captures the theme by reference; that works because the theme is declared
    // before the window and so outlives it.
    auto w = open_fn(t, {200, 200}, [&](Window&, App&) {
        return AnyElement(div()
                              .flex_col()
                              .w(px(200))
                              .child(menu_section_label("Group by", th).id("label"))
                              .child(profile_menu_header(AnyElement(div().size(px(32))),
                                                         "A very long account name that cannot fit", std::nullopt)
                                         .id("header")));
    });
    auto label = w.find("label");
    ASSERT_TRUE(label) << w.dump();
    EXPECT_FLOAT_EQ(label->bounds.size.height, 24);
    auto label_text = testing::text_in(w, "label");
    ASSERT_TRUE(label_text);
    EXPECT_EQ(label_text->text_color, th.text_faint);
    // The text sits on the bottom padding.
    EXPECT_FLOAT_EQ(label_text->bounds.bottom(), label->bounds.bottom() - 3);
    auto texts = testing::descendants(w, "header");
    // Counting the text nodes keeps the loop from passing without checking anything. It also shows
    // that a nullopt second argument adds no second line of text: the expected total is 1.
    int lines = 0;
    for (const auto& n : texts)
        if (n.kind == "text") {
            ++lines;
            // A 32 px box shares the 200 px width with the name, so the name has to be cut off
            // rather than wrapped or left to widen the header.
            EXPECT_TRUE(n.truncated);
            EXPECT_FLOAT_EQ(n.bounds.size.height, 20);  // one line: no wrapping
        }
    EXPECT_EQ(lines, 1) << w.dump();
}

TEST(Surfaces, FloatingSurfaceShadowsFollowTheirStrengths) {
    const KelmoTheme th = build_palette(true);
    // The strengths 1 and 1 give the base shadows. With 2 and 0.5 the close shadow halves its
    // offset (1 to 0.5) and blur (2 to 1), while the wide one doubles them (3 to 6, 8 to 16).
    // Alpha does not scale in step: the close one stays at 0.5 and the wide one grows by 1.3, not
    // 2.
    const struct {
        float a, b;
        BoxShadow close, wide;
    } cases[] = {
        {1, 1, {hsla(0, 0, 0, 0.5f), {0, 1}, 2, 0}, {hsla(0, 0, 0, 0.32f), {0, 3}, 8, -1}},
        {2, 0.5f, {hsla(0, 0, 0, 0.5f), {0, 0.5f}, 1, 0}, {hsla(0, 0, 0, 0.32f * 1.3f), {0, 6}, 16, -0.5f}},
    };
    for (const auto& c : cases) {
        const Div d = floating_surface(div(), c.a, c.b, th);
        ASSERT_EQ(d.style().box_shadows.size(), 2u);
        EXPECT_EQ(d.style().box_shadows[0], c.close) << c.a;
        EXPECT_EQ(d.style().box_shadows[1], c.wide) << c.a;
        // get_if yields null when the background holds another kind of fill, hence the assertion
        // before the stops are read.
        const auto* gradient = std::get_if<LinearGradient>(&*d.style().background);
        ASSERT_TRUE(gradient);
        // Both strength pairs expect the same two stops, so the gradient depends on the theme
        // alone.
        EXPECT_EQ(gradient->stops.front().color, mix_hsla(th.color(15), th.color(16), 0.20f));
        EXPECT_EQ(gradient->stops.back().color, mix_hsla(th.color(15), th.color(16), 0.09f));
    }
}

}  // namespace
}  // namespace kelmo::ui
