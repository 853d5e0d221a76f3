#include "platform/os_error.h"

#include <cstring>

namespace kelmo::platform {

std::string os_error_text(int error_number) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not be buf.
    const char* text = strerror_r(error_number, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace kelmo::platform
