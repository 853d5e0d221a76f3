/*
 * Turns a master password into two keys and seals the account's secrets under them. The password
 * and salt give an Argon2id master key, which HKDF splits; the encryption half wraps the user key,
 * and the user key seals the private-key seeds. Each sealed text is bound to a label and the user
 * id, so sealing and opening must pass the same pair.
 */
#include "vault/account_keys.h"

#include <fmt/format.h>

#include <cstring>

#include "vault/crypto/argon2id.h"
#include "vault/labels.h"

namespace kelmo::vault {
namespace {

Error invalid_params(const char* what) { return Error(std::string("invalid Argon2 parameters: ") + what); }

Result<Key32> argon2id_master_key(std::string_view password, std::span<const std::uint8_t> salt,
                                  const KdfParams& kdf) {
    if (kdf.algorithm != "argon2id") return Error("unsupported KDF " + kdf.algorithm);
    // Argon2's own limits come first, the bounds of KdfBounds after them. With 4 lanes Argon2
    // needs 8 * 4 = 32 KiB, so 32768 KiB passes here and is then refused as weaker than 65536.
    if (salt.size() < 16) return Error("KDF salt too short");
    if (kdf.memory_kib < 8) return invalid_params("memory cost is too small");
    if (kdf.parallelism == 0) return invalid_params("not enough threads");
    if (kdf.parallelism > 16777215) return invalid_params("too many threads");
    if (std::uint64_t(kdf.memory_kib) < 8ull * kdf.parallelism) return invalid_params("memory cost is too small");
    if (kdf.iterations == 0) return invalid_params("time cost is too small");
    if (kdf.memory_kib < KdfBounds::kMinMemoryKib || kdf.iterations < KdfBounds::kMinIterations)
        return Error(fmt::format("key derivation settings are too weak (at least {} KiB and {} iterations)",
                                 KdfBounds::kMinMemoryKib, KdfBounds::kMinIterations));
    if (kdf.memory_kib > KdfBounds::kMaxMemoryKib || kdf.iterations > KdfBounds::kMaxIterations ||
        kdf.parallelism > KdfBounds::kMaxParallelism)
        return Error(fmt::format(
            "key derivation settings need more than this device allows (at most {} KiB, {} iterations, {} lanes)",
            KdfBounds::kMaxMemoryKib, KdfBounds::kMaxIterations, KdfBounds::kMaxParallelism));
    auto key = crypto::argon2id_32(as_bytes(password), salt, kdf.memory_kib, kdf.iterations, kdf.parallelism);
    if (!key) return Error("Argon2id failed: " + key.error().message());
    return key;
}

// A text sealed for another user or another purpose fails to open, even under the right key.
AssociatedData user_ad(std::string_view label, const Uuid& user_id) {
    AssociatedData ad(label);
    ad.bytes(user_id.bytes);
    return ad;
}

}  // namespace

Result<PasswordKeys> derive_account_keys(std::string_view password, std::span<const std::uint8_t> salt,
                                         const KdfParams& kdf) {
    KELMO_TRY(master, argon2id_master_key(password, salt, kdf));
    auto split = as_bytes(labels::kMasterKeySplitSalt);
    // Same master key and salt, different info labels: the service receives the authentication key
    // and cannot compute the encryption key from it.
    return PasswordKeys{hkdf32(master, split, labels::kAuthKeyInfo), hkdf32(master, split, labels::kEncryptionKeyInfo)};
}

Bytes wrap_user_key(const Key32& encryption_key, const Uuid& user_id, const Key32& user_key) {
    return seal(encryption_key, user_key, user_ad(labels::kPasswordWrapData, user_id));
}

Result<Key32> unwrap_user_key(const Key32& encryption_key, const Uuid& user_id, std::span<const std::uint8_t> sealed) {
    KELMO_TRY(plain, open_sealed(encryption_key, sealed, user_ad(labels::kPasswordWrapData, user_id)));
    return key32_from(plain);
}

PrivateKeys generate_private_keys() {
    PrivateKeys k;
    fill_random(k.mlkem_seed.span());
    fill_random(k.x25519_secret.span());
    fill_random(k.ed25519_seed.span());
    fill_random(k.mldsa_seed.span());
    return k;
}

// The sealed layout is fixed and differs from the member order: X25519 at 0, ML-KEM at 32, Ed25519
// at 96, ML-DSA at 128, ending at 160. open_private_keys reads the same offsets, so change both
// together or existing bundles come back scrambled.
Bytes seal_private_keys(const Key32& user_key, const Uuid& user_id, const PrivateKeys& keys) {
    crypto::SecretArray<PrivateKeys::kSealedPlainSize> plain;
    std::uint8_t* p = plain.data();
    std::memcpy(p, keys.x25519_secret.data(), 32);
    std::memcpy(p + 32, keys.mlkem_seed.data(), 64);
    std::memcpy(p + 96, keys.ed25519_seed.data(), 32);
    std::memcpy(p + 128, keys.mldsa_seed.data(), 32);
    return seal(user_key, plain, user_ad(labels::kPrivateKeysData, user_id));
}

Result<PrivateKeys> open_private_keys(const Key32& user_key, const Uuid& user_id, std::span<const std::uint8_t> sealed) {
    KELMO_TRY(plain, open_sealed(user_key, sealed, user_ad(labels::kPrivateKeysData, user_id)));
    // Checked before copying, since the offsets below read up to byte 160.
    if (plain.size() != PrivateKeys::kSealedPlainSize) return Error("bad private key bundle length");
    const std::uint8_t* p = plain.data();
    PrivateKeys k;
    std::memcpy(k.x25519_secret.data(), p, 32);
    std::memcpy(k.mlkem_seed.data(), p + 32, 64);
    std::memcpy(k.ed25519_seed.data(), p + 96, 32);
    std::memcpy(k.mldsa_seed.data(), p + 128, 32);
    return k;
}

}  // namespace kelmo::vault
