#pragma once
// ASCII-only case handling, for protocol words and names that the user may
// type in any case (header names, flags, resource names).
#include <string>
#include <string_view>

namespace kelmo::core {

// The text with only the letters A-Z lowered; every other byte unchanged.
std::string ascii_lower(std::string_view text);
// Equal when the texts differ only in the case of ASCII letters.
bool ascii_iequal(std::string_view a, std::string_view b);
// The text without ASCII blanks (space, tab, line feed, vertical tab, form
// feed, carriage return) at either end.
std::string_view ascii_trim(std::string_view text);

}  // namespace kelmo::core
