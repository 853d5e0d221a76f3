#pragma once
// The demo's scripted steps that its tasks repeat, each run inside one update of the workspace.
#include "gui/context.h"

namespace kelmo::app {

class SshWorkspace;

// KELMO_SSH_TRUST: true when a host-key question waits; the next demo pass then trusts the oldest one. The queue
// itself is left to that pass. With none waiting it changes nothing, and the task asks again later.
bool demo_trust_step(SshWorkspace& ws, gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
