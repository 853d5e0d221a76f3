#pragma once
// Base32 with the RFC 4648 alphabet "A-Z2-7", most significant bit first and
// no "=" padding, as recovery keys and TOTP secrets use it. Decoding is
// strict: only upper-case alphabet symbols, a length some byte string
// encodes to, and zero unused bits in the last symbol.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelmo::core {

std::string base32_encode(std::span<const std::uint8_t> bytes);
// Fails with "invalid base32" (callers put their own words on it).
Result<std::vector<std::uint8_t>> base32_decode(std::string_view text);

}  // namespace kelmo::core
