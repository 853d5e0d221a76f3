#include "agent/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelmo::agent {

bool LineReader::wait_readable() {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (n > 0) return true;  // data, an end or an error: the read tells which
        if (n < 0 && errno == EINTR) continue;
        error_ = n < 0 ? errno : ETIMEDOUT;
        return false;
    }
}

bool LineReader::fill() {
    if (ended_) return false;
    if (at_ > 0) {
        std::memmove(buf_, buf_ + at_, size_ - at_);
        size_ -= at_;
        at_ = 0;
    }
    if (size_ == sizeof buf_) return true;
    if (deadline_ && !wait_readable()) {
        ended_ = true;
        return false;
    }
    ssize_t n;
    do n = ::read(fd_, buf_ + size_, sizeof buf_ - size_);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (n < 0) error_ = errno;
        ended_ = true;
        return false;
    }
    size_ += static_cast<std::size_t>(n);
    return true;
}

LineReader::Status LineReader::read_line(std::string& line) {
    line.clear();
    return continue_line(line);
}

LineReader::Status LineReader::continue_line(std::string& line) {
    for (;;) {
        if (at_ == size_ && !fill()) {
            if (error_) return line.clear(), Status::Failed;
            return line.empty() ? Status::End : Status::Line;
        }
        const char* start = buf_ + at_;
        const void* nl = std::memchr(start, '\n', size_ - at_);
        const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : size_ - at_;
        if (line.size() + take > max_) return Status::TooLong;
        line.append(start, take);
        at_ += take;
        if (nl) return Status::Line;
    }
}

bool LineReader::next_starts_with(std::string_view prefix) {
    while (size_ - at_ < prefix.size()) {
        if (std::memchr(buf_ + at_, '\n', size_ - at_)) break;
        if (!fill()) break;
    }
    return std::string_view(buf_ + at_, size_ - at_).starts_with(prefix);
}

LineReader::Status LineReader::read_piece(std::string_view& piece, bool& last) {
    piece = {};
    last = false;
    if (at_ == size_ && !fill()) {
        if (error_) return Status::Failed;
        last = true;
        piece_line_ = 0;
        return Status::Line;
    }
    const char* start = buf_ + at_;
    const void* nl = std::memchr(start, '\n', size_ - at_);
    const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : size_ - at_;
    if (piece_line_ + take + (nl ? 1 : 0) > max_) return Status::TooLong;
    piece = std::string_view(start, take);
    piece_line_ += take;
    at_ += take;
    if (nl) {
        ++at_;
        last = true;
        piece_line_ = 0;
    }
    return Status::Line;
}

}  // namespace kelmo::agent
