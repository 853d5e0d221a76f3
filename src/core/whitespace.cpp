/*
 * Finds white space in UTF-8 text by decoding one code point at a time, so multi-byte spaces are
 * handled like ASCII blanks. The trims and the split share one helper that gives the byte length
 * of the space at a position, or 0 for anything else. Results are views into the caller's text,
 * which must outlive them.
 */
#include "core/whitespace.h"

namespace kelmo::core {
namespace {

// Length of the white-space code point that starts at text[i], or 0.
std::size_t space_at(std::string_view text, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return is_unicode_whitespace(c) ? 1 : 0;
    if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
        // NBSP, bytes C2 A0, gives (2 << 6) | 0x20 = 0xA0.
        std::uint32_t cp = ((c & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu);
        return (b(i + 1) & 0xC0) == 0x80 && is_unicode_whitespace(cp) ? 2 : 0;
    }
    if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
        if ((b(i + 1) & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
        std::uint32_t cp = ((c & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
        return is_unicode_whitespace(cp) ? 3 : 0;
    }
    // Stray continuation bytes, cut-off sequences and four-byte leads end here; no code point in
    // the table below needs four bytes.
    return 0;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool is_unicode_whitespace(std::uint32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_whitespace_start(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = space_at(text, i);
        if (n == 0) break;
        i += n;
    }
    return text.substr(i);
}

std::string_view trim_whitespace_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 3 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        std::size_t n = space_at(text, start);
        // The space must reach exactly to end: for C2 A0 80 the step back lands on C2, whose space
        // covers 2 of the 3 bytes, so trimming stops.
        if (n == 0 || start + n != end) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_whitespace(std::string_view text) { return trim_whitespace_end(trim_whitespace_start(text)); }

std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::size_t start = 0;
    while (i < text.size()) {
        std::size_t n = space_at(text, i);
        if (n == 0) {
            // One byte at a time is enough: space_at gives 0 on a continuation byte, so no match
            // starts inside a character.
            ++i;
            continue;
        }
        if (i > start) words.push_back(text.substr(start, i - start));
        i += n;
        start = i;
    }
    if (text.size() > start) words.push_back(text.substr(start));
    return words;
}

}  // namespace kelmo::core
