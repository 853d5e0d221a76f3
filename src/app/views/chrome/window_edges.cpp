/*
 * Lets the user resize the window by its borders. window_edge_bands lays thin occluding strips
 * along the edges and corners, and a left press on any of them asks resize_edges_at which edges
 * the position belongs to, then starts the resize. The strips and the hit test share kEdgeBand and
 * kEdgeCorner, so they have to change together.
 */
#include "app/views/chrome/window_edges.h"

#include "gui/div.h"
#include "gui/window.h"

namespace kelmo::app {

using namespace gui;

// In an 800 by 600 window a press at (3, 8) is in the left band and within 12 px of the top, so it
// gives left and top. (8, 3) gives the same, while (8, 8) lies in no band and gives none.
Edges<bool> resize_edges_at(Point p, Size size) {
    Edges<bool> e;
    const bool near_left = p.x < kEdgeCorner, near_right = p.x >= size.width - kEdgeCorner;
    const bool near_top = p.y < kEdgeCorner, near_bottom = p.y >= size.height - kEdgeCorner;
    const bool on_left = p.x < kEdgeBand, on_right = p.x >= size.width - kEdgeBand;
    const bool on_top = p.y < kEdgeBand, on_bottom = p.y >= size.height - kEdgeBand;
    // A corner takes its 12 px along both edges of the band.
    e.left = on_left || ((on_top || on_bottom) && near_left);
    e.right = on_right || ((on_top || on_bottom) && near_right);
    e.top = on_top || ((on_left || on_right) && near_top);
    e.bottom = on_bottom || ((on_left || on_right) && near_bottom);
    return e;
}

namespace {

// The id and cursor are all that tell bands apart; the edges are worked out from the press itself.
Div band(const char* id, CursorStyle cursor) {
    return div()
        .id(id)
        .absolute()
        .occlude()
        .cursor(cursor)
        .on_mouse_down(MouseButton::Left, [](const MouseDownEvent& e, Window& w, App&) {
            const Edges<bool> edges = resize_edges_at(e.position, w.viewport_size());
            if (edges.top || edges.right || edges.bottom || edges.left) w.start_resize(edges);
            w.stop_propagation();
        });
}

}  // namespace

std::vector<AnyElement> window_edge_bands(Window& window) {
    std::vector<AnyElement> out;
    // A maximised window gets no strips, so its border pixels stay usable by the content.
    if (window.maximized()) return out;
    const auto b = px(kEdgeBand), c = px(kEdgeCorner), zero = px(0);
    // Straight strips stop 12 px short of both ends and leave that space to the corner pieces.
    out.emplace_back(band("edge-top", CursorStyle::ResizeUpDown).top(zero).left(c).right(c).h(b));
    out.emplace_back(band("edge-bottom", CursorStyle::ResizeUpDown).bottom(zero).left(c).right(c).h(b));
    out.emplace_back(band("edge-left", CursorStyle::ResizeLeftRight).left(zero).top(c).bottom(c).w(b));
    out.emplace_back(band("edge-right", CursorStyle::ResizeLeftRight).right(zero).top(c).bottom(c).w(b));
    // Each corner is an L of the band's width, 12 px along both edges.
    struct Corner {
        const char* h;
        const char* v;
        bool top, left;
        CursorStyle cursor;
    };
    for (const Corner& k : {Corner{"edge-tl-h", "edge-tl-v", true, true, CursorStyle::ResizeDiagonalDown},
                            Corner{"edge-tr-h", "edge-tr-v", true, false, CursorStyle::ResizeDiagonalUp},
                            Corner{"edge-bl-h", "edge-bl-v", false, true, CursorStyle::ResizeDiagonalUp},
                            Corner{"edge-br-h", "edge-br-v", false, false, CursorStyle::ResizeDiagonalDown}}) {
        // The two pieces overlap in a 5 by 5 square. It doesn't matter which one takes the press
        // there, as both compute the same edges.
        auto along = band(k.h, k.cursor).w(c).h(b);
        auto down = band(k.v, k.cursor).w(b).h(c);
        if (k.top) along.top(zero), down.top(zero);
        else along.bottom(zero), down.bottom(zero);
        if (k.left) along.left(zero), down.left(zero);
        else along.right(zero), down.right(zero);
        out.emplace_back(std::move(along));
        out.emplace_back(std::move(down));
    }
    return out;
}

}  // namespace kelmo::app
