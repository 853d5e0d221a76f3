/*
 * Splits a stream into lines: feed appends pieces to one buffer, and next_line hands out views
 * into it, so a caller drains next_line until it returns none before feeding more.
 */
#include "kube/watch_stream_lines.h"

#include <cstring>

namespace kelmo::kube {

void WatchLineReader::feed(std::string_view piece) {
    if (!overflowed_) buffer_.append(piece);
}

std::optional<std::string_view> WatchLineReader::next_line() {
    if (overflowed_) return std::nullopt;
    const char* base = buffer_.data();
    const void* hit = std::memchr(base + scanned_, '\n', buffer_.size() - scanned_);
    if (hit) {
        const std::size_t nl = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        if (nl - start_ > kMaxWatchLine) {
            overflowed_ = true;
            std::string().swap(buffer_);
            return std::nullopt;
        }
        const std::string_view line(base + start_, nl - start_);
        start_ = scanned_ = nl + 1;
        return line;
    }
    scanned_ = buffer_.size();
    // An unfinished line is measured too, so the cap works before any newline arrives; exactly
    // kMaxWatchLine bytes still pass.
    if (scanned_ - start_ > kMaxWatchLine) {
        overflowed_ = true;
        std::string().swap(buffer_);
        return std::nullopt;
    }
    // Only the unfinished line stays; it moves to the front once.
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
    return std::nullopt;
}

}  // namespace kelmo::kube
