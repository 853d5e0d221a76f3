#pragma once
// FNV-1a, 64-bit: a tiny stable hash for element ids that follow an item's key.
#include <cstdint>
#include <string_view>

namespace kelmo::core {

inline constexpr std::uint64_t kFnv64Offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv64Prime = 0x100000001b3ULL;

constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFnv64Offset) {
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnv64Prime;
    }
    return hash;
}

}  // namespace kelmo::core
