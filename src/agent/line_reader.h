#pragma once
// Reads newline-terminated lines from a descriptor through a 256 KiB buffer,
// refusing lines over a size cap.
#include <cstddef>
#include <string>

namespace kelmo::agent {

class LineReader {
public:
    enum class Status { Line, End, Failed, TooLong };

    explicit LineReader(int fd, std::size_t max_line) : fd_(fd), max_(max_line) {}

    // Line: `line` holds the bytes with their line feed (none for a last line
    // cut by the end of the stream). End: nothing was read. TooLong: the line
    // passed the cap (line feed included). Failed: `error` holds errno.
    Status read_line(std::string& line);
    int error() const { return error_; }

private:
    int fd_;
    std::size_t max_;
    char buf_[262144];  // bulk frames are lines of hundreds of kilobytes
    std::size_t at_ = 0, size_ = 0;
    int error_ = 0;
};

}  // namespace kelmo::agent
