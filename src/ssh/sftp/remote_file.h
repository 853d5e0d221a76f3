#pragma once
// Reading a remote file for the viewer (up to a limit) and saving it back.
// A save opens the file itself for writing (create, truncate) and writes all
// of it: no temporary name, no rename, so links, owner and mode stay as they
// were. A write that fails after the open leaves the file shorter; the tab
// stays unsaved and the next save writes the whole text again.
#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"
#include "core/task.h"

namespace kelmo::ssh {

class SftpSession;

inline constexpr uint64_t kTextPreviewLimit = 2 * 1024 * 1024;
inline constexpr uint64_t kImagePreviewLimit = 25 * 1024 * 1024;

struct FileRead {
    std::string bytes;  // at most the limit and one byte more
    uint64_t size = 0;  // as the server reported it; 0 when it did not
};

// Reads one byte past `limit`: a file cut there is then told from one that
// ends there, also when the size is unknown or was taken before the file grew.
// "Cannot open {}: {}", "Reading {} failed: {}".
core::Task<Result<FileRead>> read_remote_file(std::shared_ptr<SftpSession> session, std::string path, uint64_t limit);
// "Cannot write {}: {}", "Writing {} failed: {}", "Finishing {} failed: {}".
core::Task<Status> write_remote_file(std::shared_ptr<SftpSession> session, std::string path, std::string bytes);

}  // namespace kelmo::ssh
