/*
 * Wraps an element's own work in each frame phase with the bookkeeping for its id and the
 * inspector. request_layout stores the layout id, prepaint turns it into bounds, and paint reuses
 * those bounds, so the three must run in that order. An id is on the window's path only while its
 * element's phase runs.
 */
#include "gui/element.h"

#include "gui/window.h"

namespace kelmo::gui {

LayoutId AnyElement::request_layout(Window& window, App& app) {
    if (!element_) {
        // An empty element (a child left out by a condition) takes no space.
        Style none;
        none.display = Display::None;
        layout_id_ = window.layout_engine().request_layout(none, {});
        return layout_id_;
    }
    const auto& id = element_->element_id();
    if (id) window.push_id(*id);
    layout_id_ = element_->request_layout(window, app);
    if (id) window.pop_id();
    return layout_id_;
}

void AnyElement::prepaint(Window& window, App& app) {
    if (!element_) return;
    bounds_ = window.layout_bounds(layout_id_);
    const auto& id = element_->element_id();
    if (id) window.push_id(*id);
    // Read once, so begin_node and end_node stay paired even if the flag changes during prepaint.
    bool inspect = window.inspecting();
    if (inspect) window.begin_node(element_->kind(), bounds_, id.has_value());
    element_->prepaint(bounds_, window, app);
    if (inspect) window.end_node();
    if (id) window.pop_id();
}

void AnyElement::paint(Window& window, App& app) {
    if (!element_) return;
    const auto& id = element_->element_id();
    if (id) window.push_id(*id);
    element_->paint(bounds_, window, app);
    if (id) window.pop_id();
}

}  // namespace kelmo::gui
