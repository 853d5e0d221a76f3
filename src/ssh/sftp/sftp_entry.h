#pragma once
// One entry of a remote folder listing, and the listing itself: folders
// (links to folders among them) first, each group by Unicode lower-cased name.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/task.h"
#include "ssh/sftp/sftp_protocol.h"

namespace kelmo::ssh {

class SftpSession;

struct SftpEntry {
    std::string name;
    std::string permissions;  // "drwxr-xr-x"; ten hyphens without permission bits
    uint64_t size = 0;
    std::optional<std::chrono::sys_seconds> modified;
    bool is_dir = false;
    bool is_symlink = false;
    friend bool operator==(const SftpEntry&, const SftpEntry&) = default;
};

// "drwxr-xr-x" of a POSIX mode with its file-type bits.
std::string permission_text(uint32_t mode);
SftpEntry sftp_entry_from_attrs(std::string name, const sftp::Attrs& attrs);

// Lower case by Unicode's whole-string mapping (final sigma included), in UTF-8.
std::string unicode_lower(std::string_view text);
// Stable: folders first, then by unicode_lower of the name, byte order.
void sort_entries(std::vector<SftpEntry>& entries);

// The folder and the name joined by "/", none added after a trailing "/".
std::string join_remote_path(std::string_view folder, std::string_view name);
// "/home/deploy/" -> "/home", "/home" -> "/", "a/b" -> "a", "" -> "/".
std::string remote_parent_dir(std::string_view path);

// Whether the link at `path` leads to a folder; nothing when it cannot be read.
core::Task<std::optional<bool>> probe_link_target(std::shared_ptr<SftpSession> session, std::string path);

// Reads the folder, resolves its links concurrently and sorts; fails with
// "Cannot list {path}: {e}".
core::Task<Result<std::vector<SftpEntry>>> list_remote_dir(std::shared_ptr<SftpSession> session, std::string path);

}  // namespace kelmo::ssh
