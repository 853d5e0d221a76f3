#pragma once
// What a popped-out window shows in the inspector's place once its object is
// gone from the cluster: a card naming it and a button that closes the window.
#include <optional>
#include <string>

#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;
struct PopoutTarget;

// Shown once the window has looked for its object and finds no selected row.
bool popout_gone(const Workspace& ws);
// "{name} no longer exists" and "{title} · {ns} · {context} was deleted or moved."
std::string popout_gone_title(const PopoutTarget& target);
std::string popout_gone_body(const PopoutTarget& target);
gui::AnyElement render_popout_gone(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
