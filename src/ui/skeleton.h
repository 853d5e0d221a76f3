#pragma once
// Grey pulsing placeholders shown while a view waits for its first data.
// Sizes are pixels at 16 px to the rem.
#include <cstdint>
#include <functional>
#include <vector>

#include "gui/color.h"
#include "gui/div.h"

namespace kelmo::gui {
class App;
class Window;
}  // namespace kelmo::gui

namespace kelmo::ui {

struct KelmoTheme;

// One card row of skeleton_card.
struct SkeletonRowShape {
    float mark_size = 16;
    std::uint8_t mark_shape = 0;  // 0 square with 0.25 rem corners, 1 round dot, 2 none
    std::vector<float> pill_widths;
    float row_height = 40;
    bool two_lines = false;
};

// The theme's text colour at alpha × 0.09 (dark) or × 0.075 (light).
gui::Hsla skeleton_color(const KelmoTheme& theme);
// Opacity `seconds` after the first pulse: 0.75 + 0.25 sin(2π (t mod 1.5)/1.5).
float skeleton_pulse_at(float seconds);
// The current opacity; asks the view being rendered to redraw in 40 ms
// (always 1, and no redraw, with reduce motion on).
float skeleton_pulse(gui::Window& window, gui::App& app);
gui::Div skeleton_block(gui::Window& window, gui::App& app);

gui::Div skeleton_line(float width, float height, gui::Hsla color);
gui::Div skeleton_line_relative(float fraction, float height, gui::Hsla color);
gui::Div skeleton_dot(float size, gui::Hsla color);
gui::Div skeleton_card(std::size_t rows, const SkeletonRowShape& shape, gui::Hsla color);
gui::Div skeleton_panel(std::size_t lines, bool gutter, gui::Hsla color);
// The resource table's loading frame: 14 rows from `row(index, colour)`.
gui::Div skeleton_table(gui::App& app, gui::Window& window,
                        const std::function<gui::AnyElement(std::size_t, gui::Hsla)>& row);

}  // namespace kelmo::ui
