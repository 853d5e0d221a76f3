/*
 * Computes eased and spring-driven values from state the window keeps under a scoped element id.
 * Each call reads the app's clock, creates the state on first use, advances or samples it, and
 * requests another frame only while the value still moves. Dragging and snapping write the same
 * SpringState that spring_to reads, which is how a release carries on from the drag.
 */
#include "gui/animation.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "gui/app.h"
#include "gui/window.h"

namespace kelmo::gui {

namespace {

// Relaxed order is enough because the flag guards no other data.
std::atomic<bool> g_reduce_motion{false};

float seconds(MotionTime d) { return d.count() <= 0 ? 0.f : std::chrono::duration<float>(d).count(); }

// One coordinate of a cubic Bézier curve from 0 to 1 with inner control values a and b. With a =
// 0, b = 1 and s = 0.5 it gives 0.375 + 0.125 = 0.5.
float bezier(float s, float a, float b) {
    float u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}

GlobalElementId scoped(Window& window, const ElementId& id) {
    GlobalElementId key = window.current_global_id();
    key.path.push_back(id);
    return key;
}

}  // namespace

bool reduce_motion() { return g_reduce_motion.load(std::memory_order_relaxed); }
void set_reduce_motion(bool on) { g_reduce_motion.store(on, std::memory_order_relaxed); }

std::pair<bool, float> TweenState::sample(const TweenSpec& spec, MotionTime now) const {
    // The zero duration must be caught before the division below; reduce motion relies on this to
    // land on the target at once.
    if (std::abs(from - to) < 0.0001f || spec.duration.count() == 0) return {false, to};
    float p = seconds(now - start) / seconds(spec.duration);
    if (p >= 1) return {false, to};
    if (p <= 0) return {true, from};
    // The curve parameter whose x is the progress, by bisection.
    float s = p, lo = 0, hi = 1;
    // Halving finds the right s only if x rises with s, which holds for x1 and x2 within 0 to 1.
    for (int i = 0; i < 20; ++i) {
        float x = bezier(s, spec.x1, spec.x2);
        if (std::abs(x - p) < 0.00001f) break;
        if (x < p)
            lo = s;
        else
            hi = s;
        s = (lo + hi) / 2;
    }
    return {true, from + (to - from) * bezier(s, spec.y1, spec.y2)};
}

float tween_value(Window& window, const ElementId& id, float initial, float target, const TweenSpec& given) {
    MotionTime now = window.app().now();
    TweenSpec spec = given;
    if (reduce_motion()) spec.duration = {};
    GlobalElementId key = scoped(window, id);
    bool fresh = !window.has_element_state<TweenState>(key);
    TweenState& state = window.element_state<TweenState>(key);
    if (fresh) {
        state = {now, initial, target};
    } else if (std::abs(state.to - target) > 0.0001f) {
        // The old leg is sampled before it is overwritten, so the value doesn't jump. A linear
        // tween from 0 to 100 sent back to 0 halfway starts again from 50 with the full duration
        // ahead.
        state = {now, state.sample(spec, now).second, target};
    }
    auto [moving, value] = state.sample(spec, now);
    if (moving) window.request_animation_frame();
    return value;
}

float step_spring(SpringState& s, float target, float stiffness, float damping, MotionTime now, bool& moving) {
    if (std::abs(s.target - target) > 0.0001f) {
        s.target = target;
        float diff = std::abs(target - s.value);
        // Keeps a quarter of the old span, so a small correction during a long move doesn't
        // tighten the resting threshold at once: span 100 with a new distance of 10 becomes 25.
        s.span = std::isnan(s.span) ? diff : std::max(0.25f * s.span, diff);
    }
    if (reduce_motion()) {
        s.value = s.target;
        s.velocity = 0;
        moving = false;
        return s.value;
    }
    float remaining = std::min(seconds(now - s.last), 0.05f);
    constexpr float kStep = 1.f / 480;
    while (remaining > 0) {
        float h = std::min(remaining, kStep);
        // Velocity is updated first and then moves the value; this order keeps the oscillation
        // from gaining energy as a plain Euler step would.
        s.velocity += (-stiffness * (s.value - s.target) - damping * s.velocity) * h;
        s.value += s.velocity * h;
        remaining -= h;
    }
    // Rest is judged relative to the travel: a span of 400 settles within 0.4 of the target at a
    // speed below 4.
    float threshold = 0.001f * std::max(s.span, 1.f);
    moving = !(std::abs(s.value - s.target) < threshold && std::abs(s.velocity) < 10 * threshold);
    if (!moving) s.value = s.target, s.velocity = 0;
    s.last = now;
    return s.value;
}

float spring_to(Window& window, const ElementId& id, float initial, float target, float stiffness, float damping) {
    MotionTime now = window.app().now();
    GlobalElementId key = scoped(window, id);
    bool fresh = !window.has_element_state<SpringState>(key);
    SpringState& state = window.element_state<SpringState>(key);
    if (fresh) state = {now, initial, 0, target, std::abs(target - initial)};
    bool moving = false;
    float value = step_spring(state, target, stiffness, damping, now, moving);
    if (moving) window.request_animation_frame();
    return value;
}

void track_velocity(Window& window, const ElementId& id, float position) {
    MotionTime now = window.app().now();
    GlobalElementId key = scoped(window, id);
    bool fresh = !window.has_element_state<SpringState>(key);
    SpringState& s = window.element_state<SpringState>(key);
    if (fresh) {
        s = {now, position, 0, position, 1};
        return;
    }
    float dt = seconds(now - s.last);
    // A move of 10 in 20 ms from rest gives 0.6 * 500 = 300 per second. Repeated calls at one
    // instant, or gaps of 100 ms and more, add no new speed, and the old speed fades to 40
    // percent.
    float fresh_speed = (dt > 0 && dt < 0.1f) ? 0.6f * (position - s.value) / dt : 0.f;
    s = {now, position, 0.4f * s.velocity + fresh_speed, position, s.span};
}

void snap_spring(Window& window, const ElementId& id, float position) {
    // With a span of 0, the next target change takes its whole distance as the span.
    window.element_state<SpringState>(scoped(window, id)) = {window.app().now(), position, 0, position, 0};
}

}  // namespace kelmo::gui
