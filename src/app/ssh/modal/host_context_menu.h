#pragma once
// The host context menu drawn above the SSH workspace, and the two host
// actions only it offers: duplicating a host and copying its ssh command.
#include <optional>

#include "gui/element.h"
#include "vault/uuid.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class SshWorkspace;

// None while no host menu is open.
std::optional<gui::AnyElement> render_host_context_menu(SshWorkspace& ws, gui::Window& window,
                                                        gui::Context<SshWorkspace>& cx);
// Stores "{label} copy" beside the host, then selects the copy.
void duplicate_host(SshWorkspace& ws, const vault::Uuid& id, gui::Context<SshWorkspace>& cx);
// "Copied ssh command", or "Copy failed: …".
void copy_ssh_command(SshWorkspace& ws, const vault::Uuid& id, gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
