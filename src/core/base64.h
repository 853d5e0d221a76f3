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

// The length of the padded text of `bytes` bytes.
std::size_t base64_length(std::size_t bytes);
// Room enough for the bytes of a text of `symbols` symbols.
inline std::size_t base64_decoded_room(std::size_t symbols) { return (symbols + 3) / 4 * 3; }

// Appends the standard padded text of `bytes` (a bulk sender keeps one text for every frame).
void base64_encode_append(std::string& out, std::string_view bytes);
// Writes the standard padded text of `bytes` at `out` (base64_length(bytes.size()) bytes).
void base64_encode_to(char* out, std::string_view bytes);

// As base64_decode, into `out` (base64_decoded_room(text.size()) bytes); the count written.
Result<std::size_t> base64_decode_into(std::string_view text, std::uint8_t* out,
                                       Base64Alphabet alphabet = Base64Alphabet::Standard,
                                       Base64Padding padding = Base64Padding::Canonical);

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text,
                                                Base64Alphabet alphabet = Base64Alphabet::Standard,
                                                Base64Padding padding = Base64Padding::Canonical);

// Standard alphabet with padding, after trimming white space at both ends.
Result<std::vector<std::uint8_t>> decode_base64_trimmed(std::string_view text);

}  // namespace kelmo::core
