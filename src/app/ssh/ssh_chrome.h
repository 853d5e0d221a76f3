#pragma once
// Plugs the SSH workspace's sidebar, vault switcher and palette entries into the window's chrome.
#include "app/workspace/palette_item.h"

namespace kelmo::gui {
class Window;
}

namespace kelmo::app {

class Workspace;
void install_ssh_chrome(Workspace& workspace);
// Runs an SSH entry the palette's user chose.
void run_ssh_palette_entry(Workspace& workspace, const SshPaletteItem& entry, gui::Window& window);

}  // namespace kelmo::app
