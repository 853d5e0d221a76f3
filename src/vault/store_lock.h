#pragma once
// The exclusive hold on a data folder that every write of its vault.json
// takes first: writers, in this process or in another copy of Kelmo on the
// same folder, come one after another. Released when dropped. More than a
// plain replace of the file asks for: without it two copies of Kelmo on one
// folder each wrote from their own memory, and the later rename silently
// dropped what the other had saved.
#include <filesystem>

#include "core/result.h"
#include "platform/agent_socket.h"

namespace kelmo::vault {

// The empty file in the data folder whose lock every writer takes.
inline constexpr const char* kStoreLockName = ".vault.json.lock";

class StoreLock {
public:
    // Creates the folder when it is missing ("cannot create {folder}") and
    // its lock file ("cannot write {folder}" when the folder takes no new
    // file), then waits until no other holder is left.
    static Result<StoreLock> take(const std::filesystem::path& dir);

    const std::filesystem::path& dir() const { return dir_; }

private:
    StoreLock(std::filesystem::path dir, platform::Fd fd) : dir_(std::move(dir)), fd_(std::move(fd)) {}

    std::filesystem::path dir_;
    platform::Fd fd_;
};

}  // namespace kelmo::vault
