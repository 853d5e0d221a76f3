/*
 * Measures bracket nesting in one pass without parsing, so mismatched brackets go unnoticed.
 */
#include "core/value_depth.h"

namespace kelmo::core {

bool json_text_too_deep(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so an escaped quote does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
        case '"': in_string = true; break;
        case '[':
        case '{':
            // With limit 2, [[[ returns true at the third bracket.
            if (++depth > limit) return true;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return false;
}

}  // namespace kelmo::core
