/*
 * Checks UTF-8 by decoding one sequence at a time, and encodes single code points. The yes/no
 * check is the prefix scan reaching the end.
 */
#include "core/utf8.h"

namespace kelmo::core {

std::size_t valid_utf8_prefix(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        // The lead byte's high bits give the length; 0 marks a stray continuation byte or an
        // impossible lead.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        // A sequence cut off by the end counts as bad, so the prefix stops before its lead byte.
        if (n == 0 || i + n > s.size()) return i;
        std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
        for (size_t k = 1; k < n; ++k) {
            unsigned char cc = s[i + k];
            if ((cc >> 6) != 0x2) return i;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // C0 80 decodes to 0 with n == 2, which is below 0x80 and so overlong.
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10ffff ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return i;
        i += n;
    }
    return i;
}

bool valid_utf8(std::string_view s) { return valid_utf8_prefix(s) == s.size(); }

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC.
        out += char(0xe0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    } else {
        out += char(0xf0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3f));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
}

}  // namespace kelmo::core
