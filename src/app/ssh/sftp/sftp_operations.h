#pragma once
// What the SFTP page's controls do to the workspace: open a browser on a
// terminal tab's connection, list folders, select rows, and start uploads and
// downloads through the transfer list. UI thread only; the remote work runs
// as tasks that come back through a weak handle of the workspace.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/geometry.h"
#include "gui/input_event.h"
#include "app/ssh/sftp/sftp_transfers.h"
#include "core/result.h"
#include "core/task.h"
#include "ssh/sftp/sftp_entry.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class SshWorkspace;
using SftpCx = gui::Context<SshWorkspace>;

// Keeps a browser of this tab that already has a session; else opens one.
void open_sftp(SshWorkspace& ws, std::uint64_t tab_id, SftpCx& cx);
void sftp_navigate(SshWorkspace& ws, const std::string& path, SftpCx& cx);
// "SFTP failed: {message}", and the message in place of the listing when the browser is this tab's.
void report_sftp_error(SshWorkspace& ws, std::uint64_t tab_id, const std::string& message, SftpCx& cx);

// What a typed path names: a folder (no entry), or a file with its entry in its parent's listing.
struct SftpPathProbe {
    std::optional<ssh::SftpEntry> file;
};
// Lists the path; failing that, looks for a file of its name in its parent; else the first listing's error.
core::Task<Result<SftpPathProbe>> probe_remote_path(std::shared_ptr<ssh::SftpSession> session, std::string path);
// The breadcrumbs' double-click: the path entry with the folder's whole path selected.
void open_sftp_path_input(SshWorkspace& ws, gui::Window& window, SftpCx& cx);
// Enter in the path entry: resolve the typed path, then enter a folder, or show and open a file.
void sftp_submit_path(SshWorkspace& ws, gui::Window& window, SftpCx& cx);
// "Can't open {}: {}"; a folder is entered; a file is selected in its folder and opened, an archive named.
void finish_path_lookup(SshWorkspace& ws, const std::string& path, const Result<SftpPathProbe>& result, SftpCx& cx);
// A folder is entered; a file opens in a viewer tab.
void open_sftp_entry(SshWorkspace& ws, const ssh::SftpEntry& entry, SftpCx& cx);
void select_sftp_range(SshWorkspace& ws, std::size_t a, std::size_t b);

// A row's handlers carry the name the row showed: a listing that changed since the frame keeps the press on it.
void sftp_row_pressed(SshWorkspace& ws, std::size_t index, const std::string& name, const gui::MouseDownEvent& e,
                      SftpCx& cx);
void sftp_row_released(SshWorkspace& ws, std::size_t index, const std::string& name, const gui::MouseUpEvent& e,
                       SftpCx& cx);
void sftp_row_dragged(SshWorkspace& ws, std::size_t index, const gui::MouseMoveEvent& e, SftpCx& cx);
void sftp_row_context_pressed(SshWorkspace& ws, std::size_t index, const std::string& name, gui::Point at, SftpCx& cx);
void sftp_background_pressed(SshWorkspace& ws, SftpCx& cx);

// The transfer list, made on first use; it redraws the workspace and lists an uploaded-to folder again.
SftpTransferList& sftp_transfer_list(SshWorkspace& ws, SftpCx& cx);
void upload_sftp_paths(SshWorkspace& ws, std::vector<std::filesystem::path> paths, SftpCx& cx);
void download_selected_sftp_entries(SshWorkspace& ws, SftpCx& cx);
// The viewer's Download: one file into the Downloads folder.
void download_sftp_file(SshWorkspace& ws, const std::string& remote_path, const std::string& name, SftpCx& cx);
// The Upload button: the app's file prompt, then the upload.
void prompt_sftp_upload(SshWorkspace& ws, gui::Window& window, SftpCx& cx);
// The same for folders: the desktop's dialogs pick files or folders, not both.
void prompt_sftp_upload_folders(SshWorkspace& ws, gui::Window& window, SftpCx& cx);
void cancel_sftp_transfer(SshWorkspace& ws, std::uint64_t id, SftpCx& cx);
void copy_selected_sftp_paths(SshWorkspace& ws, SftpCx& cx);

}  // namespace kelmo::app
