#pragma once
// ML-DSA-65 (FIPS 204): deterministic key generation from the seed xi,
// signing with a context string and caller-given randomness (fresh random
// bytes for the hedged variant, zeros for the deterministic one), and
// verification.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelmo::vault::crypto::mldsa65 {

inline constexpr std::size_t kPublicKeySize = 1952;
inline constexpr std::size_t kSecretKeySize = 4032;
inline constexpr std::size_t kSignatureSize = 3309;
inline constexpr std::size_t kMaxContextSize = 255;

// ML-DSA.KeyGen_internal(xi).
void keygen_internal(std::span<const std::uint8_t, 32> xi, std::span<std::uint8_t, kPublicKeySize> pk,
                     std::span<std::uint8_t, kSecretKeySize> sk);

// ML-DSA.Sign over 0 || len(ctx) || ctx || msg. False only when ctx is too long.
bool sign(std::span<const std::uint8_t, kSecretKeySize> sk, std::span<const std::uint8_t> msg,
          std::span<const std::uint8_t> ctx, std::span<const std::uint8_t, 32> rnd,
          std::span<std::uint8_t, kSignatureSize> sig);

// ML-DSA.Verify; a malformed signature or a too long context is a plain no.
bool verify(std::span<const std::uint8_t, kPublicKeySize> pk, std::span<const std::uint8_t> msg,
            std::span<const std::uint8_t> ctx, std::span<const std::uint8_t> sig);

}  // namespace kelmo::vault::crypto::mldsa65
