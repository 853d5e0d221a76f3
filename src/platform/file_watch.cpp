/*
 * Detects changes by flattening the watched paths into one list of stamps and comparing it with
 * the list from the call before. The constructor takes the first list as the baseline, and poll
 * stores the new one whether or not it differs, so one change is reported once.
 */
#include "platform/file_watch.h"

#include <algorithm>
#include <sys/stat.h>

namespace kelmo::platform {
namespace {

struct RawStamp {
    bool exists = false;
    std::int64_t mtime_ns = 0;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
};

RawStamp stat_path(const std::filesystem::path& p) {
    struct stat st {};
    // A failed stat gives the zero stamp, so a path that stays missing compares equal to itself.
    if (::stat(p.c_str(), &st) != 0) return {};
    return {true, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

FilePoller::FilePoller(std::vector<std::filesystem::path> paths) : paths_(std::move(paths)), last_(snapshot()) {}

std::vector<FilePoller::Stamp> FilePoller::snapshot() const {
    std::vector<Stamp> out;
    for (const auto& p : paths_) {
        const auto s = stat_path(p);
        out.push_back({s.exists, s.mtime_ns, s.size, s.inode});
        std::error_code ec;
        if (!s.exists || !std::filesystem::is_directory(p, ec)) continue;
        // Entries in name order, so that listing order does not count as a change.
        std::vector<std::filesystem::path> entries;
        for (const auto& e : std::filesystem::directory_iterator(p, ec)) entries.push_back(e.path());
        std::sort(entries.begin(), entries.end());
        // The count is a stamp of its own: a folder with three entries adds five stamps, its own,
        // the count and three more.
        out.push_back({true, 0, entries.size(), 0});
        for (const auto& e : entries) {
            const auto es = stat_path(e);
            out.push_back({es.exists, es.mtime_ns, es.size, es.inode});
        }
    }
    return out;
}

bool FilePoller::poll() {
    auto now = snapshot();
    const bool changed = now != last_;
    last_ = std::move(now);
    return changed;
}

}  // namespace kelmo::platform
