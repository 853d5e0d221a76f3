/*
 * Lays out a childless box from its style, then draws the box first and the paint callback's
 * output over it, both under the element's opacity.
 */
#include "gui/canvas.h"

#include "gui/div.h"
#include "gui/scene.h"
#include "gui/window.h"

namespace kelmo::gui {

LayoutId Canvas::request_layout(Window& window, App&) { return window.layout_engine().request_layout(style_, {}); }

void Canvas::prepaint(Bounds bounds, Window& window, App& app) {
    if (prepaint_) prepaint_(bounds, window, app);
}

void Canvas::paint(Bounds bounds, Window& window, App& app) {
    // Returning before the push keeps push_opacity and pop_opacity paired.
    if (style_.display == Display::None) return;
    bool faded = style_.opacity < 1;
    if (faded) window.push_opacity(style_.opacity);
    paint_box(style_, bounds, window);
    if (paint_) paint_(bounds, window, app);
    if (faded) window.pop_opacity();
}

}  // namespace kelmo::gui
