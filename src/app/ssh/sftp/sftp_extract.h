#pragma once
// Unpacking an archive of the SFTP listing on the server beside itself: the
// command runs over the browser's SSH connection (nothing is downloaded) and
// its outcome comes back as a toast with the new entry selected. A demo
// browser only shows the new entry.
#include <optional>
#include <string>

#include "core/result.h"
#include "ssh/sftp/remote_command.h"
#include "ssh/sftp/sftp_entry.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class SshWorkspace;

// The folder (or, for gzip, file) name the archive unpacks into, free in the listing.
std::optional<std::string> extraction_target(const ssh::SftpEntry& entry, const std::vector<ssh::SftpEntry>& listing);
// Starts unpacking `entry` (an archive by its name) in the browser's folder.
void extract_sftp_archive(SshWorkspace& ws, const ssh::SftpEntry& entry, gui::Context<SshWorkspace>& cx);
// "Extracted to {target}" or "Extract failed: …"; selects the target in an open browser.
void finish_extract(SshWorkspace& ws, const std::string& target, const Result<ssh::CommandOutput>& result,
                    gui::Context<SshWorkspace>& cx);
// The last non-blank line of the command's error output, trimmed, or "it exited with an error".
std::string extract_failure_text(const std::string& stderr_text);

}  // namespace kelmo::app
