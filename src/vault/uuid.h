#pragma once
// A 128-bit identifier in standard UUID byte order.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelmo::vault {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Random version 4 identifier from the operating system's generator.
    static Uuid random();
    // Accepts the hyphenated form in either case, 32 digits, braces and the
    // "urn:uuid:" form; errors read "UUID parsing failed: {reason}".
    static Result<Uuid> parse(std::string_view text);
    // 36 lower-case characters, 8-4-4-4-12.
    std::string text() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace kelmo::vault
