#pragma once
// Internal: long reply bodies handed back after their bytes were used, so a
// download's next replies fill memory that is already mapped instead of
// faulting in fresh pages on the connection's strand (and glibc handing the
// freed ones back to the system in between). Shared by an SFTP engine, which
// takes, and the copies, which give back; safe from any thread.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace kelmo::ssh::detail {

class BodyShelf {
public:
    // Somewhat above a download's reads in flight (4 MiB).
    static constexpr size_t kMaxBytes = 6 * 1024 * 1024;
    // Shorter buffers are not worth keeping.
    static constexpr size_t kMinCapacity = 16 * 1024;

    // An empty string with room for at least `capacity` bytes.
    std::string take(size_t capacity);
    // A string of `size` bytes whose contents are to be overwritten: a kept
    // string keeps its bytes, so only what it grows by is filled.
    std::string take_sized(size_t size);
    // Keeps `s`'s memory for a later take while the shelf has room.
    void give(std::string s);

private:
    std::string take_any();

    std::mutex mutex_;
    std::vector<std::string> items_;
    size_t bytes_ = 0;
};

}  // namespace kelmo::ssh::detail
