#pragma once
// A descriptor of the test's that is not close-on-exec, as Asio's sockets are
// not, for checking that started programs do not get it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace kelmo::platform::test {

class StrayDescriptor {
public:
    StrayDescriptor() {
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) {
            fd_ = ::fcntl(null, F_DUPFD, 100);  // F_DUPFD leaves close-on-exec off
            ::close(null);
        }
    }
    ~StrayDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    StrayDescriptor(const StrayDescriptor&) = delete;
    StrayDescriptor& operator=(const StrayDescriptor&) = delete;

    bool ok() const { return fd_ >= 100; }
    // Whether a listing of /proc/self/fd names it.
    bool listed_in(const std::string& listing) const { return has_word(listing, std::to_string(fd_)); }

    static bool has_word(const std::string& text, const std::string& word) {
        std::istringstream in(text);
        for (std::string w; in >> w;)
            if (w == word) return true;
        return false;
    }

private:
    int fd_ = -1;
};

}  // namespace kelmo::platform::test
