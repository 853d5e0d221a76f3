#pragma once
// Argon2id version 0x13 (libargon2, which allows several lanes).
#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"
#include "vault/crypto/secret.h"

namespace kelmo::vault::crypto {

// Errors carry the description alone ("memory cost is too small", ...).
Result<Key32> argon2id_32(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                          std::uint32_t memory_kib, std::uint32_t iterations, std::uint32_t lanes);

}  // namespace kelmo::vault::crypto
