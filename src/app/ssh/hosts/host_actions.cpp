// The host list's workspace operations that are not drawing.
#include <algorithm>

#include "app/ssh/ssh_workspace.h"
#include "gui/context.h"

namespace kelmo::app {

void SshWorkspace::reload_from_vault() {
    items = vault ? vault->items() : VaultItems{};
}

void SshWorkspace::connect_host(const vault::Uuid& id, gui::Window&, gui::Context<SshWorkspace>& cx) {
    // Terminal tabs come with the terminal subsystem; until then a connect only selects.
    select_host(id, cx);
}

void SshWorkspace::import_ssh_config_hosts(gui::Window&, gui::Context<SshWorkspace>& cx) { cx.notify(); }

}  // namespace kelmo::app
