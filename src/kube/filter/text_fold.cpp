/*
 * Decodes UTF-8 one code point per call, taking the sequence length from the lead byte; pos must
 * be below text.size().
 */
#include "kube/filter/text_fold.h"

namespace kelmo::kube {



std::uint32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (lead >= 0x80 && lead < 0xC0) extra = 0;
    if (pos + extra >= text.size()) {
        ++pos;
        return lead;
    }
    std::uint32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return lead;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 0x03, then 0x03 << 6 | 0x29 gives
        // 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += extra + 1;
    return cp;
}

}  // namespace kelmo::kube
