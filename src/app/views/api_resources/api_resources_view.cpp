/*
 * Renders the API resources page as one empty element.
 */
#include "app/workspace/workspace.h"
#include "gui/div.h"

namespace kelmo::app {

gui::AnyElement Workspace::render_api_resources(gui::Window&, WorkspaceCx&) { return gui::div(); }

}  // namespace kelmo::app
