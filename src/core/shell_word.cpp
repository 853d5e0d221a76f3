/*
 * Quotes text for a shell line, leaving words of plain characters bare.
 */
#include "core/shell_word.h"

namespace kelmo::core {

std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string shell_word(std::string_view text) {
    auto plain = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
    };
    // Empty text must be quoted, or the word would vanish from the line.
    bool safe = !text.empty();
    for (char c : text) safe = safe && plain(c);
    return safe ? std::string(text) : shell_quote(text);
}

}  // namespace kelmo::core
