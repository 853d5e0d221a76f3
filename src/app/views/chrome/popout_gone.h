#pragma once
// What a popped-out window shows in the inspector's place once its object is
// gone from the cluster: a card naming it and a button that closes the window.
#include <optional>
#include <string>
#include <vector>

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
// "{name} no longer exists" and "{title} · {ns} · {context} was deleted or moved."; for a target
// with no namespace whose name is held in several (`held_in`), that it is there more than once.
std::string popout_gone_title(const PopoutTarget& target, const std::vector<std::string>& held_in = {});
std::string popout_gone_body(const PopoutTarget& target, const std::vector<std::string>& held_in = {});
// The namespaces of the rows named as a target with no namespace, when more than one: such a
// target stays unresolved, and the object is not gone.
std::vector<std::string> popout_namespaces_held(const Workspace& ws);
gui::AnyElement render_popout_gone(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
