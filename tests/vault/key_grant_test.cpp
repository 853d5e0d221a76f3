/*
 * Checks that a vault key passed from one account to another opens for its addressee, and that a
 * change to the grant is noticed. The fixture builds two accounts and one grant from alice to bob
 * at generation 3, and the tests open that grant or altered copies of it. A copy that keeps the
 * old signature stops at the signature check. A copy signed again through grant_signed_bytes and
 * hybrid_sign gets past it and reaches the decoding and unwrapping behind.
 */
#include <gtest/gtest.h>

#include "vault/crypto/base64.h"
#include "vault/key_grant.h"

namespace kelmo::vault {
namespace {

struct Account {
    Uuid id = Uuid::random();
    PrivateKeys priv = generate_private_keys();
    PublicKeys pub = derive_public_keys(priv);
};

class KeyGrants : public ::testing::Test {
protected:
    Account alice, bob;
    Uuid vault = Uuid::random();
    Key32 vault_key = random_key32();
    // Members are initialised in the order they are declared, so the accounts, the vault id and
    // the key must stay above the grant that is made from them.
    KeyGrant grant = *make_key_grant(alice.id, alice.priv, bob.id, bob.pub, vault, 3, vault_key);
};

TEST_F(KeyGrants, RecipientOpensVaultKey) {
    auto k = open_key_grant(grant, bob.id, bob.priv, alice.pub);
    ASSERT_TRUE(k.ok()) << k.error().chain();
    EXPECT_TRUE(*k == vault_key);
    EXPECT_EQ(open_key_grant(grant, alice.id, alice.priv, alice.pub).error().message(),
              "key grant is addressed to someone else");
}

TEST_F(KeyGrants, EveryFieldIsSigned) {
    // Turns 'A' into 'B' and any other character into 'A', so the text differs but stays within
    // the base64 alphabet. The field must have at least six characters.
    auto flip_char = [](std::string& s) { s[5] = s[5] == 'A' ? 'B' : 'A'; };
    std::vector<std::pair<const char*, void (*)(KeyGrant&)>> edits = {
        {"generation", [](KeyGrant& g) { g.key_generation++; }},
        {"vault", [](KeyGrant& g) { g.vault_id.bytes[0] ^= 1; }},
        {"granter", [](KeyGrant& g) { g.granted_by.bytes[15] ^= 1; }},
    };
    for (auto& [what, edit] : edits) {
        KeyGrant g = grant;
        edit(g);
        EXPECT_EQ(open_key_grant(g, bob.id, bob.priv, alice.pub).error().message(), "key grant signature is invalid")
            << what;
    }
    for (std::string KeyGrant::*field : {&KeyGrant::kem_ct_x25519, &KeyGrant::kem_ct_mlkem768, &KeyGrant::wrapped_key}) {
        KeyGrant g = grant;
        flip_char(g.*field);
        auto r = open_key_grant(g, bob.id, bob.priv, alice.pub);
        EXPECT_EQ(r.error().message(), "key grant signature is invalid");
    }
    auto wrong_signer = open_key_grant(grant, bob.id, bob.priv, bob.pub);
    EXPECT_EQ(wrong_signer.error().message(), "key grant signature is invalid");
    // Both halves of the hybrid signature are tried and reported, even though the first has
    // already failed.
    EXPECT_EQ(wrong_signer.error().causes().at(0), "invalid signature (ed25519 ok: false, ml-dsa-65 ok: false)");
}

TEST_F(KeyGrants, SignedFieldsAreDecodedAsTheyStand) {
    // Signed with white space after a field, the grant still is no base64 there.
    for (std::string KeyGrant::*field : {&KeyGrant::kem_ct_x25519, &KeyGrant::kem_ct_mlkem768, &KeyGrant::wrapped_key}) {
        KeyGrant g = grant;
        g.*field += "\n";
        g.signature = *hybrid_sign(alice.priv, "kelmo-vault/key-grant/v1", grant_signed_bytes(g));
        ASSERT_TRUE(verify_key_grant(g, alice.pub).ok());
        // The newline is byte 10 and stands last, at index size() - 1. The wrapped key of 72 bytes
        // encodes to 96 characters, so its error names offset 96.
        EXPECT_EQ(open_key_grant(g, bob.id, bob.priv, alice.pub).error().message(),
                  "invalid base64: Invalid symbol 10, offset " + std::to_string((g.*field).size() - 1) + ".");
    }
}

TEST_F(KeyGrants, WrappedKeyBoundToVault) {
    // A correctly signed grant whose key was sealed for another vault.
    KeyGrant other = *make_key_grant(alice.id, alice.priv, bob.id, bob.pub, Uuid::random(), 3, vault_key);
    other.vault_id = vault;
    // The new signature covers the swapped vault id, which leaves the unwrapping as the step that
    // has to refuse the grant.
    other.signature = *hybrid_sign(alice.priv, "kelmo-vault/key-grant/v1", grant_signed_bytes(other));
    auto r = open_key_grant(other, bob.id, bob.priv, alice.pub);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().chain(), "cannot unwrap vault key: decryption failed (wrong key or tampered data)");
}

TEST_F(KeyGrants, TwoGrantsOfOneKeyDiffer) {
    // Sender, recipient, vault, generation and key are all the same here, so the differences come
    // from fresh randomness in each call.
    KeyGrant again = *make_key_grant(alice.id, alice.priv, bob.id, bob.pub, vault, 3, vault_key);
    EXPECT_NE(again.kem_ct_x25519, grant.kem_ct_x25519);
    EXPECT_NE(again.kem_ct_mlkem768, grant.kem_ct_mlkem768);
    EXPECT_NE(again.wrapped_key, grant.wrapped_key);
    EXPECT_NE(again.signature.mldsa65, grant.signature.mldsa65);
    EXPECT_EQ(crypto::base64_decode(grant.kem_ct_mlkem768)->size(), 1088u);
    EXPECT_EQ(crypto::base64_decode(grant.wrapped_key)->size(), 72u);
}

}  // namespace
}  // namespace kelmo::vault
