#pragma once
// The SFTP listing's right-click menu, drawn above the SSH workspace on the
// SFTP page: open (or extract), download, rename, copy path, delete.
#include <optional>
#include <string>

#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class SshWorkspace;

// None unless the SFTP page shows a browser whose menu is open.
std::optional<gui::AnyElement> render_sftp_context_menu(SshWorkspace& ws, gui::Window& window,
                                                        gui::Context<SshWorkspace>& cx);
// The entry's full remote path: exactly one "/" between folder and name; "/" for an empty folder.
std::string sftp_entry_path(const std::string& folder, const std::string& name);

}  // namespace kelmo::app
