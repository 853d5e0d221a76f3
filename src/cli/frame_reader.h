#pragma once
// Reads the agent link's frame lines through a 256 KiB buffer: whole lines,
// or one long line piece by piece so that it need not be held at once.
#include <cstddef>
#include <string>
#include <string_view>

namespace kelmo::cli {

class FrameReader {
public:
    enum class Status { Line, End, Failed, TooLong };

    FrameReader(int fd, std::size_t max_line) : fd_(fd), max_(max_line) {}

    // As agent::LineReader: `line` holds the bytes with their line feed.
    Status read_line(std::string& line);
    // Whether the next line starts with `prefix` (read ahead as needed; a
    // failure to read shows on the next read).
    bool next_starts_with(std::string_view prefix);
    // The next piece of the current line, its line feed left out; `last` is
    // set once the line (or the stream) has ended. Line: a piece, maybe empty.
    Status read_piece(std::string_view& piece, bool& last);
    int error() const { return error_; }

private:
    bool fill();  // false at the end of the stream or on failure

    int fd_;
    std::size_t max_;
    char buf_[262144];
    std::size_t at_ = 0, size_ = 0;
    std::size_t piece_line_ = 0;  // bytes of the current line handed out in pieces
    bool ended_ = false;
    int error_ = 0;
};

}  // namespace kelmo::cli
