// Tweens and springs in a headless window on the virtual clock: they ask for
// animation frames while they move, reach their targets, and then ask for
// none; reduce motion shows the targets at once.
#include "gui/animation.h"

#include <gtest/gtest.h>

#include <chrono>

#include "gui/gui.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

using std::chrono::milliseconds;

struct Moving {
    float target = 0;
    float tween = -1, spring = -1;
    int renders = 0;
    AnyElement render(Window& window, Context<Moving>&) {
        ++renders;
        tween = tween_value(window, "fade", 0, target, {milliseconds(140), 0.23f, 1, 0.32f, 1});
        spring = spring_to(window, ElementId("slide", 7), 0, target * 10, 420, 22.5f);
        return div().id("root").size(px(10));
    }
};

struct Fixture {
    TestApp t;
    Entity<Moving> view;
    TestWindow w;
    Fixture()
        : w(t.open_window({50, 50}, [this](Window&, App& app) {
              view = app.new_entity<Moving>(Moving{});
              return AnyView(view);
          })) {}
    void retarget(float v) {
        view.update([&](Moving& m, Context<Moving>& cx) {
            m.target = v;
            cx.notify();
        });
        t.run_until_parked();
    }
    const Moving& m() const { return view.read(); }
};

TEST(Animation, TweenAndSpringSettleThenStopAskingForFrames) {
    Fixture f;
    int renders = f.m().renders;
    f.t.advance(milliseconds(100));
    EXPECT_EQ(f.m().renders, renders);  // nothing moves: no frames

    f.retarget(1);
    EXPECT_EQ(f.m().tween, 0);
    // The spring was last stepped 100 ms ago; it moves at most 50 ms' worth.
    EXPECT_GT(f.m().spring, 0);
    EXPECT_LT(f.m().spring, 5);
    float last_tween = 0;
    int frames = 0;
    for (; frames < 200 && (f.m().tween != 1 || f.m().spring != 10); ++frames) {
        renders = f.m().renders;
        f.t.advance(milliseconds(16));
        EXPECT_EQ(f.m().renders, renders + 1);  // one animation frame per tick while moving
        EXPECT_GE(f.m().tween, last_tween);
        last_tween = f.m().tween;
    }
    EXPECT_EQ(f.m().tween, 1);
    EXPECT_EQ(f.m().spring, 10);  // snapped onto the target at rest
    EXPECT_GT(frames, 140 / 16);
    renders = f.m().renders;
    f.t.advance(milliseconds(500));
    EXPECT_EQ(f.m().renders, renders);
    EXPECT_FALSE(f.w.window().take_animation_pending());
}

TEST(Animation, ReduceMotionShowsTargetsWithoutFrames) {
    Fixture f;
    set_reduce_motion(true);
    f.retarget(1);
    EXPECT_EQ(f.m().tween, 1);
    EXPECT_EQ(f.m().spring, 10);
    int renders = f.m().renders;
    f.t.advance(milliseconds(100));
    EXPECT_EQ(f.m().renders, renders);
    set_reduce_motion(false);
}

}  // namespace
}  // namespace kelmo::gui
