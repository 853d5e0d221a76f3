#include "ui/motion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/gui.h"
#include "gui/test_app.h"
#include "ui/reduce_motion.h"

namespace kelmo::ui {
namespace {

using namespace gui;
using namespace std::chrono;

TEST(Motion, TweenSampling) {
    const TweenSpec linear{milliseconds(100), 0.3f, 0.3f, 0.7f, 0.7f};
    const TweenState s{milliseconds(1000), 10, 20};
    for (float p : {0.1f, 0.25f, 0.5f, 0.9f}) {
        auto [moving, v] = s.sample(linear, milliseconds(1000) + microseconds(static_cast<int>(p * 100000)));
        EXPECT_TRUE(moving);
        EXPECT_NEAR(v, 10 + 10 * p, 10 * 0.00002f) << p;
    }
    EXPECT_EQ(s.sample(linear, milliseconds(1000)), (std::pair{true, 10.f}));
    EXPECT_EQ(s.sample(linear, milliseconds(900)), (std::pair{true, 10.f}));  // clock behind the start
    EXPECT_EQ(s.sample(linear, milliseconds(1100)), (std::pair{false, 20.f}));
    EXPECT_EQ(s.sample(TweenSpec{}, milliseconds(1000)), (std::pair{false, 20.f}));  // zero duration
    // Ease-out: well past half way at half the time.
    auto [moving, v] = s.sample(ease_out_slide(milliseconds(100)), milliseconds(1050));
    EXPECT_TRUE(moving);
    EXPECT_GT(v, 17);
}

TEST(Motion, SpringStepping) {
    SpringState s{milliseconds(0), 0, 0, 100, 100};
    bool moving = false;
    // A second without frames advances only 0.05 s: same as one 50 ms step.
    SpringState late = s, prompt = s;
    step_spring(late, 100, 420, 22.5f, seconds(1), moving);
    step_spring(prompt, 100, 420, 22.5f, milliseconds(50), moving);
    EXPECT_FLOAT_EQ(late.value, prompt.value);
    EXPECT_TRUE(moving);
    EXPECT_GT(late.value, 0);
    // Settles, then rests exactly on the target.
    MotionTime now = seconds(1);
    for (int i = 0; i < 200 && moving; ++i) step_spring(late, 100, 420, 22.5f, now += milliseconds(16), moving);
    EXPECT_FALSE(moving);
    EXPECT_EQ(late.value, 100);
    EXPECT_EQ(late.velocity, 0);
    // Close enough on the first evaluation: at rest at once.
    SpringState near{milliseconds(0), 0.5f, 0, 0.5009f, 0.0009f};
    step_spring(near, 0.5009f, 420, 22.5f, milliseconds(0), moving);
    EXPECT_FALSE(moving);
    EXPECT_EQ(near.value, 0.5009f);
    // A new target grows the span to the new distance.
    SpringState retarget{milliseconds(0), 0, 0, 1, 8};
    step_spring(retarget, 10, 420, 22.5f, milliseconds(0), moving);
    EXPECT_FLOAT_EQ(retarget.span, 10);
    set_reduce_motion(true);
    SpringState reduced{milliseconds(0), 0, 5, 100, 100};
    EXPECT_EQ(step_spring(reduced, 100, 420, 22.5f, milliseconds(16), moving), 100);
    EXPECT_FALSE(moving);
    set_reduce_motion(false);
}

TEST(Motion, RowEntranceStagger) {
    auto opacity = [](std::uint64_t i, float x) { return row_entrance_animation(div(), i, x).style().opacity; };
    EXPECT_EQ(opacity(14, 0.3f), opacity(0, 0.3f));
    EXPECT_FLOAT_EQ(opacity(13, 0.286f), 0.25f);  // row 13 starts last
    EXPECT_GT(opacity(13, 0.4f), 0.25f);
    EXPECT_FLOAT_EQ(opacity(13, 0.995f), 1);
    EXPECT_FLOAT_EQ(opacity(0, 0), 0.25f);
    EXPECT_EQ(row_entrance_animation(div(), 0, 0).style().margin.top, Length(rem(0.375f)));
}

struct Animated {
    float target = 0;
    float initial = 0;
    std::uint64_t generation = 0;
    bool show_list = true;
    float tween = -1, entrance = -1, drag_spring = -1;
    int renders = 0;
    bool drag = false;
    float drag_pos = 0;
    AnyElement render(Window& window, Context<Animated>&) {
        ++renders;
        tween = tween_value(window, "x", initial, target, ease_out_quick(milliseconds(140)));
        if (show_list) entrance = entrance_progress(window, "list", generation, ease_out_slide(milliseconds(190)));
        if (drag)
            track_velocity(window, "tab", drag_pos);
        else
            drag_spring = spring_to(window, "tab", drag_pos, 0, 420, 22.5f);
        return div().id("root").size(px(10));
    }
};

struct Harness {
    TestApp t;
    Entity<Animated> view;
    TestWindow w;
    explicit Harness(Animated a)
        : w(t.open_window({50, 50}, [this, a](Window&, App& app) {
              view = app.new_entity<Animated>(Animated(a));
              return AnyView(view);
          })) {}
    void set(const std::function<void(Animated&)>& f) {
        view.update([&](Animated& v, Context<Animated>& cx) {
            f(v);
            cx.notify();
        });
        t.run_until_parked();
    }
};

TEST(Motion, TweenOnScreen) {
    Harness h(Animated{5, 5});
    EXPECT_EQ(h.view.read().tween, 5);
    int renders = h.view.read().renders;
    h.t.advance(milliseconds(100));
    EXPECT_EQ(h.view.read().renders, renders);  // at rest: no frames asked for
    h.set([](Animated& a) { a.target = 10; });
    EXPECT_EQ(h.view.read().tween, 5);  // a leg starts where the value is
    h.t.advance(milliseconds(70));
    float mid = h.view.read().tween;
    EXPECT_GT(mid, 5);
    EXPECT_LT(mid, 10);
    h.set([](Animated& a) { a.target = 0; });  // turns back without a jump
    EXPECT_NEAR(h.view.read().tween, mid, 1e-4);
    h.set([](Animated& a) { a.target = 0.00005f; });  // too small a change: the leg goes on
    h.t.advance(milliseconds(200));
    EXPECT_EQ(h.view.read().tween, 0);
}

TEST(Motion, ListEntrance) {
    Harness h(Animated{});
    EXPECT_EQ(h.view.read().entrance, 1);  // first build: shown at once
    h.set([](Animated& a) { a.generation = 1; });
    EXPECT_EQ(h.view.read().entrance, 0);
    h.t.advance(milliseconds(300));
    EXPECT_EQ(h.view.read().entrance, 1);
    // Gone for a frame: the seen flag goes with it, so it shows at once again.
    h.set([](Animated& a) { a.show_list = false; });
    h.set([](Animated& a) {
        a.show_list = true;
        a.generation = 2;
    });
    EXPECT_EQ(h.view.read().entrance, 1);
}

TEST(Motion, DragVelocityCarriesIntoTheSpring) {
    Harness h(Animated{0, 0, 0, true, -1, -1, -1, 0, true, 0});
    h.t.advance(milliseconds(10));
    h.set([](Animated& a) { a.drag_pos = 50; });
    h.t.advance(milliseconds(10));
    h.set([](Animated& a) { a.drag = false; });  // released: springs back toward 0
    // The tracked speed away from 0 carries it further out first.
    EXPECT_GT(h.view.read().drag_spring, 50);
    for (int frame = 0; frame < 150; ++frame) h.t.advance(milliseconds(16));
    EXPECT_EQ(h.view.read().drag_spring, 0);
}

TEST(Motion, ReduceMotionShowsTargets) {
    set_reduce_motion(true);
    Harness h(Animated{0, 0});
    h.set([](Animated& a) {
        a.target = 7;
        a.generation = 3;
    });
    EXPECT_EQ(h.view.read().tween, 7);
    EXPECT_EQ(h.view.read().entrance, 1);
    set_reduce_motion(false);
}

}  // namespace
}  // namespace kelmo::ui
