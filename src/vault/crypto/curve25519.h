#pragma once
// X25519 and Ed25519 (libsodium), with the checks the vault relies on.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "vault/crypto/secret.h"

namespace kelmo::vault::crypto {

using Bytes32 = std::array<std::uint8_t, 32>;

// Public key of a (clamped) X25519 secret.
Bytes32 x25519_public(std::span<const std::uint8_t, 32> secret);
// Shared secret; nothing when it would be all zeros (small-order peer).
std::optional<Key32> x25519(std::span<const std::uint8_t, 32> secret, std::span<const std::uint8_t, 32> peer);

Bytes32 ed25519_public(std::span<const std::uint8_t, 32> seed);
std::array<std::uint8_t, 64> ed25519_sign(std::span<const std::uint8_t, 32> seed, std::span<const std::uint8_t> msg);
// Strict: canonical s, R and key not of small order, recomputed R equal to the encoded R.
bool ed25519_verify(std::span<const std::uint8_t, 32> pk, std::span<const std::uint8_t> msg,
                    std::span<const std::uint8_t, 64> sig);

enum class Ed25519KeyCheck { Ok, NotAPoint, SmallOrder };
Ed25519KeyCheck ed25519_check_public(std::span<const std::uint8_t, 32> pk);

}  // namespace kelmo::vault::crypto
