#pragma once
// Master password to keys, the wrapped user key and the private-key bundle.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.h"
#include "vault/account_records.h"
#include "vault/sealed_box.h"

namespace kelmo::vault {

// Bounds for derivation settings that come from a file or a server: never
// weaker than what new accounts get (a server handing out weak settings would
// receive a login key from which the master password is cheap to guess),
// never more than a desktop can afford.
struct KdfBounds {
    static constexpr std::uint32_t kMinMemoryKib = 65536;
    static constexpr std::uint32_t kMinIterations = 3;
    static constexpr std::uint32_t kMaxMemoryKib = 1024 * 1024;  // 1 GiB
    static constexpr std::uint32_t kMaxIterations = 16;
    static constexpr std::uint32_t kMaxParallelism = 16;
};

struct PasswordKeys {
    Key32 auth_key;
    Key32 encryption_key;
};

// Four seeds, 160 bytes in all; every key pair of the account follows from them.
struct PrivateKeys {
    crypto::SecretArray<64> mlkem_seed;  // d || z
    Key32 x25519_secret;
    Key32 ed25519_seed;
    Key32 mldsa_seed;

    static constexpr std::size_t kSealedPlainSize = 160;
    friend bool operator==(const PrivateKeys&, const PrivateKeys&) = default;
};

// Argon2id master key split by HKDF. Slow: run it on the blocking pool.
Result<PasswordKeys> derive_account_keys(std::string_view password, std::span<const std::uint8_t> salt,
                                         const KdfParams& kdf);

Bytes wrap_user_key(const Key32& encryption_key, const Uuid& user_id, const Key32& user_key);
Result<Key32> unwrap_user_key(const Key32& encryption_key, const Uuid& user_id, std::span<const std::uint8_t> sealed);

PrivateKeys generate_private_keys();
Bytes seal_private_keys(const Key32& user_key, const Uuid& user_id, const PrivateKeys& keys);
Result<PrivateKeys> open_private_keys(const Key32& user_key, const Uuid& user_id, std::span<const std::uint8_t> sealed);

}  // namespace kelmo::vault
