#include "gui/window_attention.h"

#include "gui/platform_window.h"
#include "gui/window.h"

namespace kelmo::gui {

Status request_window_attention(App& app, WindowId id) {
    Window* w = app.window(id);
    if (!w) return Error("window not found");
    // Activation is asynchronous: when it does happen, Qt clears the mark.
    if (auto* p = w->platform_window(); p && !p->isActive()) p->alert(0);
    return {};
}

}  // namespace kelmo::gui
