#include "agent/lossy_utf8.h"

namespace kelmo::agent {

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80;
        if (ok && n > 1) {
            char32_t c = b & (0x7f >> n);
            for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
            const bool overlong = (n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
            ok = !overlong && !(c >= 0xd800 && c <= 0xdfff) && c <= 0x10ffff;
        }
        if (ok) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Skip the lead byte and any continuation bytes of the broken sequence.
            ++i;
            while (n > 1 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
        }
    }
    return out;
}

}  // namespace kelmo::agent
