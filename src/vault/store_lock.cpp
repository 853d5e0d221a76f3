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
    // The folder itself is locked, so no file of its own is left behind.
    platform::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto failed = [&](int err) {
        return Error(fmt::format("cannot lock {}", dir.string()))
            .with_cause(std::error_code(err, std::generic_category()).message());
    };
    if (!fd) return failed(errno);
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) return failed(errno);
    return StoreLock(dir, std::move(fd));
}

}  // namespace kelmo::vault
