/*
 * Turns UUID text into 16 bytes, in any of four accepted spellings, and hands printing and random
 * generation on to helpers.
 */
#include "vault/uuid.h"

#include <fmt/format.h>

#include "core/uuid_text.h"
#include "vault/crypto/random.h"

namespace kelmo::vault {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Uuid Uuid::random() { return Uuid{crypto::random_uuid_v4()}; }

Result<Uuid> Uuid::parse(std::string_view s) {
    auto fail = [](std::string reason) { return Error("UUID parsing failed: " + reason); };
    if (s.size() == 45 && s.substr(0, 9) == "urn:uuid:") s.remove_prefix(9);
    else if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    // Stripping either wrapper leaves 36 characters (45 - 9 or 38 - 2), so a wrapped form must be
    // hyphenated inside. Positions in later errors count from 1 in the stripped text.
    bool hyphenated = s.size() == 36;
    if (!hyphenated && s.size() != 32)
        return fail(fmt::format("invalid length: expected length 32 for simple format, found {}", s.size()));
    Uuid u;
    std::size_t digit = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (s[i] != '-') return fail(fmt::format("invalid group separator at {}", i + 1));
            continue;
        }
        int v = hex_value(s[i]);
        if (v < 0) return fail(fmt::format("invalid character: found `{}` at {}", s[i], i + 1));
        // The first digit of a pair fills the high half, the second is or-ed in: "4f" gives 0x40,
        // then 0x4f. This relies on the bytes starting at zero.
        u.bytes[digit / 2] = std::uint8_t(u.bytes[digit / 2] | (digit % 2 ? v : v << 4));
        ++digit;
    }
    return u;
}

std::string Uuid::text() const { return core::uuid_text(bytes); }

}  // namespace kelmo::vault
