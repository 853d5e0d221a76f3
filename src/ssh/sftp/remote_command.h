#pragma once
// Unpacking archives on the server beside the archive: which names are
// archives, the shell command of each kind, and running one command over the
// SFTP session's SSH connection.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "core/task.h"

namespace kelmo::ssh {

class SftpSession;

enum class ArchiveKind : uint8_t { Zip = 0, Tar = 1, Gzip = 2 };

// The kind and the stem (the name without its suffix, in its own case).
std::optional<std::pair<ArchiveKind, std::string>> archive_kind(std::string_view name);


// The complete command line ("sh -c '...'") that unpacks `archive` into `dest`.
std::string extract_command(ArchiveKind kind, std::string_view archive, std::string_view dest);

struct CommandOutput {
    std::string stdout_text;  // UTF-8, invalid sequences as U+FFFD
    std::optional<uint32_t> exit_status;
    std::string stderr_text;
};

// No PTY and no input; fails only when the channel or the exec request does.
core::Task<Result<CommandOutput>> run_remote_command(std::shared_ptr<SftpSession> session, std::string command);

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kelmo::ssh
