#pragma once
// UTF-8 checks and encoding shared by the readers of outside text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmo::core {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view bytes);
// The length of the longest well-formed prefix: the offset of the first bad byte, or the size.
std::size_t valid_utf8_prefix(std::string_view bytes);
// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace kelmo::core
