/*
 * Checks the path from password to keys: the password and salt give an authentication key and an
 * encryption key, an encryption key wraps the user key, and the user key seals the private keys.
 * The tests cover the limits on the derivation settings, the binding of wrapped data to one user,
 * and the exact sizes and byte order of what is stored.
 */
#include <gtest/gtest.h>

#include "vault/account_keys.h"

namespace kelmo::vault {
namespace {

const Bytes kSalt(16, 0x11);

TEST(DeriveAccountKeys, RefusesBadSettingsInOrder) {
    // Several rows break more than one rule, which fixes the order of the checks. scrypt with a
    // 10-byte salt reports the name, so the name comes before the salt. 7 KiB is also too weak,
    // but the Argon2 limits are reported first. The smallest memory depends on the lanes: 4 lanes
    // need 8 * 4 = 32 KiB, so 31 fails.
    struct Case {
        KdfParams kdf;
        std::size_t salt;
        std::string error;
    } cases[] = {
        {{"Argon2id", 65536, 3, 4}, 16, "unsupported KDF Argon2id"},
        {{"scrypt", 65536, 3, 4}, 10, "unsupported KDF scrypt"},
        {{"argon2id", 65536, 3, 4}, 15, "KDF salt too short"},
        {{"argon2id", 7, 3, 1}, 16, "invalid Argon2 parameters: memory cost is too small"},
        {{"argon2id", 65536, 3, 0}, 16, "invalid Argon2 parameters: not enough threads"},
        {{"argon2id", 1u << 30, 3, 16777216}, 16, "invalid Argon2 parameters: too many threads"},
        {{"argon2id", 31, 3, 4}, 16, "invalid Argon2 parameters: memory cost is too small"},
        {{"argon2id", 65536, 0, 4}, 16, "invalid Argon2 parameters: time cost is too small"},
        // Settings from a file or server may not be weaker than new accounts get...
        {{"argon2id", 65535, 3, 4}, 16, "key derivation settings are too weak (at least 65536 KiB and 3 iterations)"},
        {{"argon2id", 65536, 2, 4}, 16, "key derivation settings are too weak (at least 65536 KiB and 3 iterations)"},
        // ...nor ask for more than a desktop can give.
        {{"argon2id", 1048577, 3, 4}, 16,
         "key derivation settings need more than this device allows (at most 1048576 KiB, 16 iterations, 16 lanes)"},
        {{"argon2id", 65536, 17, 4}, 16,
         "key derivation settings need more than this device allows (at most 1048576 KiB, 16 iterations, 16 lanes)"},
        {{"argon2id", 65536, 3, 17}, 16,
         "key derivation settings need more than this device allows (at most 1048576 KiB, 16 iterations, 16 lanes)"},
    };
    for (const auto& c : cases) {
        // The salt column is a length; the bytes themselves are all 1, since just their number
        // matters here.
        auto r = derive_account_keys("password", Bytes(c.salt, 1), c.kdf);
        ASSERT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error().message(), c.error);
    }
}

TEST(DeriveAccountKeys, DeterministicPerSaltAndSplit) {
    auto a = derive_account_keys("correct horse", kSalt, KdfParams::defaults());
    auto b = derive_account_keys("correct horse", kSalt, KdfParams::defaults());
    auto c = derive_account_keys("correct horse", Bytes(16, 0x12), KdfParams::defaults());
    // Fatal, as the results are dereferenced below. It also shows that the default settings pass
    // the limits tested above.
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_TRUE(a->auth_key == b->auth_key);
    EXPECT_TRUE(a->encryption_key == b->encryption_key);
    // The two halves must differ, so that knowing the authentication key does not hand over the
    // encryption key.
    EXPECT_FALSE(a->auth_key == a->encryption_key);
    EXPECT_FALSE(a->auth_key == c->auth_key);
}

TEST(UserKeyWrap, OpensOnlyWithSameKeyAndUser) {
    Key32 enc = random_key32(), other = random_key32(), user_key = random_key32();
    Uuid user = Uuid::random();
    Bytes wrapped = wrap_user_key(enc, user, user_key);
    // The 32-byte key grows by 40 bytes when wrapped. The private key bundle below grows by the
    // same amount, from 160 to 200.
    EXPECT_EQ(wrapped.size(), 72u);
    auto back = unwrap_user_key(enc, user, wrapped);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(*back == user_key);
    EXPECT_FALSE(unwrap_user_key(other, user, wrapped).ok());
    // The key is right here and just the user differs, yet the error is the one for a wrong key:
    // the user id is part of what is authenticated.
    EXPECT_EQ(unwrap_user_key(enc, Uuid::random(), wrapped).error().message(),
              "decryption failed (wrong key or tampered data)");
}

TEST(PrivateKeyBundle, SealsInFixedOrderAndChecksLength) {
    Key32 user_key = random_key32();
    Uuid user = Uuid::random();
    PrivateKeys keys = generate_private_keys();
    Bytes sealed = seal_private_keys(user_key, user, keys);
    // 32 + 64 + 32 + 32 = 160 bytes of key material, plus 40 for sealing.
    EXPECT_EQ(sealed.size(), 200u);
    auto back = open_private_keys(user_key, user, sealed);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(*back == keys);
    EXPECT_FALSE(open_private_keys(user_key, Uuid::random(), sealed).ok());

    // The plaintext order is X25519 || ML-KEM d||z || Ed25519 || ML-DSA.
    auto plain = open_sealed(user_key, sealed, AssociatedData("kelmo-vault/ad/private-keys/v1").bytes(user.bytes));
    ASSERT_TRUE(plain.ok());
    // The bundle is opened without open_private_keys, because a seal and open pair that both
    // changed the order would still agree with each other. Stored bundles depend on these offsets;
    // the last seed starts at 32 + 64 + 32 = 128.
    EXPECT_EQ(std::memcmp(plain->data(), keys.x25519_secret.data(), 32), 0);
    EXPECT_EQ(std::memcmp(plain->data() + 32, keys.mlkem_seed.data(), 64), 0);
    EXPECT_EQ(std::memcmp(plain->data() + 128, keys.mldsa_seed.data(), 32), 0);

    // One byte short of 160. It is sealed with the right key and associated data, so decryption
    // succeeds and the length check is what refuses it.
    Bytes short_plain(159, 3);
    Bytes bad = seal(user_key, short_plain, AssociatedData("kelmo-vault/ad/private-keys/v1").bytes(user.bytes));
    EXPECT_EQ(open_private_keys(user_key, user, bad).error().message(), "bad private key bundle length");
}

}  // namespace
}  // namespace kelmo::vault
