#pragma once
// XChaCha20-Poly1305-IETF over in-memory buffers (libsodium).
#include <cstdint>
#include <span>

namespace kelmo::vault::crypto {

inline constexpr std::size_t kXChaChaNonceSize = 24;
inline constexpr std::size_t kPoly1305TagSize = 16;

// Writes ciphertext || tag (plaintext size + 16 bytes) to `out`.
void xchacha_encrypt(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 24> nonce,
                     std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> ad,
                     std::span<std::uint8_t> out);

// Reads ciphertext || tag; false on any authentication failure (nothing is kept in `out`).
bool xchacha_decrypt(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 24> nonce,
                     std::span<const std::uint8_t> ciphertext_and_tag, std::span<const std::uint8_t> ad,
                     std::span<std::uint8_t> out);

}  // namespace kelmo::vault::crypto
