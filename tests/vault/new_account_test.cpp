/*
 * Checks how new_account_keys validates and tidies its input, and that the key material it returns
 * fits together. The first two tests feed it tables of names, emails and passwords. The last one
 * makes two accounts from the same input, opens every wrapped key of the first with its matching
 * secret, and then compares the two for fresh random values.
 */
#include <gtest/gtest.h>

#include "vault/crypto/base64.h"
#include "vault/new_account.h"
#include "vault/recovery_key.h"

namespace kelmo::vault {
namespace {

using crypto::decode_base64_trimmed;

TEST(NewAccountKeys, InputChecks) {
    struct Case {
        std::string name, email, password, error;
    } cases[] = {
        {"", "a@b.c", "1234567", "master password must be at least 8 characters"},
        {"", "a@b.c", "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", "master password must be at least 8 characters"},  // 8 bytes, 4 chars
        {"", "nobody", "12345678", "enter a valid email address"},
    };
    for (const auto& c : cases) {
        auto r = new_account_keys(c.name, c.email, c.password, KdfParams::defaults());
        ASSERT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error().message(), c.error);
    }
    // The name, email and password would pass here, so the refusal comes from the key derivation
    // parameters.
    auto weak = new_account_keys("", "a@b.c", "12345678", KdfParams{"argon2id", 8, 1, 1});
    EXPECT_FALSE(weak.ok());
}

// The email is trimmed and lower-cased, while the password is taken untouched, so eight spaces
// count as eight characters. A name that is blank after trimming falls back to the part of the
// email before the "@": " " with "Bob@x" gives "bob", and "@" alone gives an empty name.
TEST(NewAccountKeys, NamesAndPasswordsAsTyped) {
    struct Case {
        std::string name, email, password, want_email, want_name;
    } cases[] = {
        {"  Alice  ", "  Alice@Example.COM ", "        ", "alice@example.com", "Alice"},  // 8 spaces
        {" ", "Bob@x", "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", "bob@x", "bob"},
        {"", "@", "12345678", "@", ""},
        // Unicode white space and capitals too: NBSP, ideographic space, "Ä".
        {"\xc2\xa0\xe3\x80\x80", "\xc2\xa0\xc3\x84rger@Example.COM\xe3\x80\x80", "12345678", "\xc3\xa4rger@example.com",
         "\xc3\xa4rger"},
        {"\xc2\xa0Zo\xc3\xab\xe3\x80\x80", "z@x", "12345678", "z@x", "Zo\xc3\xab"},
    };
    for (const auto& c : cases) {
        auto r = new_account_keys(c.name, c.email, c.password, KdfParams::defaults());
        ASSERT_TRUE(r.ok()) << r.error().message();
        EXPECT_EQ(r->email, c.want_email);
        EXPECT_EQ(r->name, c.want_name);
    }
}

TEST(NewAccountKeys, MaterialFitsTogether) {
    auto a = new_account_keys("A", "a@b.c", "correct horse", KdfParams::defaults());
    auto b = new_account_keys("A", "a@b.c", "correct horse", KdfParams::defaults());
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->public_keys, derive_public_keys(a->private_keys));
    EXPECT_EQ(a->key_fingerprint, *key_fingerprint(a->public_keys));
    EXPECT_EQ(decode_base64_trimmed(a->kdf_salt)->size(), 16u);
    EXPECT_EQ(a->personal_vault_name, "Personal");

    // The user key is wrapped twice, once under the password and once under the recovery key. Both
    // routes must lead to the same key, because the private keys are sealed under it.
    auto user_key = unwrap_user_key(a->password_keys.encryption_key, a->user_id, *decode_base64_trimmed(a->wrapped_user_key));
    ASSERT_TRUE(user_key.ok());
    EXPECT_TRUE(*user_key == a->user_key);
    auto via_recovery = unwrap_user_key_with_recovery_key(a->recovery_key, a->user_id,
                                                          *decode_base64_trimmed(a->recovery_wrapped_user_key));
    ASSERT_TRUE(via_recovery.ok());
    EXPECT_TRUE(*via_recovery == a->user_key);
    EXPECT_EQ(a->recovery_auth, crypto::base64_encode(recovery_authenticator(a->recovery_key)));
    auto priv = open_private_keys(a->user_key, a->user_id, *decode_base64_trimmed(a->encrypted_private_keys));
    ASSERT_TRUE(priv.ok());
    EXPECT_TRUE(*priv == a->private_keys);

    ASSERT_EQ(a->personal_vault_grants.size(), 1u);
    const KeyGrant& g = a->personal_vault_grants[0];
    EXPECT_EQ(g.vault_id, a->personal_vault_id);
    EXPECT_EQ(g.key_generation, 1u);
    // The creator grants the personal vault key to itself, so one account supplies both the
    // recipient's private keys and the signer's public keys.
    auto vault_key = open_key_grant(g, a->user_id, a->private_keys, a->public_keys);
    ASSERT_TRUE(vault_key.ok()) << vault_key.error().chain();
    EXPECT_TRUE(*vault_key == a->personal_vault_key);

    // Name, email and password were identical, so none of these values may be derived from them
    // alone.
    EXPECT_NE(a->user_id, b->user_id);
    EXPECT_NE(a->personal_vault_id, b->personal_vault_id);
    EXPECT_NE(a->kdf_salt, b->kdf_salt);
    EXPECT_NE(a->public_keys, b->public_keys);
    EXPECT_FALSE(a->user_key == b->user_key);
}

}  // namespace
}  // namespace kelmo::vault
