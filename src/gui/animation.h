#pragma once
// Animated values kept per element across frames: an eased tween and a
// damped spring toward a target, and a drag tracker whose velocity a spring
// carries on. The state lives in the window's element state under the
// element id (within the current id scope), so it lasts exactly while the
// element is built every frame. While a value moves it asks the window for
// an animation frame; once settled it asks for none. With reduce motion on,
// every value shows its target at once. Call them while a view renders;
// time is the app's foreground clock (virtual in the harness).
//
//   float x = tween_value(window, "mode-pill-x", 0, target, {ms(190), 0.16f, 1, 0.3f, 1});
//   float w = spring_to(window, ElementId("tab-w", id), 0, 1, 420, 22.5f);
#include <chrono>
#include <utility>

#include "gui/element_id.h"

namespace kelmo::gui {

class Window;

using MotionTime = std::chrono::nanoseconds;

// The process-wide reduce-motion switch: nothing animates while it is on.
bool reduce_motion();
void set_reduce_motion(bool on);

struct TweenSpec {
    std::chrono::nanoseconds duration{};
    float x1 = 0, y1 = 0, x2 = 1, y2 = 1;  // inner control points of the cubic Bézier easing
};

struct TweenState {
    MotionTime start{};
    float from = 0, to = 0;
    // {still moving, value} at `now`.
    std::pair<bool, float> sample(const TweenSpec& spec, MotionTime now) const;
};

struct SpringState {
    MotionTime last{};
    float value = 0, velocity = 0, target = 0, span = 0;
};

// Advances a spring to `now` (unit mass, fixed sub-steps, at most 50 ms per
// call); `moving` tells whether it still moves.
float step_spring(SpringState& state, float target, float stiffness, float damping, MotionTime now, bool& moving);

// The tween's value now; a target change of more than 0.0001 starts a new
// leg from the current value. A new state starts at `initial`.
float tween_value(Window& window, const ElementId& id, float initial, float target, const TweenSpec& spec);
// The spring's position now.
float spring_to(Window& window, const ElementId& id, float initial, float target, float stiffness, float damping);
// Records a position set directly (a drag), so that a later spring_to with
// the same id starts there with the drag's velocity.
void track_velocity(Window& window, const ElementId& id, float position);
// Puts the spring at rest on `position`: a later spring_to starts there, still.
void snap_spring(Window& window, const ElementId& id, float position);

}  // namespace kelmo::gui
