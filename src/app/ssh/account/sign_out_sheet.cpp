#include "app/ssh/account/sign_out_sheet.h"

#include "app/ssh/tunnels/tunnel_engine.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

std::string sign_out_consequence(const SshWorkspace& ws) {
    const auto* unlocked = std::get_if<vault::StatusUnlocked>(&ws.vault_status);
    const auto* locked = std::get_if<vault::StatusLocked>(&ws.vault_status);
    const bool server = (unlocked && unlocked->server_url) || (locked && locked->server_url);
    if (!server) return "This PC holds the only copy of this vault. Signing out erases it for good.";
    std::string text = "This PC's copy of the vault is erased. Synced data stays on the server.";
    const std::size_t pending = ws.vault ? ws.vault->with_state([](const vault::VaultState& st) -> std::size_t {
        return st.unlocked ? st.unlocked->body.pending.size() : 0;
    })
                                         : 0;
    if (pending == 1) text += " 1 change hasn't synced yet and is lost.";
    else if (pending > 1) text += " " + std::to_string(pending) + " changes haven't synced yet and are lost.";
    return text;
}

void submit_sign_out_sheet(SshWorkspace& ws, gui::Window& window, SshCx& cx) {
    ws.close_sheet(window, cx);
    // Waiting host-key questions are refused, as the user would.
    for (auto& q : ws.prompt_queue) q.answer(false);
    ws.prompt_queue.clear();
    while (!ws.terminal_tabs.empty()) ws.close_tab(ws.terminal_tabs.front().id, window, cx);
    ws.sftp.reset();
    dispose_tunnel_runs(ws);  // every forward stops with the account
    cx.notify();
    sign_out(ws, cx);
}

}  // namespace kelmo::app
