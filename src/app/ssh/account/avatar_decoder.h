#pragma once
// The account picture as the vault keeps it: PNG, JPEG or WebP recognised by
// content, the largest centred square scaled to 96 by 96 and stored as the
// base64 of an RGBA PNG. The vault's picture refresh takes this decoder.
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelmo::app {

inline constexpr int kAvatarSide = 96;
inline constexpr int kAvatarMaxPixels = 4096;  // per side
inline constexpr int kAvatarMemoryMib = 64;

Result<std::string> decode_avatar(std::string_view bytes);

}  // namespace kelmo::app
