#pragma once
// Change detection by polling: the caller decides how often to ask.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kelmo::platform {

class FilePoller {
public:
    // Files or folders (a folder counts its direct entries too). Missing paths
    // are fine: appearing later is a change.
    explicit FilePoller(std::vector<std::filesystem::path> paths);

    // True when any path changed (appeared, vanished, other size or
    // modification time) since construction or the previous call.
    bool poll();

    const std::vector<std::filesystem::path>& paths() const { return paths_; }

private:
    struct Stamp {
        bool exists = false;
        std::int64_t mtime_ns = 0;
        std::uint64_t size = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    std::vector<Stamp> snapshot() const;

    std::vector<std::filesystem::path> paths_;
    std::vector<Stamp> last_;
};

}  // namespace kelmo::platform
