#pragma once
// Strict base64 (RFC 4648): the standard or URL-safe alphabet, canonical
// padding required (or none at all, for the unpadded form). Decoding refuses
// white space, stray padding and non-zero unused bits of the last symbol.
// Failures read "invalid base64: " and the fault, one of
// "Invalid symbol {byte}, offset {offset}.", "Invalid input length: {length}",
// "Invalid last symbol {byte}, offset {offset}." and "Invalid padding".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelmo::core {

enum class Base64Alphabet { Standard, UrlSafe };
enum class Base64Padding { Canonical, None };

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet = Base64Alphabet::Standard,
                          Base64Padding padding = Base64Padding::Canonical);
std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::Standard,
                          Base64Padding padding = Base64Padding::Canonical);

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text,
                                                Base64Alphabet alphabet = Base64Alphabet::Standard,
                                                Base64Padding padding = Base64Padding::Canonical);

// Standard alphabet with padding, after trimming white space at both ends.
Result<std::vector<std::uint8_t>> decode_base64_trimmed(std::string_view text);

}  // namespace kelmo::core
