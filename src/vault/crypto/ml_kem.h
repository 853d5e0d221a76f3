#pragma once
// ML-KEM-768 (FIPS 203): deterministic key generation from (d, z),
// encapsulation with caller-given randomness, and decapsulation with
// implicit rejection. Work on secrets runs without secret-dependent
// branches or memory indices.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelmo::vault::crypto::mlkem768 {

inline constexpr std::size_t kEncapsulationKeySize = 1184;
inline constexpr std::size_t kDecapsulationKeySize = 2400;
inline constexpr std::size_t kCiphertextSize = 1088;
inline constexpr std::size_t kSharedSecretSize = 32;

using EncapsulationKey = std::span<const std::uint8_t, kEncapsulationKeySize>;

// ML-KEM.KeyGen_internal(d, z).
void keygen_internal(std::span<const std::uint8_t, 32> d, std::span<const std::uint8_t, 32> z,
                     std::span<std::uint8_t, kEncapsulationKeySize> ek,
                     std::span<std::uint8_t, kDecapsulationKeySize> dk);

// The encapsulation-key check: every twelve-bit coefficient is below q.
bool check_encapsulation_key(EncapsulationKey ek);

// H(ek), kept beside a parsed key so encapsulation need not hash it again.
std::array<std::uint8_t, 32> hash_encapsulation_key(EncapsulationKey ek);

// ML-KEM.Encaps_internal(ek, m) with H(ek) given.
void encaps_internal(EncapsulationKey ek, std::span<const std::uint8_t, 32> ek_hash,
                     std::span<const std::uint8_t, 32> m,
                     std::span<std::uint8_t, kCiphertextSize> ct,
                     std::span<std::uint8_t, kSharedSecretSize> shared_secret);

// ML-KEM.Decaps_internal(dk, c): a damaged ciphertext yields the rejection secret.
void decaps(std::span<const std::uint8_t, kDecapsulationKeySize> dk,
            std::span<const std::uint8_t, kCiphertextSize> ct,
            std::span<std::uint8_t, kSharedSecretSize> shared_secret);

}  // namespace kelmo::vault::crypto::mlkem768
