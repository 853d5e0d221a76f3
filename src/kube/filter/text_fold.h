#pragma once
// Small text helpers of the filter and ordering code: ASCII lowering and
// code-point walking of UTF-8 text.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ascii.h"

namespace kelmo::kube {

using core::ascii_iequal;
using core::ascii_lower;

// Reads the code point at pos and advances pos past it; a malformed byte
// reads as itself (so a walk always ends).
std::uint32_t next_code_point(std::string_view text, std::size_t& pos);

}  // namespace kelmo::kube
