/*
 * Hands out lines from one buffer whose unread bytes lie between at_ and size_. The line and piece
 * readers search it for a line feed and refill it through fill, while read_line_after drains it
 * and then reads directly into the caller's string, putting back what belongs to the next line.
 * End of stream, a read error and a passed deadline all set ended_, after which the descriptor is
 * not read again; bytes already buffered are still served first.
 */
#include "agent/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelmo::agent {

// Call only with a deadline set, as it is dereferenced unchecked.
bool LineReader::wait_readable() {
    for (;;) {
        // Rounded up so that a remainder of 0.4 ms waits 1 ms instead of timing out early. A
        // negative count would make poll wait without limit, hence the floor of 0 below: past the
        // deadline, data that is already there is still accepted.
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
    // Moving the unread bytes to the front makes room behind them, and overwrites what a piece
    // from read_piece points at.
    if (at_ > 0) {
        std::memmove(buf_, buf_ + at_, size_ - at_);
        size_ -= at_;
        at_ = 0;
    }
    // With no room left, read would be asked for 0 bytes and its 0 would look like the end of the
    // stream.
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
            // A partial line is dropped on an error, but handed out as a last line when the stream
            // just ends.
            if (error_) return line.clear(), Status::Failed;
            return line.empty() ? Status::End : Status::Line;
        }
        const char* start = buf_ + at_;
        const void* nl = std::memchr(start, '\n', size_ - at_);
        const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : size_ - at_;
        // Checked before anything is appended or consumed, so the call can be resumed. With a cap
        // of 10, 8 bytes held and 5 found, it stops at 8; after set_max(20) the same 5 are found
        // again and added.
        if (line.size() + take > max_) return Status::TooLong;
        line.append(start, take);
        at_ += take;
        if (nl) return Status::Line;
    }
}

LineReader::Status LineReader::read_line_after(std::string_view head, std::string& line) {
    // Reads straight into the line take at least this much room.
    constexpr std::size_t kDirect = 64 * 1024;
    at_ += std::min(head.size(), size_ - at_);
    // Room for a line as long as the last one: frames of one size then fill it exactly.
    if (line.size() < last_after_) line.resize(last_after_);
    std::size_t len = 0;
    // Cuts the spare room off the line, as its size runs ahead of the len bytes really read. Only
    // a complete read updates the length expected next time.
    const auto ends = [&](Status s) {
        line.resize(s == Status::Failed ? 0 : len);
        if (s == Status::Line) last_after_ = len;
        return s;
    };
    for (;;) {
        if (at_ < size_) {
            const char* start = buf_ + at_;
            const void* nl = std::memchr(start, '\n', size_ - at_);
            const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : size_ - at_;
            if (head.size() + len + take > max_) return ends(Status::TooLong);
            if (line.size() < len + take) line.resize(len + take);
            std::memcpy(line.data() + len, start, take);
            len += take;
            at_ += take;
            if (nl) return ends(Status::Line);
        }
        // The buffer is used up at this point, which leaves it free to take the surplus of a
        // direct read.
        at_ = size_ = 0;
        if (ended_) return ends(error_ ? Status::Failed : Status::Line);
        if (deadline_ && !wait_readable()) {
            ended_ = true;
            return ends(Status::Failed);
        }
        // Grows only when the room is full, so a line as long as the last one gets by without
        // growing.
        if (line.size() == len) line.resize(len + kDirect);
        // One byte past the cap tells a line that is too long.
        // Whatever comes after the line feed must fit in the buffer.
        const std::size_t want = std::min({line.size() - len, sizeof buf_, max_ + 1 - std::min(max_ + 1, head.size() + len)});
        ssize_t n;
        do n = ::read(fd_, line.data() + len, want);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            if (n < 0) error_ = errno;
            ended_ = true;
            return ends(n < 0 ? Status::Failed : Status::Line);
        }
        const char* got = line.data() + len;
        const void* nl = std::memchr(got, '\n', static_cast<std::size_t>(n));
        if (!nl) {
            len += static_cast<std::size_t>(n);
            if (head.size() + len > max_) return ends(Status::TooLong);
            continue;
        }
        // What came after the line feed is the next line's: back to the buffer.
        const auto end = static_cast<std::size_t>(static_cast<const char*>(nl) - got) + 1;
        // With at_ at 0, these bytes become the whole unread content. For 100 bytes read with the
        // line feed at index 69, end is 70 and 30 go back.
        size_ = static_cast<std::size_t>(n) - end;
        std::memcpy(buf_, got + end, size_);
        len += end;
        if (head.size() + len > max_) return ends(Status::TooLong);
        return ends(Status::Line);
    }
}

bool LineReader::next_starts_with(std::string_view prefix) {
    while (size_ - at_ < prefix.size()) {
        // A line feed means the line is shorter than the prefix; reading on could block waiting
        // for a line the peer has not sent yet.
        if (std::memchr(buf_ + at_, '\n', size_ - at_)) break;
        if (!fill()) break;
    }
    return std::string_view(buf_ + at_, size_ - at_).starts_with(prefix);
}

// The piece points into the buffer, so it must be used or copied before the next call on this
// reader.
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
    // The cap holds for the sum of the pieces: with a cap of 10, pieces of 6 and 4 plus the line
    // feed make 11 and are refused.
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
