/*
 * Computes chart geometry in window coordinates and adds it to the scene as paths, text and quads.
 * The paint functions draw at once into given bounds; the factories at the end wrap them in a
 * Canvas whose paint callback owns its data, so the caller's values need not outlive the call.
 * Their other callback is empty, as nothing has to be prepared before painting. Bounds or series
 * too small to draw are skipped silently.
 */
#include "ui/charts.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gui/app.h"
#include "gui/scene.h"
#include "gui/text_system.h"
#include "gui/window.h"
#include "ui/pointer_position.h"
#include "ui/theme.h"

namespace kelmo::ui {

using namespace gui;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Needs n of at least 2, or it divides by zero; both callers return early for shorter series. Five
// values across 100 px from x = 10 land at 10, 35, 60, 85 and 110.
float x_at(Bounds b, std::size_t i, std::size_t n) {
    return b.origin.x + b.size.width * static_cast<float>(i) / static_cast<float>(n - 1);
}

// The points must not be empty. The outline drops to bottom at both ends, so the area closes along
// the baseline and not straight from last point to first.
void fill_area(Scene& scene, const std::vector<Point>& points, float bottom, Hsla color, float top_alpha,
               float bottom_alpha) {
    Path path;
    path.move_to({points.front().x, bottom});
    for (const auto& p : points) path.line_to(p);
    path.line_to({points.back().x, bottom});
    path.close();
    LinearGradient gradient{180, {{0, alpha_times(color, top_alpha)}, {1, alpha_times(color, bottom_alpha)}}};
    scene.add_path(PathPrimitive{std::move(path), Fill(gradient), std::nullopt});
}

void stroke_line(Scene& scene, const std::vector<Point>& points, float width, Hsla color) {
    Path path;
    path.move_to(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) path.line_to(points[i]);
    Stroke stroke;
    stroke.width = width;
    stroke.paint = color;
    stroke.miter_limit = 4;
    scene.add_path(PathPrimitive{std::move(path), std::nullopt, stroke});
}

void line(Scene& scene, Point a, Point b, Hsla color) { stroke_line(scene, {a, b}, 1, color); }

}  // namespace

std::vector<Point> sparkline_points(const std::vector<float>& values, Bounds b) {
    std::vector<Point> points;
    if (values.size() < 2) return points;
    float lo = INFINITY, hi = -INFINITY;
    for (float v : values)
        if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    // A range of at least 1 keeps tiny changes from filling the height: values from 10 to 10.5
    // only reach level 0.5.
    float range = std::max(hi - lo, 1.f);
    float h = b.size.height;
    // Leaves about a third of the height free above the peak. A height of 50 gives 50 - 17 - 2 =
    // 31 px for the curve.
    float usable = std::max(h - 0.34f * h - 2, 4.f);
    float bottom = b.origin.y + h;
    bool flat = !(std::abs(hi - lo) >= 0.001f);  // also when every value is NaN
    points.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // With values 20, 30 and 40 the levels are 0.08, 0.5 and 1; the lower limit lifts the
        // minimum off the bottom edge. A flat series runs at 0.45.
        float level = flat ? 0.45f : std::clamp((values[i] - lo) / range, 0.08f, 1.f);
        // std::clamp passes NaN through, so it is caught afterwards and drawn at the lowest level.
        if (std::isnan(level)) level = 0.08f;
        points.push_back({x_at(b, i, values.size()), bottom - level * usable});
    }
    return points;
}

std::vector<Point> line_chart_points(const std::vector<float>& values, float max, Bounds b) {
    std::vector<Point> points;
    if (values.size() < 2) return points;
    // The margins of 6 above and 4 below are repeated in paint_line_chart for the grid; change
    // them together or curves and grid drift apart.
    float top = b.origin.y + 6;
    float plot = std::max(b.size.height - 6 - 4, 4.f);
    float bottom = top + plot;
    points.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // With max 200 and a plot of 100 px, a value of 50 lies 25 px above the bottom. Values
        // beyond max stay on the top line.
        float f = std::clamp(values[i] / max, 0.f, 1.f);
        // Covers a NaN sample and also 0 / 0 when max is zero.
        if (std::isnan(f)) f = 0;
        points.push_back({x_at(b, i, values.size()), bottom - f * plot});
    }
    return points;
}

void paint_sparkline(Scene& scene, Bounds b, const std::vector<float>& values, Hsla color) {
    if (b.size.width <= 4 || b.size.height <= 4 || values.size() < 2) return;
    auto points = sparkline_points(values, b);
    fill_area(scene, points, b.bottom(), color, 0.28f, 0.02f);
    stroke_line(scene, points, 1.5f, color);
}

void paint_line_chart(Scene& scene, Bounds b, const std::vector<ChartSeries>& series, Hsla grid, float max) {
    if (b.size.width <= 4 || b.size.height <= 4) return;
    float top = b.origin.y + 6;
    float plot = std::max(b.size.height - 6 - 4, 4.f);
    float bottom = top + plot;
    // Five horizontal lines, including both edges of the plot; the vertical ones below are the
    // four inner fifths only.
    for (int i = 0; i <= 4; ++i) {
        float y = top + static_cast<float>(i) * 0.25f * plot;
        line(scene, {b.origin.x, y}, {b.right(), y}, alpha_times(grid, 0.55f));
    }
    for (int j = 1; j <= 4; ++j) {
        float x = b.origin.x + b.size.width * static_cast<float>(j) / 5;
        line(scene, {x, top}, {x, bottom}, alpha_times(grid, 0.3f));
    }
    for (const auto& s : series) {
        // Also guarantees that points.back() exists for the end marker.
        if (s.values.size() < 2) continue;
        auto points = line_chart_points(s.values, max, b);
        if (s.fill > 0.001f) fill_area(scene, points, bottom, s.color, s.fill, 0.01f);
        stroke_line(scene, points, 1.75f, s.color);
        // A faint larger dot goes under the solid one as a halo around the latest value.
        paint_dot(scene, points.back(), 4.5f, alpha_times(s.color, 0.28f));
        paint_dot(scene, points.back(), 2.4f, s.color);
    }
}

void paint_arc(Scene& scene, Point c, float radius, float start_deg, float end_deg, float width, Hsla color) {
    float d = end_deg - start_deg;
    // Segments span at most 5 degrees: a sweep of 240 gets 48. Sweeps up to 20 degrees get 4,
    // which also keeps n from being zero in the division below.
    int n = static_cast<int>(std::ceil(std::abs(d) / 5));
    if (n < 5) n = 4;
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        // As y grows downwards, increasing angles run clockwise on screen and 270 degrees is the
        // top.
        float a = (start_deg + d * static_cast<float>(i) / static_cast<float>(n)) * kPi / 180;
        points.push_back({c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
    }
    stroke_line(scene, points, width, color);
}

void paint_dot(Scene& scene, Point c, float radius, Hsla color) {
    Path path;
    // Twelve corners pass for a circle at the few pixels used for chart markers.
    for (int i = 0; i < 12; ++i) {
        float a = 2 * kPi * static_cast<float>(i) / 12;
        Point p{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
        if (i == 0)
            path.move_to(p);
        else
            path.line_to(p);
    }
    path.close();
    scene.add_path(PathPrimitive{std::move(path), Fill(color), std::nullopt});
}

void paint_gauge(Scene& scene, TextSystem& text, Bounds b, const GaugeSpec& g) {
    float w = b.size.width, h = b.size.height;
    if (w <= 16 || h <= 16) return;
    // The smaller limit wins, so the radius follows whichever side is tighter: 69 by 83 px gives
    // min(30, 50) = 30.
    float r = std::min(w / 2.3f, h / 1.66f);
    if (r < 8) return;
    float s = std::clamp(0.2f * r, 3.f, 16.f);
    float half = s / 2;
    float gap = std::clamp(0.08f * r, 2.f, 5.f);
    float outer = r + half + gap;
    // The gauge reaches outer above the centre but only half of r plus half a stroke below it,
    // because the arc ends at 150 and 390 degrees, where the sine is 0.5. The height left over is
    // split evenly above and below.
    Point c{b.origin.x + w / 2, b.origin.y + outer + (h - (0.5f * r + outer + half)) / 2};
    paint_arc(scene, c, r, 150, 390, s, g.track);
    // The zones divide the same 240-degree sweep at 70% (150 + 168 = 318) and 88% (150 + 211.2 =
    // 361.2), so these angles must follow any change to the track.
    paint_arc(scene, c, outer, 150, 318, 1.75f, alpha_times(g.zone_1, 0.75f));
    paint_arc(scene, c, outer, 318, 361.2f, 1.75f, alpha_times(g.zone_2, 0.85f));
    paint_arc(scene, c, outer, 361.2f, 390, 1.75f, alpha_times(g.zone_3, 0.9f));
    // A value of 0.5 ends at 270 degrees. Small values above the threshold still get 4 degrees:
    // 0.01 would otherwise sweep only 2.4.
    if (g.value > 0.004f) paint_arc(scene, c, r, 150, 150 + std::max(240 * g.value, 4.f), s, g.value_color);
    if (g.label.empty()) return;
    auto layout = [&](float f) {
        TextRun run{g.label.size(), Font{"Suisse Intl", 500, false}, g.value_color};
        TextLayoutParams params;
        params.font_px = f;
        params.line_height_px = 1.2f * f;
        params.white_space = WhiteSpace::NoWrap;
        return text.layout(g.label, std::span(&run, 1), params);
    };
    float f = std::max(0.5f * r, 6.f);
    auto shaped = layout(f);
    // The label may take 80% of the clear width inside the track.
    float inner = 0.8f * 2 * (r - half);
    if (shaped->size().width > inner) {
        // Width scales roughly with font size, so one correction is enough: 54 px of text at size
        // 15 with 43.2 px available gives size 12. The floor of 6 px wins over fitting.
        f = std::max(f * inner / shaped->size().width, 6.f);
        shaped = layout(f);
    }
    // Half of the 1.2 line height is 0.6 f, which centres the line on the gauge's centre.
    scene.add_text(shaped, {c.x - shaped->size().width / 2, c.y - 0.6f * f});
}

void paint_hover_fill(Scene& scene, Bounds b, Hsla color, float radius, float rem_size, std::optional<Point> p) {
    if (!p) return;
    // Right and bottom edges are excluded, so two elements sharing an edge never light up
    // together.
    if (p->x < b.origin.x || p->x >= b.right() || p->y < b.origin.y || p->y >= b.bottom()) return;
    // The radius is given for 16 px per rem and scales with it: 8 becomes 10 at 20 px.
    float r = radius / 16 * rem_size;
    scene.add_quad(make_quad(b, Fill(color), Corners<float>{r, r, r, r}));
}

Canvas sparkline(std::vector<float> values, Hsla color) {
    return Canvas([](Bounds, Window&, App&) {},
                  [values = std::move(values), color](Bounds b, Window& w, App&) {
                      paint_sparkline(w.scene(), b, values, color);
                  });
}

Canvas line_chart(std::vector<ChartSeries> series, Hsla grid, float max) {
    return Canvas([](Bounds, Window&, App&) {},
                  [series = std::move(series), grid, max](Bounds b, Window& w, App&) {
                      paint_line_chart(w.scene(), b, series, grid, max);
                  });
}

Canvas gauge(GaugeSpec spec) {
    return Canvas([](Bounds, Window&, App&) {},
                  [spec = std::move(spec)](Bounds b, Window& w, App& app) {
                      paint_gauge(w.scene(), app.text_system(), b, spec);
                  });
}

Canvas hover_fill(Hsla color, float radius) {
    return Canvas([](Bounds, Window&, App&) {},
                  [color, radius](Bounds b, Window& w, App&) {
                      // The pointer and rem size are read at paint time, so the fill changes only
                      // when the canvas is painted again.
                      paint_hover_fill(w.scene(), b, color, radius, w.rem_size(), last_pointer_position());
                  });
}

Canvas pointer_glow(Hsla color, float radius) {
    // Absolute placement at full size covers the containing element without taking space in its
    // layout.
    return hover_fill(color, radius).absolute().top(px(0)).left(px(0)).size_full();
}

}  // namespace kelmo::ui
