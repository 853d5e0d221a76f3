/*
 * Checks the arithmetic of rectangles and points with small exact values. Rectangles are given as
 * origin and size, and their right and bottom edges lie outside, so neighbours never share a
 * point. Overlaps and insets that leave nothing must give an empty rectangle, not a negative size.
 */
#include "gui/geometry.h"

#include <gtest/gtest.h>

namespace kelmo::gui {
namespace {

TEST(Bounds, EdgesContainsAndHalfOpenBorders) {
    Bounds b{{10, 20}, {30, 40}};
    EXPECT_EQ(b.left(), 10);
    EXPECT_EQ(b.right(), 40);
    EXPECT_EQ(b.bottom(), 60);
    EXPECT_EQ(b.center(), (Point{25, 40}));
    EXPECT_TRUE(b.contains({10, 20}));
    EXPECT_TRUE(b.contains({39.9f, 59.9f}));
    EXPECT_FALSE(b.contains({40, 30}));  // the right edge belongs to the neighbour
    EXPECT_FALSE(b.contains({20, 60}));
    EXPECT_FALSE(b.contains({9.9f, 30}));
}

TEST(Bounds, IntersectInsetOffset) {
    struct Case {
        Bounds a, b, expected;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 10}}, {{5, 5}, {10, 10}}, {{5, 5}, {5, 5}}},
        {{{0, 0}, {10, 10}}, {{2, 3}, {4, 4}}, {{2, 3}, {4, 4}}},
        {{{0, 0}, {10, 10}}, {{20, 0}, {5, 5}}, {{20, 0}, {0, 5}}},  // disjoint: empty
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersect(c.b), c.expected);
        EXPECT_EQ(c.b.intersect(c.a), c.expected);
    }
    // Touching edges share no area: the overlap starts at x 10 with width 0.
    EXPECT_TRUE(Bounds({{0, 0}, {10, 10}}).intersect({{10, 0}, {5, 5}}).empty());

    Bounds b{{0, 0}, {10, 8}};
    // Edges are listed top, right, bottom, left: the origin moves to (4, 1), the width is 10 - 2 -
    // 4 = 4 and the height 8 - 1 - 3 = 4.
    EXPECT_EQ(b.inset({1, 2, 3, 4}), (Bounds{{4, 1}, {4, 4}}));
    EXPECT_EQ(b.inset(Edges<float>::all(6)), (Bounds{{6, 6}, {0, 0}}));  // clamped, never negative
    EXPECT_TRUE(b.inset(Edges<float>::all(6)).empty());
    EXPECT_EQ(b.offset({-3, 2}), (Bounds{{-3, 2}, {10, 8}}));
    EXPECT_EQ(b.inset({1, 2, 3, 4}).outset({1, 2, 3, 4}), b);
}

TEST(Point, Arithmetic) {
    EXPECT_EQ((Point{1, 2} + Point{3, -5}), (Point{4, -3}));
    EXPECT_EQ((Point{1, 2} - Point{3, -5}), (Point{-2, 7}));
}

}  // namespace
}  // namespace kelmo::gui
