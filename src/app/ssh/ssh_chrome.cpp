#include "app/ssh/ssh_chrome.h"

#include "app/ssh/commands/ssh_commands.h"
#include "app/ssh/ssh_workspace.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"

namespace kelmo::app {

void install_ssh_chrome(Workspace& workspace) {
    // The sheets' backdrop covers the whole window, as the action dialogs' does.
    // The palette opens over a waiting prompt; while its query holds the keys the prompt leaves them there.
    workspace.ssh_workspace.update([keys = workspace.palette_input.read().focus_handle()](SshWorkspace& s,
                                                                                        gui::Context<SshWorkspace>&) {
        s.sheets_drawn_by_host = true;
        s.keys_above_sheets = keys;
    });
    workspace.sidebar_content = [](Workspace& w, gui::Window& window, WorkspaceCx& cx) {
        if (!w.ssh_mode) return w.render_sidebar(window, cx);
        return w.ssh_workspace.update(
            [&](SshWorkspace& s, gui::Context<SshWorkspace>& c) { return s.render_sidebar(window, c); });
    };
    workspace.vault_switcher = [](Workspace& w, gui::Window& window, WorkspaceCx&) {
        return w.ssh_workspace.update(
            [&](SshWorkspace& s, gui::Context<SshWorkspace>& c) { return s.render_vault_switcher(window, c); });
    };
    workspace.ssh_palette_items = [weak = workspace.ssh_workspace.downgrade()] {
        std::vector<PaletteItem> out;
        if (auto ssh = weak.upgrade())
            for (auto& entry : ssh_command_entries(ssh->read())) out.emplace_back(palette::SshEntry{std::move(entry)});
        return out;
    };
}

void run_ssh_palette_entry(Workspace& workspace, const SshPaletteItem& entry, gui::Window& window) {
    workspace.ssh_workspace.update(
        [&](SshWorkspace& s, gui::Context<SshWorkspace>& c) { run_ssh_command(s, entry, window, c); });
}

}  // namespace kelmo::app
