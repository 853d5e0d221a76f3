#pragma once
// The main content column: the page main_page_for names
// (app/workspace/main_page.h).
#include "app/workspace/main_page.h"
#include "gui/element.h"
#include "kube/resource_kind.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

gui::AnyElement render_main_content(Workspace& workspace, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
