#pragma once
// Reads newline-terminated lines from a descriptor through a 256 KiB buffer,
// refusing lines over a size cap: whole lines, or one long line piece by piece
// so that it need not be held at once.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::agent {

class LineReader {
public:
    enum class Status { Line, End, Failed, TooLong };

    explicit LineReader(int fd, std::size_t max_line) : fd_(fd), max_(max_line) {}

    // Line: `line` holds the bytes with their line feed (none for a last line
    // cut by the end of the stream). End: nothing was read. TooLong: the line
    // passed the cap (line feed included). Failed: `error` holds errno.
    Status read_line(std::string& line);
    // The same, going on with a line whose reading stopped at TooLong
    // (after a higher cap was set): `line` keeps what was read.
    Status continue_line(std::string& line);
    // As read_line for a line that begins with `head` (next_starts_with said
    // so): `line` gets the rest of it, without the head. `line` is room as it
    // is given (its bytes are overwritten): what the buffer does not hold yet
    // is read straight into it, so a long line is not copied once more, and
    // the room bounds each read: it is made as long as the last such line,
    // so lines of one length end without reading into the next.
    Status read_line_after(std::string_view head, std::string& line);
    void set_max(std::size_t max_line) { max_ = max_line; }
    // Reads wait for data until this time at most, then fail with ETIMEDOUT;
    // none waits as long as the peer takes.
    void set_deadline(std::optional<std::chrono::steady_clock::time_point> until) { deadline_ = until; }
    // Whether the next line starts with `prefix` (read ahead as needed; a
    // failure to read shows on the next read).
    bool next_starts_with(std::string_view prefix);
    // The next piece of the current line, its line feed left out; `last` is
    // set once the line (or the stream) has ended. Line: a piece, maybe empty.
    Status read_piece(std::string_view& piece, bool& last);
    int error() const { return error_; }

private:
    bool fill();  // false at the end of the stream or on failure
    bool wait_readable();  // false once the deadline passed

    int fd_;
    std::size_t max_;
    char buf_[262144];  // bulk frames are lines of hundreds of kilobytes
    std::size_t at_ = 0, size_ = 0;
    std::size_t piece_line_ = 0;  // bytes of the current line handed out in pieces
    std::size_t last_after_ = 0;  // the last line read_line_after read, without its head
    bool ended_ = false;
    int error_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace kelmo::agent
