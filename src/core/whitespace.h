#pragma once
// White space as Unicode defines it (the White_Space property), for trimming
// outside text: ASCII blanks and line breaks, NEL, NBSP, the Unicode spaces.
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelmo::core {

bool is_unicode_whitespace(std::uint32_t code_point);

// Trims white space from both ends of UTF-8 text (invalid bytes are kept).
std::string_view trim_whitespace(std::string_view text);
std::string_view trim_whitespace_start(std::string_view text);
std::string_view trim_whitespace_end(std::string_view text);
// The words between runs of white space; no empty words.
std::vector<std::string_view> split_whitespace(std::string_view text);

}  // namespace kelmo::core
