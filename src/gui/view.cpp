/*
 * Renders a view only when its element is laid out. For a cached view the element tree is taken
 * from the window at layout, or rendered anew while its dependencies are collected, and handed
 * back after painting.
 */
#include "gui/view.h"

#include "gui/window.h"

namespace kelmo::gui {

AnyElement AnyView::render(Window& window, App& /*app*/) const {
    window.record_dependency(entity_.id());
    window.push_rendering_view(entity_.id());
    struct Pop {
        // A destructor, so the view stack is restored even when the render throws.
        Window& w;
        ~Pop() { w.pop_rendering_view(); }
    } pop{window};
    return render_(entity_, window);
}

LayoutId ViewElement::request_layout(Window& window, App& app) {
    // Rendered lazily: only views that are part of a laid-out tree render.
    if (!view_.is_cached()) {
        child_ = view_.render(window, app);
    } else {
        // Read before rendering, so a notify during the render leaves the stored tree with an
        // outdated generation.
        generation_ = view_.notify_generation();
        child_ = window.take_cached_view(view_.id(), generation_, deps_);
        if (!child_) {
            deps_.clear();
            window.push_dependency_collector(&deps_);
            child_ = view_.render(window, app);
            window.pop_dependency_collector();
        }
    }
    return child_.request_layout(window, app);
}

void ViewElement::prepaint(Bounds, Window& window, App& app) { child_.prepaint(window, app); }

void ViewElement::paint(Bounds, Window& window, App& app) {
    child_.paint(window, app);
    if (view_.is_cached()) window.store_cached_view(view_.id(), generation_, std::move(child_), std::move(deps_));
}

}  // namespace kelmo::gui
