#pragma once
// The account's four key pairs used together: X25519 + ML-KEM-768 for key
// encapsulation, Ed25519 + ML-DSA-65 for signatures; and the key fingerprint.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "vault/account_keys.h"
#include "vault/account_records.h"
#include "vault/crypto/ml_dsa.h"
#include "vault/crypto/ml_kem.h"

namespace kelmo::vault {

// Decoded and checked public keys; made only by decode_public_keys.
struct PublicKeyMaterial {
    std::array<std::uint8_t, 32> x25519{};
    std::array<std::uint8_t, crypto::mlkem768::kEncapsulationKeySize> mlkem768{};
    std::array<std::uint8_t, 32> mlkem768_hash{};  // H(ek)
    std::array<std::uint8_t, 32> ed25519{};
    std::array<std::uint8_t, crypto::mldsa65::kPublicKeySize> mldsa65{};
};

struct HybridSignature {
    std::string ed25519;  // base64 of 64 bytes
    std::string mldsa65;  // base64 of 3,309 bytes
    friend bool operator==(const HybridSignature&, const HybridSignature&) = default;
};

struct HybridEncapsulation {
    std::array<std::uint8_t, 32> x25519_ct{};
    std::vector<std::uint8_t> mlkem768_ct;
    Key32 secret;
};

PublicKeys derive_public_keys(const PrivateKeys& keys);
Result<PublicKeyMaterial> decode_public_keys(const PublicKeys& keys);
// "ZRN-XXXX-XXXX-XXXX-XXXX-XXXX".
Result<std::string> key_fingerprint(const PublicKeys& keys);

Result<HybridEncapsulation> hybrid_encapsulate(const PublicKeyMaterial& recipient);
Result<Key32> hybrid_decapsulate(const PrivateKeys& keys, std::span<const std::uint8_t, 32> x25519_ct,
                                 std::span<const std::uint8_t> mlkem768_ct);

Result<HybridSignature> hybrid_sign(const PrivateKeys& keys, std::string_view context,
                                    std::span<const std::uint8_t> message);
Status hybrid_verify(const PublicKeyMaterial& signer, std::string_view context, std::span<const std::uint8_t> message,
                     const HybridSignature& signature);

}  // namespace kelmo::vault
