#include "app/ssh/account/sign_out_sheet.h"

#include "app/ssh/tunnels/tunnel_engine.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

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
