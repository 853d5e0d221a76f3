#pragma once
// Dashboard figures painted as paths on a canvas: a sparkline, a line chart
// with a grid and several series, an arc gauge with a centred label, and the
// shared painters (arc, dot, hover fill). Each element paints from the
// values captured when it was built; the paint_* functions do the drawing
// into a scene, for the elements and for other components.
#include <optional>
#include <string>
#include <vector>

#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/geometry.h"

namespace kelmo::gui {
class Scene;
class TextSystem;
}  // namespace kelmo::gui

namespace kelmo::ui {

struct ChartSeries {
    std::vector<float> values;  // oldest first
    gui::Hsla color;
    float fill = 0;  // strength of the area under the line; 0 for none
};

struct GaugeSpec {
    std::string label;
    gui::Hsla track, zone_1, zone_2, zone_3, value_color;
    float value = 0;  // 0..1, clamped by the caller
};

// Value-to-point mappings.
std::vector<gui::Point> sparkline_points(const std::vector<float>& values, gui::Bounds bounds);
std::vector<gui::Point> line_chart_points(const std::vector<float>& values, float max, gui::Bounds bounds);

gui::Canvas sparkline(std::vector<float> values, gui::Hsla color);
gui::Canvas line_chart(std::vector<ChartSeries> series, gui::Hsla grid, float max);
gui::Canvas gauge(GaugeSpec spec);
// Lights up under the pointer (last_pointer_position); radius in px at 16 px to the rem.
gui::Canvas hover_fill(gui::Hsla color, float radius);
// The hover fill laid over the whole of its (positioned) parent control.
gui::Canvas pointer_glow(gui::Hsla color, float radius);

void paint_sparkline(gui::Scene& scene, gui::Bounds bounds, const std::vector<float>& values, gui::Hsla color);
void paint_line_chart(gui::Scene& scene, gui::Bounds bounds, const std::vector<ChartSeries>& series, gui::Hsla grid,
                      float max);
void paint_gauge(gui::Scene& scene, gui::TextSystem& text, gui::Bounds bounds, const GaugeSpec& spec);
void paint_hover_fill(gui::Scene& scene, gui::Bounds bounds, gui::Hsla color, float radius, float rem_size,
                      std::optional<gui::Point> pointer);
// Angles in degrees, screen coordinates (y down).
void paint_arc(gui::Scene& scene, gui::Point center, float radius, float start_deg, float end_deg, float width,
               gui::Hsla color);
void paint_dot(gui::Scene& scene, gui::Point center, float radius, gui::Hsla color);

}  // namespace kelmo::ui
