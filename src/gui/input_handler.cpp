#include "gui/input_handler.h"

namespace kelmo::gui {

namespace {

// Length in bytes of the UTF-8 sequence led by `lead` (1 for stray bytes,
// so broken text still advances).
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

}  // namespace

std::size_t utf16_to_utf8_offset(std::string_view text, std::size_t utf16) {
    std::size_t bytes = 0, units = 0;
    while (bytes < text.size()) {
        std::size_t len = sequence_length(static_cast<unsigned char>(text[bytes]));
        std::size_t width = len == 4 ? 2 : 1;
        // An offset inside a surrogate pair belongs to its character.
        if (units + width > utf16) break;
        units += width;
        bytes = std::min(text.size(), bytes + len);
    }
    return bytes;
}

std::size_t utf8_to_utf16_offset(std::string_view text, std::size_t utf8) {
    std::size_t bytes = 0, units = 0;
    while (bytes < text.size()) {
        std::size_t len = sequence_length(static_cast<unsigned char>(text[bytes]));
        if (bytes + len > utf8) break;
        units += len == 4 ? 2 : 1;
        bytes += len;
    }
    return units;
}

std::size_t utf16_length(std::string_view text) { return utf8_to_utf16_offset(text, text.size()); }

}  // namespace kelmo::gui
