#pragma once
// The text form of a 16-byte identifier, for modules that hold ids as raw bytes.
#include <array>
#include <cstdint>
#include <string>

namespace kelmo::core {

// 36 lower-case characters, 8-4-4-4-12.
std::string uuid_text(const std::array<std::uint8_t, 16>& bytes);

}  // namespace kelmo::core
