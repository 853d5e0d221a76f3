#include "agent/line_reader.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelmo::agent {

LineReader::Status LineReader::read_line(std::string& line) {
    line.clear();
    for (;;) {
        if (at_ == size_) {
            ssize_t n;
            do n = ::read(fd_, buf_, sizeof buf_);
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                error_ = errno;
                line.clear();
                return Status::Failed;
            }
            if (n == 0) return line.empty() ? Status::End : Status::Line;
            at_ = 0;
            size_ = static_cast<std::size_t>(n);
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

}  // namespace kelmo::agent
