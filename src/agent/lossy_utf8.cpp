#include "agent/lossy_utf8.h"

namespace kelmo::agent {

namespace {

struct Lead {
    std::size_t length;       // 0: never starts a character
    unsigned char low, high;  // the range the second byte must fall in
};

// The second byte's range rules out overlongs, surrogates and values past U+10FFFF.
Lead lead_of(unsigned char b) {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xc2 && b <= 0xdf) return {2, 0x80, 0xbf};
    if (b == 0xe0) return {3, 0xa0, 0xbf};
    if (b == 0xed) return {3, 0x80, 0x9f};
    if (b >= 0xe1 && b <= 0xef) return {3, 0x80, 0xbf};
    if (b == 0xf0) return {4, 0x90, 0xbf};
    if (b == 0xf4) return {4, 0x80, 0x8f};
    if (b >= 0xf1 && b <= 0xf3) return {4, 0x80, 0xbf};
    return {0, 0, 0};
}

// How many bytes from `i` form a character; when they don't, how many the one replacement stands for.
std::size_t sequence_at(std::string_view s, std::size_t i, bool& valid) {
    const Lead lead = lead_of(static_cast<unsigned char>(s[i]));
    valid = lead.length == 1;
    if (lead.length <= 1) return 1;
    std::size_t n = 1;
    for (; n < lead.length && i + n < s.size(); ++n) {
        const auto c = static_cast<unsigned char>(s[i + n]);
        const unsigned char low = n == 1 ? lead.low : 0x80, high = n == 1 ? lead.high : 0xbf;
        if (c < low || c > high) return n;
    }
    valid = n == lead.length;
    return n;
}

}  // namespace

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        bool valid = false;
        const std::size_t n = sequence_at(s, i, valid);
        if (valid) out.append(s.substr(i, n));
        else out += "\xEF\xBF\xBD";
        i += n;
    }
    return out;
}

}  // namespace kelmo::agent
