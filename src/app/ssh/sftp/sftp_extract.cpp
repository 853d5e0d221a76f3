/*
 * Unpacks an archive on the server by running a shell command over the browser's SSH session.
 * extract_sftp_archive picks a free name from the current listing and starts the command as a
 * background task; that same name travels in the task's callback to finish_extract, so the
 * command, the notice and the selection agree on it. finish_extract turns the command's result
 * into one notice and asks for the folder's listing again. A demo browser runs no command and gets
 * a made-up entry instead.
 */
#include "app/ssh/sftp/sftp_extract.h"
#include "app/ssh/vault_task.h"

#include <chrono>

#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/sftp/sftp_paths.h"
#include "app/ssh/ssh_workspace.h"
#include "core/executor.h"
#include "core/whitespace.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

using Cx = gui::Context<SshWorkspace>;

std::optional<std::string> extraction_target(const ssh::SftpEntry& entry, const std::vector<ssh::SftpEntry>& listing) {
    const auto kind = ssh::archive_kind(entry.name);
    if (!kind) return std::nullopt;
    return unique_entry_name(kind->second, listing);
}

// Reads from the end, since the last thing a failing tool prints tends to name the cause. With
// "warn\ntar: bad header\n  \n" the empty tail and the blank line are dropped in turn and "tar:
// bad header" is returned.
std::string extract_failure_text(const std::string& stderr_text) {
    std::string_view rest = stderr_text;
    while (!rest.empty()) {
        const std::size_t nl = rest.rfind('\n');
        const std::string_view line = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
        const std::string_view trimmed = core::trim_whitespace(line);
        if (!trimmed.empty()) return std::string(trimmed);
        // The first line has no newline before it. Without this stop the cut below would give back
        // the same text and the loop would not end.
        if (nl == std::string_view::npos) break;
        rest = rest.substr(0, nl);
    }
    return "it exited with an error";
}

void extract_sftp_archive(SshWorkspace& ws, const ssh::SftpEntry& entry, Cx& cx) {
    if (!ws.sftp) return;
    SftpBrowser& b = *ws.sftp;
    const auto kind = ssh::archive_kind(entry.name);
    if (!kind) return;
    const std::string target = unique_entry_name(kind->second, b.entries);
    if (b.demo) {
        ssh::SftpEntry made;
        made.name = target;
        made.permissions = "drwxr-xr-x";
        made.modified = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        // A gzip archive unpacks to a single file, so its made-up entry is a file and not a
        // folder.
        made.is_dir = kind->first != ssh::ArchiveKind::Gzip;
        b.entries.insert(b.entries.begin(), std::move(made));
        ++b.listing_version;
        b.selected = {target};
        cx.emit(SshNotice::done("Extracted to " + target));
        cx.notify();
        return;
    }
    if (!b.session) {
        cx.emit(SshNotice::failure("Extract failed: SFTP isn't connected"));
        return;
    }
    const std::string command = ssh::extract_command(kind->first, ssh::join_remote_path(b.path, entry.name),
                                                     ssh::join_remote_path(b.path, target));
    cx.emit(SshNotice::done("Extracting " + entry.name + "\u2026"));
    spawn_background_task(
        ws, ssh::run_remote_command(b.session, command),
        [target](SshWorkspace& w, Result<ssh::CommandOutput> result, Cx& c) { finish_extract(w, target, result, c); },
        cx);
}

// There are two ways to fail: the command could not be run, or it ran and didn't report status 0.
// A missing exit status counts as a failure too, because an empty optional differs from one that
// holds 0.
void finish_extract(SshWorkspace& ws, const std::string& target, const Result<ssh::CommandOutput>& result, Cx& cx) {
    if (!result) {
        cx.emit(SshNotice::failure("Extract failed: " + result.error().chain()));
    } else if (result->exit_status != std::optional<std::uint32_t>(0)) {
        cx.emit(SshNotice::failure("Extract failed: " + extract_failure_text(result->stderr_text)));
    } else {
        if (ws.sftp) ws.sftp->selected = {target};
        cx.emit(SshNotice::done("Extracted to " + target));
    }
    // Listed again, so the new entry (or what a failure left) shows.
    if (ws.sftp) sftp_navigate(ws, ws.sftp->path, cx);
    cx.notify();
}

}  // namespace kelmo::app
