/*
 * Sets the workspace's pending-trust flag while its prompt queue is non-empty, and reports whether
 * it did.
 */
#include "app/ssh/demo/demo_steps.h"

#include "app/ssh/ssh_workspace.h"

namespace kelmo::app {

bool demo_trust_step(SshWorkspace& ws, gui::Context<SshWorkspace>& cx) {
    if (ws.prompt_queue.empty()) return false;
    ws.demo_trust_pending = true;
    cx.notify();
    return true;
}

}  // namespace kelmo::app
