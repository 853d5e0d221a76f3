#pragma once
// Words for a POSIX shell line that is shown to the user or run by sh.
#include <string>
#include <string_view>

namespace kelmo::core {

// Always one word: wrapped in single quotes, each quote inside written '\''.
std::string shell_quote(std::string_view text);
// As it is when made of A-Za-z0-9 and @%+=:,./_- only (and not empty), else shell_quote.
std::string shell_word(std::string_view text);

}  // namespace kelmo::core
