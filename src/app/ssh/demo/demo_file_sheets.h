#pragma once
// The demo's KELMO_SSH_MODAL names of the tunnel, import, SFTP and delete
// sheets, opened on the demo data for captures.
#include <string_view>

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class SshWorkspace;

// "forward" (new), "forward_edit" (the demo Postgres tunnel), "forward_hosts" (its host dropdown open), "import_config", "import_known_hosts"
// (the files under HOME), "sftp_new_folder", "sftp_rename", "sftp_delete", "sftp_delete_one"
// (on the sample listing), "delete_item" (the demo database host); other names do nothing.
void open_demo_file_sheet(SshWorkspace& ws, std::string_view name, gui::Window& window,
                          gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
