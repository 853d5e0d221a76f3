#pragma once
// The toolkit's motion: the framework's tweens, springs and drag velocity
// (gui/animation.h) under their toolkit names, the easing presets the views
// use, and staggered list entrances.
#include <chrono>
#include <cstdint>
#include <utility>

#include "gui/animation.h"
#include "gui/div.h"
#include "gui/element_id.h"

namespace kelmo::gui {
class Window;
}

namespace kelmo::ui {

using gui::MotionTime;
using gui::SpringState;
using gui::step_spring;
using gui::track_velocity;
using gui::tween_value;
using gui::spring_to;
using gui::TweenSpec;
using gui::TweenState;

// The presets the views use.
constexpr TweenSpec ease_out_quick(std::chrono::milliseconds d) { return {d, 0.23f, 1, 0.32f, 1}; }
constexpr TweenSpec ease_out_slide(std::chrono::milliseconds d) { return {d, 0.16f, 1, 0.3f, 1}; }

// 0..1: the entrance of a list; the first build shows at once, a new
// generation enters again.
float entrance_progress(gui::Window& window, const gui::ElementId& name, std::uint64_t generation,
                        const TweenSpec& spec);
// Staggered fade and rise of row `index` at entrance progress `progress`.
gui::Div row_entrance_animation(gui::Div row, std::uint64_t index, float progress);

}  // namespace kelmo::ui
