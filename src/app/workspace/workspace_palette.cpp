// The command palette's entries and their execution.
#include "app/workspace/workspace.h"
#include "gui/context.h"

namespace kelmo::app {

std::size_t Workspace::palette_item_count(gui::Window&, WorkspaceCx&) { return 0; }

void Workspace::run_palette_selection(gui::Window&, WorkspaceCx& cx) {
    palette_open = false;
    cx.notify();
}

}  // namespace kelmo::app
