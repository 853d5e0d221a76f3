#include "gui/view.h"

#include "gui/window.h"

namespace kelmo::gui {

AnyElement AnyView::render(Window& window, App& /*app*/) const {
    window.record_dependency(entity_.id());
    window.push_rendering_view(entity_.id());
    struct Pop {
        Window& w;
        ~Pop() { w.pop_rendering_view(); }
    } pop{window};
    return render_(entity_, window);
}

LayoutId ViewElement::request_layout(Window& window, App& app) {
    // Rendered lazily: only views that are part of a laid-out tree render.
    child_ = view_.render(window, app);
    return child_.request_layout(window, app);
}

void ViewElement::prepaint(Bounds, Window& window, App& app) { child_.prepaint(window, app); }

void ViewElement::paint(Bounds, Window& window, App& app) { child_.paint(window, app); }

}  // namespace kelmo::gui
