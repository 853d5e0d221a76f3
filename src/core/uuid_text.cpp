/*
 * Writes the bytes in array order, high nibble first, with dashes before bytes 4, 6, 8 and 10.
 */
#include "core/uuid_text.h"

namespace kelmo::core {

std::string uuid_text(const std::array<std::uint8_t, 16>& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += d[bytes[i] >> 4];
        out += d[bytes[i] & 15];
    }
    return out;
}

}  // namespace kelmo::core
