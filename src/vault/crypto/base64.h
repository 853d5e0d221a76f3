#pragma once
// Standard base64 (RFC 4648 section 4) with canonical "=" padding. Decoding
// faults are described the way users see them after "invalid base64: ".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelmo::vault::crypto {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Fault descriptions: "Invalid symbol {byte}, offset {offset}.",
// "Invalid input length: {length}", "Invalid last symbol {byte}, offset {offset}.",
// "Invalid padding".
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Trims white space, then decodes; errors read "invalid base64: {description}".
Result<std::vector<std::uint8_t>> decode_base64_trimmed(std::string_view text);

}  // namespace kelmo::vault::crypto
