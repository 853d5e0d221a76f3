// scroll_area: the thumb's geometry, its drag, and the area in a headless
// window (no thumb before the first layout, dragging scrolls the container,
// one position per id).
#include "ui/scroll_area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render_fn.h"
#include "ui/theme.h"

namespace kelmo::ui {
namespace {

using namespace gui;
using testing::open_fn;
using testing::solid;

TEST(ScrollbarThumb, Geometry) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float v, m, offset;
        bool show;
        float track, length, top;
    } cases[] = {
        {100, 300, 0, true, 92, 24, 4},       // short thumb stays 24 px
        {100, 300, 150, true, 92, 24, 38},    // half way: 4 + 68 * 0.5
        {100, 300, 300, true, 92, 24, 72},    // the end: bottom at v - 4
        {100, 300, 900, true, 92, 24, 72},    // beyond the end: clamped
        {500, 50, 0, true, 492, 447.2727f, 4},
        {30, 100, 50, true, 22, 22, 4},       // track under 24 px: the thumb fills it
        {100, 0.5f, 0, false, 0, 0, 0},       // half a pixel to scroll: no thumb
        {100, 0, 0, false, 0, 0, 0},
        {0, 300, 0, false, 0, 0, 0},          // not laid out yet
        {nan, 300, 0, false, 0, 0, 0},
        {100, nan, 0, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto t = scrollbar_thumb(c.v, c.m, c.offset);
        SCOPED_TRACE(::testing::Message() << "v=" << c.v << " m=" << c.m << " offset=" << c.offset);
        EXPECT_EQ(t.show, c.show);
        EXPECT_NEAR(t.track, c.track, 1e-3);
        EXPECT_NEAR(t.length, c.length, 1e-3);
        EXPECT_NEAR(t.top, c.top, 1e-3);
    }
}

TEST(ScrollbarThumb, DragScalesTheFreeTrackToTheMaxOffset) {
    auto t = scrollbar_thumb(100, 300, 0);  // free track 68 px
    EXPECT_FLOAT_EQ(thumb_drag_offset(t, 300, 0, 68), 300);
    EXPECT_FLOAT_EQ(thumb_drag_offset(t, 300, 0, 34), 150);
    EXPECT_FLOAT_EQ(thumb_drag_offset(t, 300, 0, 500), 300);
    EXPECT_FLOAT_EQ(thumb_drag_offset(t, 300, 100, -500), 0);
    // Thumb as long as the track: one pixel of travel scrolls m.
    auto full = scrollbar_thumb(30, 100, 0);
    EXPECT_FLOAT_EQ(thumb_drag_offset(full, 100, 0, 0.25f), 25);
}

struct Area {
    std::string id;
    int rows = 20;
    AnyElement build(const KelmoTheme& theme) const {
        std::vector<AnyElement> items;
        for (int i = 0; i < rows; ++i) items.emplace_back(div().id(ElementId("item", i)).h(px(20)).child("row"));
        return div().w(px(200)).flex_col().child(scroll_area(id, 100, std::move(items), theme));
    }
};

TEST(ScrollArea, ThumbAppearsAfterLayoutAndDragsTheContent) {
    TestApp t;
    const KelmoTheme theme = build_palette(true);
    Area area{"test-scroll-drag"};
    auto w = open_fn(t, {300, 300}, [&](Window&, App&) { return area.build(theme); });
    // The first frame had no layout to read: no thumb yet.
    EXPECT_FALSE(w.find("test-scroll-drag-thumb"));
    w.draw();
    ScrollHandle handle = scroll_handle_for("test-scroll-drag");
    // 20 rows of 20 px with 1 px gaps: 419 px of content in 100 px.
    EXPECT_FLOAT_EQ(handle.max_offset().y, 319);
    auto thumb = w.find("test-scroll-drag-thumb");
    ASSERT_TRUE(thumb) << w.dump();
    EXPECT_EQ(thumb->bounds, (Bounds{{200.5f, 4}, {4, 24}}));
    EXPECT_FLOAT_EQ(solid(thumb->background).a, theme.text.a * 0.28f);

    // Right and middle presses start nothing.
    w.mouse_down(thumb->bounds.center(), MouseButton::Right);
    w.mouse_up(thumb->bounds.center(), MouseButton::Right);
    EXPECT_FALSE(scrollbar_drag());

    Point grab = thumb->bounds.center();
    w.mouse_down(grab);
    ASSERT_TRUE(scrollbar_drag());
    EXPECT_EQ(scrollbar_drag()->id, "test-scroll-drag");
    EXPECT_FLOAT_EQ(solid(w.find("test-scroll-drag-thumb")->background).a, theme.text.a * 0.45f);
    w.move_mouse({100, grab.y + 34}, MouseButton::Left);  // half the free track
    EXPECT_FLOAT_EQ(handle.offset().y, 319.f / 2);
    w.move_mouse({100, grab.y + 68}, MouseButton::Left);
    EXPECT_FLOAT_EQ(handle.offset().y, 319);
    EXPECT_FLOAT_EQ(w.find("test-scroll-drag-thumb")->bounds.origin.y, 72);  // bottom at v - 4
    EXPECT_FLOAT_EQ(w.bounds("item#19")->origin.y, 100 - 20);
    w.move_mouse({100, 99}, MouseButton::Left);  // further: stays at the end
    EXPECT_FLOAT_EQ(handle.offset().y, 319);
    w.mouse_up({100, 50});
    EXPECT_FALSE(scrollbar_drag());
    w.move_mouse({100, 0});  // no drag: moves change nothing
    EXPECT_FLOAT_EQ(handle.offset().y, 319);
}

TEST(ScrollArea, MoveWithoutTheButtonEndsTheDrag) {
    TestApp t;
    const KelmoTheme theme = build_palette(false);
    Area area{"test-scroll-release-outside"};
    auto w = open_fn(t, {300, 300}, [&](Window&, App&) { return area.build(theme); });
    w.draw();
    auto thumb = w.find("test-scroll-release-outside-thumb");
    ASSERT_TRUE(thumb);
    EXPECT_FLOAT_EQ(solid(thumb->background).a, theme.text.a * 0.22f);
    w.mouse_down(thumb->bounds.center());
    w.mouse_up({250, 250});  // released outside the area: not seen
    ASSERT_TRUE(scrollbar_drag());
    w.move_mouse({100, 50});
    EXPECT_FALSE(scrollbar_drag());
}

TEST(ScrollArea, FittingContentHasNoThumbAndOneIdOnePosition) {
    TestApp t;
    const KelmoTheme theme = build_palette(true);
    Area small{"test-scroll-small", 3};
    auto w = open_fn(t, {300, 300}, [&](Window&, App&) { return small.build(theme); });
    w.draw();
    EXPECT_FALSE(w.find("test-scroll-small-thumb"));
    EXPECT_EQ(w.bounds("test-scroll-small")->size.height, 62);

    scroll_handle_for("test-scroll-shared").set_offset({0, 40});
    Area shared{"test-scroll-shared"};
    auto w2 = open_fn(t, {300, 300}, [&](Window&, App&) { return shared.build(theme); });
    EXPECT_FLOAT_EQ(scroll_handle_for("test-scroll-shared").offset().y, 40);
    EXPECT_FLOAT_EQ(w2.bounds("item#2")->origin.y, 2 * 21 - 40);
}

}  // namespace
}  // namespace kelmo::ui
