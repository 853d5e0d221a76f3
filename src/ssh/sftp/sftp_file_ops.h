#pragma once
// The remote changes the SFTP browser makes: new folder, rename, and delete of
// files and whole folder trees (links removed as links, never followed).
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/task.h"

namespace kelmo::ssh {

class SftpSession;

struct DeleteItem {
    std::string path;
    bool is_dir = false;  // a folder with everything in it
};

// "Cannot create directory {path}: {e}".
core::Task<Status> create_remote_dir(std::shared_ptr<SftpSession> session, std::string path);
// "Cannot rename {from} to {to}: {e}" (plain RENAME).
core::Task<Status> rename_remote_path(std::shared_ptr<SftpSession> session, std::string from, std::string to);
// One request after another; the first failure ends it: "Cannot delete {path}: {e}", "Cannot list {path}: {e}".
core::Task<Status> delete_remote_paths(std::shared_ptr<SftpSession> session, std::vector<DeleteItem> items);

}  // namespace kelmo::ssh
