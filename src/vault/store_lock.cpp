#include "vault/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

namespace kelmo::vault {

Result<StoreLock> StoreLock::take(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir))
        return Error(fmt::format("cannot create {}", dir.string())).with_cause(ec.message());
    // A file opened for writing, not the folder: over NFS an exclusive flock
    // becomes a POSIX lock, which a descriptor opened read-only cannot take.
    // The file stays: removing it would let two writers lock two files.
    const auto lock_path = dir / kStoreLockName;
    const auto cause = [](int err) { return std::error_code(err, std::generic_category()).message(); };
    platform::Fd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    // A folder that takes no new file takes no vault.json either: the folder is what the user can act on,
    // not a lock file they never made.
    if (!fd) return Error(fmt::format("cannot write {}", dir.string())).with_cause(cause(errno));
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) return Error(fmt::format("cannot lock {}", dir.string())).with_cause(cause(errno));
    return StoreLock(dir, std::move(fd));
}

}  // namespace kelmo::vault
