#pragma once
// The lines of a watch response as its pieces arrive. Each byte is searched
// for the newline once, and one line may hold at most kMaxWatchLine bytes: a
// server that sends more without a newline ends the stream, it cannot make
// the buffer grow without bound.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::kube {

// As the agent protocol caps its frames.
inline constexpr std::size_t kMaxWatchLine = 16u << 20;

class WatchLineReader {
public:
    void feed(std::string_view piece);
    // The next whole line without its newline, valid until the next call; none
    // until more comes, or for good once a line went over the cap.
    std::optional<std::string_view> next_line();
    bool overflowed() const { return overflowed_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;    // the current line's first byte
    std::size_t scanned_ = 0;  // bytes before this hold no newline after start_
    bool overflowed_ = false;
};

}  // namespace kelmo::kube
