/*
 * Shortens fingerprints by counting UTF-8 code points, not bytes, so a cut never falls inside a
 * well-formed character.
 */
#include "core/fingerprint_text.h"

namespace kelmo::core {
namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `n` characters (code points) of `s`.
std::string_view prefix_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < s.size() && count < n; ++count) {
        // Steps over the lead byte, then its continuation bytes, so i rests on a character
        // boundary.
        ++i;
        while (i < s.size() && continuation(s[i])) ++i;
    }
    return s.substr(0, i);
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += !continuation(c);
    return n;
}

}  // namespace

std::string short_fingerprint(std::string_view text) {
    constexpr std::string_view sha = "SHA256:";
    if (text.starts_with(sha)) return std::string(sha) + std::string(prefix_chars(text.substr(sha.size()), 12)) + "\u2026";
    // 24 characters stay whole; with 25 the last one gives way to the ellipsis.
    if (text.starts_with("ZRN-") || char_count(text) < 25) return std::string(text);
    return std::string(prefix_chars(text, 24)) + "\u2026";
}

}  // namespace kelmo::core
