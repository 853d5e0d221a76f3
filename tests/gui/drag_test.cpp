// In-window drag and drop through the harness: a press that moves past the
// threshold starts a typed drag with the grab offset, drag-move listeners
// see the pointer relative to their (scrolled) element, drag-over styles
// show while over, the release drops on the element under it, ends the drag
// and is no click.
#include "gui/drag.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "gui/gui.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

struct TabDrag {
    int tab = -1;
    float grab = 0;
};
struct OtherDrag {};

struct Record {
    std::vector<TabDrag> started, dropped;
    std::vector<float> moves;  // pointer x relative to the strip
    int clicks = 0, other_drops = 0;
};

const Hsla kOver = rgb(0xff0000);

struct Strip {
    std::shared_ptr<Record> rec;
    ScrollHandle scroll;
    AnyElement render(Window&, Context<Strip>&) {
        auto r = rec;
        Div strip = div().id("strip").flex_row().w(px(600)).h(px(40)).flex_shrink_0();
        strip.on_drag_move<TabDrag>([r](const DragMoveEvent<TabDrag>& e, Window&, App&) { r->moves.push_back(e.relative().x); })
            .on_drop<TabDrag>([r](const TabDrag& d, Window&, App&) { r->dropped.push_back(d); })
            .drag_over<TabDrag>([](Style& s) { s.background = kOver; });
        for (int i = 0; i < 3; ++i)
            strip.child(div()
                            .id(ElementId("tab", i))
                            .w(px(100))
                            .h(px(40))
                            .flex_shrink_0()
                            .on_drag<TabDrag>([r, i](Point grab, Window&, App&) {
                                r->started.push_back({i, grab.x});
                                return TabDrag{i, grab.x};
                            })
                            .on_click([r](const ClickEvent&, Window&, App&) { ++r->clicks; }));
        return div()
            .size_full()
            .flex_col()
            .child(div().id("scroller").w(px(200)).h(px(40)).overflow_x_scroll().track_scroll(scroll).child(std::move(strip)))
            .child(div()
                       .id("other-target")
                       .h(px(40))
                       .on_drop<OtherDrag>([r](const OtherDrag&, Window&, App&) { ++r->other_drops; })
                       .drag_over<OtherDrag>([](Style& s) { s.background = kOver; }));
    }
};

struct Fixture {
    TestApp t;
    std::shared_ptr<Record> rec = std::make_shared<Record>();
    ScrollHandle scroll;
    TestWindow w;
    Fixture()
        : w(t.open_window({300, 200}, [this](Window&, App& app) {
              return AnyView(app.new_entity<Strip>(Strip{rec, scroll}));
          })) {
        scroll.set_offset({50, 0});  // tab#1 now starts at x 50, the strip at -50
        w.draw();
    }
    bool dragging() { return w.window().drag_state().active(); }
    bool over(const char* id) {
        auto n = w.find(id);
        return n && n->background && std::get<Hsla>(*n->background) == kOver;
    }
};

TEST(Drag, PressMoveDropThroughTheHarness) {
    Fixture f;
    ASSERT_EQ(f.w.bounds("tab#1")->origin.x, 50);
    f.w.mouse_down({80, 20});
    f.w.move_mouse({81, 20}, MouseButton::Left);  // under the threshold
    EXPECT_FALSE(f.dragging());
    f.w.move_mouse({90, 20}, MouseButton::Left);
    ASSERT_TRUE(f.dragging());
    ASSERT_EQ(f.rec->started.size(), 1u);
    EXPECT_EQ(f.rec->started[0].tab, 1);
    EXPECT_EQ(f.rec->started[0].grab, 30);  // the press, from the tab's left edge
    EXPECT_EQ(f.w.window().drag_state().get<TabDrag>()->tab, 1);
    EXPECT_EQ(f.w.window().drag_state().get<OtherDrag>(), nullptr);
    f.w.move_mouse({120, 20}, MouseButton::Left);
    EXPECT_EQ(f.rec->moves.back(), 170);  // 120 from the strip scrolled to -50
    EXPECT_TRUE(f.over("strip"));
    EXPECT_FALSE(f.over("other-target"));  // takes another kind of drag

    // Moves anywhere reach the move listener; the style follows the pointer.
    f.w.move_mouse({120, 100}, MouseButton::Left);
    EXPECT_EQ(f.rec->moves.back(), 170);
    EXPECT_FALSE(f.over("strip"));
    f.w.move_mouse({150, 30}, MouseButton::Left);
    f.w.mouse_up({150, 30});
    ASSERT_EQ(f.rec->dropped.size(), 1u);
    EXPECT_EQ(f.rec->dropped[0].tab, 1);
    EXPECT_EQ(f.rec->clicks, 0);  // the press became a drag
    EXPECT_FALSE(f.dragging());
    EXPECT_FALSE(f.over("strip"));
    std::size_t moves = f.rec->moves.size();
    f.w.move_mouse({160, 30});
    EXPECT_EQ(f.rec->moves.size(), moves);

    // A press without travel is still a click.
    f.w.click_at({30, 20});  // tab#0
    EXPECT_EQ(f.rec->clicks, 1);
    EXPECT_FALSE(f.dragging());
}

TEST(Drag, ReleaseElsewhereEndsWithoutADrop) {
    Fixture f;
    f.w.drag({80, 20}, {100, 60});  // released over the target of another type
    ASSERT_EQ(f.rec->started.size(), 1u);
    EXPECT_TRUE(f.rec->dropped.empty());
    EXPECT_EQ(f.rec->other_drops, 0);
    EXPECT_FALSE(f.dragging());
    // A right press does not drag.
    f.w.mouse_down({80, 20}, MouseButton::Right);
    f.w.move_mouse({120, 20}, MouseButton::Right);
    f.w.mouse_up({120, 20}, MouseButton::Right);
    EXPECT_FALSE(f.dragging());
    EXPECT_EQ(f.rec->started.size(), 1u);
}

}  // namespace
}  // namespace kelmo::gui
