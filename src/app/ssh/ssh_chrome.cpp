#include "app/ssh/ssh_chrome.h"

#include "app/ssh/ssh_workspace.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"

namespace kelmo::app {

void install_ssh_chrome(Workspace& workspace) {
    workspace.sidebar_content = [](Workspace& w, gui::Window& window, WorkspaceCx& cx) {
        if (!w.ssh_mode) return w.render_sidebar(window, cx);
        return w.ssh_workspace.update(
            [&](SshWorkspace& s, gui::Context<SshWorkspace>& c) { return s.render_sidebar(window, c); });
    };
    workspace.vault_switcher = [](Workspace& w, gui::Window& window, WorkspaceCx&) {
        return w.ssh_workspace.update(
            [&](SshWorkspace& s, gui::Context<SshWorkspace>& c) { return s.render_vault_switcher(window, c); });
    };
}

}  // namespace kelmo::app
