#pragma once
// Animated values kept per element between frames: an eased tween, a damped
// spring, a drag velocity tracker for springs to carry on, and staggered
// list entrances. They return plain numbers; while something moves they ask
// for the next animation frame. With reduce motion on, every value shows its
// target at once. Call them while a view of the window renders; time is the
// app's foreground clock.
#include <chrono>
#include <cstdint>
#include <utility>

#include "gui/div.h"
#include "gui/element_id.h"

namespace kelmo::gui {
class Window;
}

namespace kelmo::ui {

using MotionTime = std::chrono::nanoseconds;

struct TweenSpec {
    std::chrono::nanoseconds duration{};
    float x1 = 0, y1 = 0, x2 = 1, y2 = 1;  // inner control points of the easing curve
};

// The presets the views use.
constexpr TweenSpec ease_out_quick(std::chrono::milliseconds d) { return {d, 0.23f, 1, 0.32f, 1}; }
constexpr TweenSpec ease_out_slide(std::chrono::milliseconds d) { return {d, 0.16f, 1, 0.3f, 1}; }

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

// The eased value now of the tween under `id` (within the current id scope).
float tween_value(gui::Window& window, const gui::ElementId& id, float initial, float target, const TweenSpec& spec);
// The spring's position now; stiffness and damping for a unit mass.
float spring_to(gui::Window& window, const gui::ElementId& id, float initial, float target, float stiffness,
                float damping);
// Records a position set directly (a drag), so a later spring_to with the
// same id starts with the drag's velocity.
void track_velocity(gui::Window& window, const gui::ElementId& id, float position);
// 0..1: the entrance of a list; the first build shows at once, a new
// generation enters again.
float entrance_progress(gui::Window& window, const gui::ElementId& name, std::uint64_t generation,
                        const TweenSpec& spec);
// Staggered fade and rise of row `index` at entrance progress `progress`.
gui::Div row_entrance_animation(gui::Div row, std::uint64_t index, float progress);

// The stepping of one evaluation, for a state already looked up.
float step_spring(SpringState& state, float target, float stiffness, float damping, MotionTime now, bool& moving);

}  // namespace kelmo::ui
