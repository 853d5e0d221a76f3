// The SSH side's page dispatcher: the current page fills the main area.
#include "app/ssh/ssh_workspace.h"
#include "gui/context.h"
#include "gui/div.h"

namespace kelmo::app {

gui::AnyElement SshWorkspace::render_page(gui::Window&, gui::Context<SshWorkspace>&) {
    // Pages are added here as they are built.
    return gui::div().id("ssh-page").size_full();
}

}  // namespace kelmo::app
