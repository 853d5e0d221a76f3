#pragma once
// The SSH side's entries of the command palette: which can be chosen now, in
// their fixed order, and what choosing one does. Their rows belong to the
// palette (app/workspace/palette_item.h).
#include <vector>

#include "app/workspace/palette_item.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class SshWorkspace;

// Empty unless the vault is unlocked.
std::vector<SshPaletteItem> ssh_command_entries(const SshWorkspace& ws);

// Carries out the chosen entry; every case ends with a redraw.
void run_ssh_command(SshWorkspace& ws, const SshPaletteItem& command, gui::Window& window,
                     gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
