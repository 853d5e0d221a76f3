#pragma once
// HKDF-SHA-256 (RFC 5869) producing one 32-byte block.
#include <cstdint>
#include <optional>
#include <span>

#include "vault/crypto/secret.h"

namespace kelmo::vault::crypto {

// No salt means 32 zero bytes.
Key32 hkdf_sha256_32(std::span<const std::uint8_t> ikm, std::optional<std::span<const std::uint8_t>> salt,
                     std::span<const std::uint8_t> info);

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);

}  // namespace kelmo::vault::crypto
