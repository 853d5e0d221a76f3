#pragma once
// The SFTP browser's two sheets: the name of a new folder or of a renamed
// entry, and the confirmation of deleting entries; and what confirming them
// does on the browser's SFTP session.
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "ssh/sftp/sftp_file_ops.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class SshWorkspace;
struct OpenSheet;
struct SheetSpec;

// The entries the open delete sheet is about, fixed when it opened.
struct SftpDeletePayload {
    std::vector<ssh::DeleteItem> entries;
};

// A rename when `path` names the entry (the field holds its last segment), else a new folder (empty field).
void open_sftp_name_sheet(SshWorkspace& ws, std::optional<std::string> path, gui::Window& window,
                          gui::Context<SshWorkspace>& cx);
// The browser's selection, in listing order.
void open_sftp_delete_sheet(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);

std::optional<SheetSpec> sftp_sheet_content(SshWorkspace& ws, const OpenSheet& open, gui::Window& window,
                                            gui::Context<SshWorkspace>& cx);
// True when the open sheet was an SFTP sheet and this handled its confirmation.
bool submit_sftp_sheet(SshWorkspace& ws, gui::Window& window, gui::Context<SshWorkspace>& cx);

// A failure becomes "<label> failed: <error>"; either way the current folder is listed again.
void finish_sftp_change(SshWorkspace& ws, const std::string& label, const Status& result,
                        gui::Context<SshWorkspace>& cx);

}  // namespace kelmo::app
