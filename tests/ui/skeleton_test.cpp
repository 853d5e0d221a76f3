/*
 * Checks the loading placeholders at two levels: pulse, colour and corner values are read straight
 * from the returned styles, while cards and panels are laid out in a headless window and measured
 * from the nodes it drew. The layout tests find their nodes by depth or by exact pixel size, so a
 * changed wrapper or bar size shifts what they count. The last test opens a window for each
 * setting of the reduce-motion flag, which outlives a single window and has to be put back
 * afterwards.
 */
#include "ui/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render_fn.h"
#include "ui/reduce_motion.h"
#include "ui/theme.h"

namespace kelmo::ui {
namespace {

using namespace gui;
using testing::open_fn;

TEST(Skeleton, PulseAndColour) {
    const struct {
        // The expected values trace a sine around 0.75 with amplitude 0.25 and a period of 1.5 s:
        // a quarter period (0.375) gives 1.0, three quarters (1.125) give 0.5. At -3, two whole
        // periods before zero, the result is 0.75 again.
        float t, want;
    } cases[] = {{0, 0.75f}, {0.375f, 1.0f}, {0.75f, 0.75f}, {1.125f, 0.5f}, {1.5f, 0.75f}, {1.875f, 1.0f}, {-3, 0.75f}};
    for (const auto& c : cases) EXPECT_NEAR(skeleton_pulse_at(c.t), c.want, 1e-5) << c.t;
    EXPECT_NEAR(skeleton_color(build_palette(true)).a, 0.09f, 1e-6);
    EXPECT_NEAR(skeleton_color(build_palette(false)).a, 0.075f, 1e-6);
    EXPECT_EQ(skeleton_color(build_palette(true)).l, build_palette(true).text.l);
}

TEST(Skeleton, BarsAndDots) {
    const struct {
        float height;
        // The radius is half the height, capped at 6 px: 9 gives 4.5, while 12 and 40 both give 6.
        // Dividing by 16 turns pixels into rem.
        float radius_px;
    } cases[] = {{4, 2}, {9, 4.5f}, {12, 6}, {40, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(skeleton_line(30, c.height, white()).style().corner_radii.top_left, Length(rem(c.radius_px / 16)))
            << c.height;
    Style dot = skeleton_dot(8, white()).style();
    // 62.4375 rem is 999 px at 16 px per rem, far more than half of an 8 px dot, so it comes out
    // round.
    EXPECT_EQ(dot.corner_radii.bottom_left, Length(rem(62.4375f)));
    EXPECT_EQ(dot.flex_shrink, 0);
}

// Keeps only the direct children of `id`. Descendants come in paint order, so the first one sits
// one level below the element and its depth picks out its siblings. An unknown id or an empty
// element gives an empty list.
std::vector<FrameNode> rows_of(const TestWindow& w, std::string_view id) {
    auto all = testing::descendants(w, id);
    if (all.empty()) return {};
    int depth = all[0].depth;
    std::vector<FrameNode> rows;
    for (auto& n : all)
        if (n.depth == depth) rows.push_back(n);
    return rows;
}

TEST(Skeleton, CardRowsFadeAndCarryTheirShapes) {
    TestApp t;
    const Hsla c = rgb(0x777777);
    SkeletonRowShape checks{15, 0, {58}, 52, true};
    SkeletonRowShape pills{16, 2, {64, 64}, 40, false};
    auto w = open_fn(t, {400, 900}, [&](Window&, App&) {
        return AnyElement(div()
                              .flex_col()
                              .w(px(400))
                              .child(div().id("twelve").child(skeleton_card(12, checks, c).w_full()))
                              .child(div().id("one").child(skeleton_card(1, pills, c).w_full()))
                              .child(div().id("none").child(skeleton_card(0, pills, c).w_full())));
    });
    auto twelve = rows_of(w, "twelve");
    ASSERT_EQ(twelve.size(), 1u) << w.dump();  // the column
    auto all = testing::descendants(w, "twelve");
    // The rows sit one level below the column, so they are filtered by that depth; deeper nodes
    // are the shapes inside them.
    std::vector<FrameNode> rows;
    for (auto& n : all)
        if (n.depth == twelve[0].depth + 1) rows.push_back(n);
    ASSERT_EQ(rows.size(), 12u) << w.dump();
    EXPECT_FLOAT_EQ(rows[0].opacity, 1);
    EXPECT_NEAR(rows[11].opacity, 0.45f, 1e-5);
    EXPECT_FLOAT_EQ(rows[0].bounds.size.height, 52);
    EXPECT_FLOAT_EQ(rows[0].bounds.origin.y, twelve[0].bounds.origin.y + 6);  // 0.375 rem padding
    EXPECT_FLOAT_EQ(rows[0].bounds.size.width, 400 - 12);                     // 0.375 rem margins

    auto one = testing::descendants(w, "one");
    int pill_count = 0;
    for (auto& n : one)
        if (n.bounds.size.width == 64 && n.bounds.size.height == 16) ++pill_count;
    EXPECT_EQ(pill_count, 2) << w.dump();
    // Zero rows still draw the column: 6 px of padding above and below make 12.
    EXPECT_FLOAT_EQ(rows_of(w, "none")[0].bounds.size.height, 12);  // padding only
}

TEST(Skeleton, PanelGutterWidths) {
    TestApp t;
    auto w = open_fn(t, {400, 600}, [&](Window&, App&) {
        return AnyElement(div().id("panel").w(px(400)).child(skeleton_panel(12, true, white()).w_full()));
    });
    int ten = 0, fourteen = 0;
    for (auto& n : testing::descendants(w, "panel")) {
        // Height 7 singles out the gutter bars. Their widths split 12 lines into 9 narrow and 3
        // wide, matching one-digit numbers 1 to 9 and two-digit numbers 10 to 12.
        if (n.bounds.size.height != 7) continue;
        if (n.bounds.size.width == 10) ++ten;
        if (n.bounds.size.width == 14) ++fourteen;
    }
    EXPECT_EQ(ten, 9) << w.dump();
    EXPECT_EQ(fourteen, 3);
}

struct PulseView {
    int renders = 0;
    float last = 0;
    AnyElement render(Window& window, Context<PulseView>& cx) {
        ++renders;
        auto block = skeleton_block(window, cx.app()).id("block").size(px(20));
        // Read before the block is returned, so the test sees the opacity this render used.
        last = block.style().opacity;
        return block;
    }
};

TEST(Skeleton, PulseRedrawsEveryFortyMillisecondsUnlessReduced) {
    for (bool reduced : {false, true}) {
        // Set before the window opens, so that the first render already follows it.
        set_reduce_motion(reduced);
        TestApp t;
        Entity<PulseView> view;
        (void)t.open_window({100, 100}, [&](Window&, App& app) {
            view = app.new_entity<PulseView>(PulseView{});
            return AnyView(view);
        });
        // Taken after opening, so renders done while opening don't count. 400 ms at one redraw per
        // 40 ms is 10, with one either way allowed.
        int before = view.read().renders;
        t.advance(std::chrono::milliseconds(400));
        if (reduced) {
            EXPECT_EQ(view.read().renders, before);
            EXPECT_EQ(view.read().last, 1.f);
        } else {
            EXPECT_GE(view.read().renders, before + 9);
            EXPECT_LE(view.read().renders, before + 11);
            EXPECT_GE(view.read().last, 0.5f);
            EXPECT_LE(view.read().last, 1.0f);
        }
    }
    set_reduce_motion(false);
}

}  // namespace
}  // namespace kelmo::ui
