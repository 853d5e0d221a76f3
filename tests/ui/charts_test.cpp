/*
 * Calls the chart functions directly, without a window, and checks the numbers they produce. Point
 * functions are compared with coordinates worked out by hand for one fixed box; paint functions
 * draw into a fresh Scene, whose primitives are then read back in paint order. Many checks pick a
 * path by its index, so adding, dropping or reordering a painted path shifts the ones after it.
 */
#include "ui/charts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "gui/scene.h"
#include "gui/test_app.h"
#include "gui/text_system.h"

namespace kelmo::ui {
namespace {

using namespace gui;

// Copies the path primitives out in paint order and skips other kinds, so an index counts paths
// only, not text or quads in between.
std::vector<PathPrimitive> paths(const Scene& scene) {
    std::vector<PathPrimitive> out;
    for (const auto& item : scene.items())
        if (auto* p = std::get_if<PathPrimitive>(&item)) out.push_back(*p);
    return out;
}

// Counts only Move and Line commands, so an open line of n segments gives n + 1; commands of other
// kinds add nothing.
std::size_t points_in(const Path& path) {
    std::size_t n = 0;
    for (const auto& c : path.commands())
        if (c.kind == Path::Command::Kind::Move || c.kind == Path::Command::Kind::Line) ++n;
    return n;
}

// Spans x 10 to 110 and y 20 to 70. The origin is not zero, so a function that forgets to add it
// fails.
const Bounds kBox{{10, 20}, {100, 50}};

TEST(Charts, SparklineLevels) {
    // usable height = 50 - 17 - 2 = 31, bottom = 70.
    const float usable = 31, bottom = 70;
    // Equal values have no range to scale by and sit at 0.45 of the usable height: y = 70 - 13.95
    // = 56.05. The middle of three points is at x = 10 + 100 / 2 = 60.
    auto flat = sparkline_points({3, 3, 3}, kBox);
    ASSERT_EQ(flat.size(), 3u);
    for (auto& p : flat) EXPECT_FLOAT_EQ(p.y, bottom - 0.45f * usable);
    EXPECT_FLOAT_EQ(flat[1].x, 60);
    // The lowest value sits at 0.08 of the height, y = 67.52. With a spread of only 0.5 the
    // highest reaches half the height, y = 54.5, so a tiny change does not look like a full swing;
    // the wide spread below reaches y = 39.
    auto small = sparkline_points({10, 10.5f}, kBox);
    EXPECT_FLOAT_EQ(small[0].y, bottom - 0.08f * usable);
    EXPECT_FLOAT_EQ(small[1].y, bottom - 0.5f * usable);
    // The NaN keeps its place in the result, and the values around it are scaled as if it were
    // absent.
    auto wide = sparkline_points({0, NAN, 100}, kBox);
    EXPECT_FLOAT_EQ(wide[0].y, bottom - 0.08f * usable);
    EXPECT_FLOAT_EQ(wide[2].y, bottom - usable);
    EXPECT_TRUE(sparkline_points({1}, kBox).empty());

    Scene scene;
    paint_sparkline(scene, kBox, {1, 2, 3}, hsla(0.5f, 1, 0.5f, 0.5f));
    auto ps = paths(scene);
    ASSERT_EQ(ps.size(), 2u);  // the area, then the line
    ASSERT_TRUE(ps[0].fill);
    auto& gradient = std::get<LinearGradient>(*ps[0].fill);
    EXPECT_FLOAT_EQ(gradient.angle_deg, 180);
    EXPECT_FLOAT_EQ(gradient.stops[0].color.a, 0.14f);
    EXPECT_FLOAT_EQ(gradient.stops[1].color.a, 0.01f);
    // Three points of the line plus two more that take the area down to its base.
    EXPECT_EQ(points_in(ps[0].path), 5u);
    ASSERT_TRUE(ps[1].stroke);
    EXPECT_FLOAT_EQ(ps[1].stroke->width, 1.5f);
    EXPECT_FLOAT_EQ(ps[1].stroke->miter_limit, 4);

    for (Bounds tiny : {Bounds{{0, 0}, {4, 50}}, Bounds{{0, 0}, {50, 4}}}) {
        Scene none;
        paint_sparkline(none, tiny, {1, 2}, white());
        EXPECT_TRUE(none.empty());
    }
}

TEST(Charts, LineChartClampsAndDrawsGridAreaAndDots) {
    // top = 26, plot = 40, bottom = 66.
    auto pts = line_chart_points({130, -5, 50}, 100, kBox);
    EXPECT_FLOAT_EQ(pts[0].y, 26);
    EXPECT_FLOAT_EQ(pts[1].y, 66);
    EXPECT_FLOAT_EQ(pts[2].y, 46);

    Scene scene;
    Hsla grid = hsla(0, 0, 1, 1);
    // The number after each colour is the area's strength: red's 0 gives no area, while green's
    // 0.5 draws nothing because a single value makes no line.
    paint_line_chart(scene, kBox,
                     {{{1, 2}, rgb(0xff0000), 0}, {{5}, rgb(0x00ff00), 0.5f}, {{1, 2, 3}, rgb(0x0000ff), 0.3f}}, grid,
                     100);
    auto ps = paths(scene);
    // 9 grid lines; red: line, halo, dot; green skipped; blue: area, line, halo, dot.
    ASSERT_EQ(ps.size(), 9u + 3u + 4u);
    // Paths 0 to 8 are the grid, 9 to 11 red and 12 to 15 blue; the grid lines come in more than
    // one strength.
    EXPECT_FLOAT_EQ(std::get<Hsla>(ps[0].stroke->paint).a, 0.55f);
    EXPECT_FLOAT_EQ(std::get<Hsla>(ps[5].stroke->paint).a, 0.3f);
    EXPECT_TRUE(ps[9].stroke);
    EXPECT_FLOAT_EQ(ps[9].stroke->width, 1.75f);
    EXPECT_FLOAT_EQ(std::get<Hsla>(*ps[10].fill).a, 0.28f);  // halo
    EXPECT_EQ(points_in(ps[10].path), 12u);
    EXPECT_TRUE(std::holds_alternative<LinearGradient>(*ps[12].fill));  // blue's area
}

TEST(Charts, ArcSegments) {
    const struct {
        float start, end;
        // One segment per 5 degrees, but at least 4, and one point more than segments: 0..3 still
        // gives 5 points, 0..25 gives 6, and 150..390 gives 240 / 5 + 1 = 49. An end before the
        // start works too: 90..0 gives 19.
        std::size_t points;
    } cases[] = {{0, 20, 5}, {0, 3, 5}, {0, 25, 6}, {150, 390, 49}, {90, 0, 19}};
    for (const auto& c : cases) {
        Scene scene;
        paint_arc(scene, {0, 0}, 10, c.start, c.end, 2, white());
        auto ps = paths(scene);
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_EQ(points_in(ps[0].path), c.points) << c.start << ".." << c.end;
    }
    Scene scene;
    paint_arc(scene, {0, 0}, 10, 270, 270 + 180, 2, white());
    auto arc = paths(scene);
    const auto& first = arc[0].path.commands().front();
    EXPECT_NEAR(first.a.x, 0, 1e-4);
    EXPECT_NEAR(first.a.y, -10, 1e-4);  // 270 degrees is straight up
}

TEST(Charts, Gauge) {
    // Must come before the TextSystem, since Qt's font classes need an application object.
    ensure_qt_application();
    TextSystem text;
    GaugeSpec spec{"", white(), rgb(0x00ff00), rgb(0xffff00), rgb(0xff0000), rgb(0x0000ff), 0.01f};
    {
        Scene scene;
        paint_gauge(scene, text, {{0, 0}, {40, 200}}, spec);
        auto ps = paths(scene);
        // Four paths are drawn whatever the value is, then the value's own arc, so ps[4] is the
        // value.
        ASSERT_EQ(ps.size(), 5u);
        EXPECT_NEAR(ps[0].stroke->width, 0.2f * 40 / 2.3f, 1e-4);  // r = 17.39
        EXPECT_FLOAT_EQ(std::get<Hsla>(ps[1].stroke->paint).a, 0.75f);
        EXPECT_FLOAT_EQ(std::get<Hsla>(ps[2].stroke->paint).a, 0.85f);
        EXPECT_FLOAT_EQ(std::get<Hsla>(ps[3].stroke->paint).a, 0.9f);
        // Value 0.01: the 4-degree minimum, so the shortest arc (4 segments).
        EXPECT_EQ(points_in(ps[4].path), 5u);
        auto& start = ps[4].path.commands().front().a;
        auto& end = ps[4].path.commands().back().a;
        float chord = std::hypot(end.x - start.x, end.y - start.y);
        // One percent of even a full circle is 3.6 degrees, so the minimum of 4 decides. The chord
        // is 2r sin(2 degrees), about 1.21 px at r = 17.39.
        EXPECT_NEAR(chord, 2 * (40 / 2.3f) * std::sin(2 * 3.14159265f / 180), 1e-3);
    }
    // Values this close to zero draw no arc at all instead of the minimum one.
    for (float v : {0.004f, 0.f}) {
        Scene scene;
        spec.value = v;
        paint_gauge(scene, text, {{0, 0}, {40, 200}}, spec);
        EXPECT_EQ(paths(scene).size(), 4u) << v;
    }
    Scene none;
    // At 16 px wide even the four fixed paths are left out.
    paint_gauge(none, text, {{0, 0}, {16, 200}}, spec);
    EXPECT_TRUE(none.empty());

    // A label too wide for the inner width shrinks, never below 6 px.
    spec.label = "a label far too wide for this gauge";
    Scene labelled;
    paint_gauge(labelled, text, {{0, 0}, {40, 200}}, spec);
    const TextPrimitive* label = nullptr;
    for (const auto& item : labelled.items())
        if (auto* t = std::get_if<TextPrimitive>(&item)) label = t;
    ASSERT_TRUE(label);
    // The line height is 1.2 times the font size, so 7.2 px shows that the text stopped at 6 px.
    EXPECT_FLOAT_EQ(label->text->line_height(), 1.2f * 6);
    spec.label = "42%";
    Scene fits;
    paint_gauge(fits, text, {{0, 0}, {200, 200}}, spec);  // r = 86.96: 43.48 px text
    for (const auto& item : fits.items())
        if (auto* t = std::get_if<TextPrimitive>(&item)) {
            EXPECT_NEAR(t->text->line_height(), 1.2f * 0.5f * 200 / 2.3f, 1e-3);
            EXPECT_NEAR(t->origin.x + t->text->size().width / 2, 100, 1e-3);  // centred
        }
}

// The box covers x 10 to 30 and y 10 to 20. Its left and top edges count as inside, its right and
// bottom edges do not, so the pointer cannot light two boxes that share an edge.
TEST(Charts, HoverFillEdges) {
    const Bounds b{{10, 10}, {20, 10}};
    const struct {
        std::optional<Point> pointer;
        bool lit;
    } cases[] = {
        {Point{10, 10}, true}, {Point{29.9f, 19.9f}, true}, {Point{30, 15}, false},
        {Point{15, 20}, false}, {Point{9.9f, 15}, false},  {std::nullopt, false},
    };
    for (const auto& c : cases) {
        Scene scene;
        paint_hover_fill(scene, b, white(), 8, 20, c.pointer);
        ASSERT_EQ(scene.items().size(), c.lit ? 1u : 0u);
        if (c.lit) {
            EXPECT_FLOAT_EQ(std::get<Quad>(scene.items()[0]).corner_radii.top_left, 10);
        }
    }
}

}  // namespace
}  // namespace kelmo::ui
