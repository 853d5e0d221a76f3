#pragma once
// The action-modal layer of the root view: the dimming scrim, the card that
// frames the open dialog with Cancel and the primary button, and its fade.
#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// Empty once no dialog is open and the fade has ended.
gui::AnyElement render_action_modal_layer(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
