#pragma once
// The toast stack in the lower right corner: a deck of dark pill cards that
// fans out into a column while the pointer is over it.
#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

struct ToastLayer {
    gui::AnyElement element;
    // The stack's height plus 8 while it shows, else 0 (sheets above it keep clear).
    float lift = 0;
};

// Built only when the workspace has toasts.
ToastLayer build_toast_layer(Workspace& workspace, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
