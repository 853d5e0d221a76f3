// Confirming the open sheet by its kind; kinds whose pages are not built yet
// keep the sheet open.
#include "app/ssh/ssh_workspace.h"
#include "gui/context.h"

namespace kelmo::app {

bool SshWorkspace::submit_page_sheet(gui::Window&, gui::Context<SshWorkspace>&) { return false; }

}  // namespace kelmo::app
