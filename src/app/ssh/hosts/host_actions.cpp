// The host list's workspace operations that are not drawing.
#include <algorithm>

#include "app/ssh/ssh_workspace.h"
#include "gui/context.h"

namespace kelmo::app {

void SshWorkspace::reload_from_vault() {
    if (vault) vault_status = vault->status();
    items = vault ? vault->items() : VaultItems{};
    // A lock or unlock elsewhere (the idle tick, the profile menu) shows at once.
    if (vault) vault_status = vault->status();
}

}  // namespace kelmo::app
