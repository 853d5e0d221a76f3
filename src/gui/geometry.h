/*
 * Small value types for points, sizes, rectangles and values per edge or corner. Bounds stores an
 * origin and a size and derives its other edges from them, with y growing downwards, so changing
 * the origin moves the whole box. Its operations return new boxes and leave the old one as it was.
 */
#pragma once
// Logical-pixel geometry shared by layout, painting and hit testing.
#include <algorithm>

namespace kelmo::gui {

struct Point {
    float x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend Point operator-(Point a) { return {-a.x, -a.y}; }
    friend Point operator*(Point a, float s) { return {a.x * s, a.y * s}; }
    Point& operator+=(Point o) { x += o.x; y += o.y; return *this; }
    Point& operator-=(Point o) { x -= o.x; y -= o.y; return *this; }
};

struct Size {
    float width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
    friend Size operator*(Size a, float s) { return {a.width * s, a.height * s}; }
};

// The field order is clockwise from the top, and the brace initialisers below depend on it.
template <class T>
struct Edges {
    T top{}, right{}, bottom{}, left{};
    friend bool operator==(const Edges&, const Edges&) = default;
    static Edges all(T v) { return {v, v, v, v}; }
    // Vertical, horizontal: like the two-value CSS shorthand.
    static Edges symmetric(T vertical, T horizontal) { return {vertical, horizontal, vertical, horizontal}; }
};

// Clockwise from the top left, which positional initialisers must follow.
template <class T>
struct Corners {
    T top_left{}, top_right{}, bottom_right{}, bottom_left{};
    friend bool operator==(const Corners&, const Corners&) = default;
    static Corners all(T v) { return {v, v, v, v}; }
};

struct Bounds {
    Point origin;
    Size size;

    friend bool operator==(const Bounds&, const Bounds&) = default;

    // The corners are not sorted: (10, 10) and (30, 25) give 20 x 15, but swapped they give a
    // negative size, which empty() reports as empty.
    static Bounds from_corners(Point top_left, Point bottom_right) {
        return {top_left, {bottom_right.x - top_left.x, bottom_right.y - top_left.y}};
    }

    float left() const { return origin.x; }
    float top() const { return origin.y; }
    float right() const { return origin.x + size.width; }
    float bottom() const { return origin.y + size.height; }
    Point top_left() const { return origin; }
    Point top_right() const { return {right(), top()}; }
    Point bottom_left() const { return {left(), bottom()}; }
    Point bottom_right() const { return {right(), bottom()}; }
    Point center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }

    // Half-open: the right and bottom edges belong to the neighbour.
    bool contains(Point p) const {
        // A box at x = 0 with width 10 contains 0 but not 10, so a point on the edge shared by two
        // adjacent boxes hits just one of them.
        return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom();
    }
    // Zero-area when they don't overlap (origin kept inside the other box).
    Bounds intersect(const Bounds& o) const {
        float l = std::max(left(), o.left());
        float t = std::max(top(), o.top());
        float r = std::min(right(), o.right());
        float b = std::min(bottom(), o.bottom());
        // Spans 0 to 10 and 6 to 20 give origin 6 and width 4. For 0 to 10 and 20 to 30, r - l is
        // -10 and the width becomes 0.
        return {{l, t}, {std::max(0.f, r - l), std::max(0.f, b - t)}};
    }
    // Boxes that merely touch share no area, so they don't intersect.
    bool intersects(const Bounds& o) const { return !intersect(o).empty(); }
    // Shrinks by each edge; never goes below zero size.
    Bounds inset(const Edges<float>& e) const {
        // The origin moves by the full edge even when the size is clamped: width 10 with 8 on both
        // sides gives x + 8 and width 0.
        return {{origin.x + e.left, origin.y + e.top},
                {std::max(0.f, size.width - e.left - e.right), std::max(0.f, size.height - e.top - e.bottom)}};
    }
    Bounds outset(const Edges<float>& e) const {
        return {{origin.x - e.left, origin.y - e.top},
                {size.width + e.left + e.right, size.height + e.top + e.bottom}};
    }
    Bounds offset(Point d) const { return {origin + d, size}; }
    // Negated comparisons make a NaN size count as empty, along with zero and negative ones.
    bool empty() const { return !(size.width > 0) || !(size.height > 0); }
};

}  // namespace kelmo::gui
