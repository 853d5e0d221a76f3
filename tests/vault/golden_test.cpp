// A vault stored by an earlier build must open in every later one: these
// tests read a committed vault and the values made with it, and pin the
// domain-separation labels every stored byte depends on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "temp_dir.h"
#include "test_util.h"
#include "vault/crypto/base64.h"
#include "vault/item_crypto.h"
#include "vault/key_grant.h"
#include "vault/labels.h"
#include "vault/recovery_key.h"
#include "vault/vault.h"

namespace kelmo::vault {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The stored vault.json opens only with this password, and the writer at the end uses it too, so a
// change here needs both golden files written anew.
constexpr const char* kGoldenPassword = "golden master password";

// Without KELMO_SOURCE_DIR the path is relative, so the tests must then start in the source root.
// The writer uses the same path and so writes into the source tree.
fs::path golden_dir() {
    const char* root = std::getenv("KELMO_SOURCE_DIR");
    return fs::path(root ? root : ".") / "tests/vault/vectors/golden";
}

// The texts are spelled out a second time on purpose: an edit to a label then fails here instead
// of quietly making stored bytes unreadable. A new label needs its own row, as nothing here
// notices a missing one.
TEST(Labels, AreFrozen) {
    const std::pair<std::string_view, std::string_view> table[] = {
        {labels::kMasterKeySplitSalt, "kelmo-vault/master-key-split/v1"},
        {labels::kAuthKeyInfo, "kelmo-vault/auth-key/v1"},
        {labels::kEncryptionKeyInfo, "kelmo-vault/encryption-key/v1"},
        {labels::kRecoveryAuthInfo, "kelmo-vault/recovery-auth/v1"},
        {labels::kRecoveryWrapInfo, "kelmo-vault/recovery-wrap/v1"},
        {labels::kGrantWrapInfo, "kelmo-vault/grant-wrap/v1"},
        {labels::kHybridKemPrefix, "kelmo-vault/hybrid-kem/v1"},
        {labels::kFingerprintPrefix, "kelmo-vault/fingerprint/v1"},
        {labels::kKeyGrantContext, "kelmo-vault/key-grant/v1"},
        {labels::kPasswordWrapData, "kelmo-vault/ad/password-wrap/v1"},
        {labels::kRecoveryWrapData, "kelmo-vault/ad/recovery-wrap/v1"},
        {labels::kPrivateKeysData, "kelmo-vault/ad/private-keys/v1"},
        {labels::kGrantData, "kelmo-vault/ad/grant/v1"},
        {labels::kItemData, "kelmo-vault/ad/item/v1"},
        {labels::kLocalStoreData, "kelmo-vault/store/v1:"},
    };
    // Besides matching its text, each label must differ from the ones before it, since two uses
    // sharing a label would no longer be separated. Starting j below i compares each pair once: 15
    // rows give 105 comparisons.
    for (std::size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(table[i].first, table[i].second);
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(table[i].first, table[j].first);
    }
}

TEST(GoldenVault, StoredVaultStillOpens) {
    json g = test::load_vectors("golden/values.json");
    test::TempDir dir;
    // The vault is opened on a copy, so nothing done to it here, such as the recovery with another
    // password at the end, reaches the committed file.
    fs::copy_file(golden_dir() / "vault.json", dir.path() / "vault.json");
    auto opened = Vault::open(dir.path());
    ASSERT_TRUE(opened.ok()) << opened.error().chain();
    Vault vault = std::move(*opened);
    ASSERT_TRUE(std::holds_alternative<StatusLocked>(vault.status()));
    ASSERT_TRUE(vault.unlock_blocking(kGoldenPassword).ok());
    auto items = vault.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::get<Host>(items[0].second.item).address, "golden.example");

    // An ASSERT in this lambda leaves only the lambda: the lock and recovery steps below still run
    // after a failure in here.
    vault.with_state([&](const VaultState& s) {
        const Header& h = *s.header;
        // Master-key split and the authentication key label.
        auto keys = derive_account_keys(kGoldenPassword, *crypto::base64_decode(h.kdf_salt), h.kdf);
        ASSERT_TRUE(keys.ok());
        EXPECT_EQ(crypto::base64_encode(keys->auth_key), g["auth_key"].get<std::string>());
        // Fingerprint prefix.
        EXPECT_EQ(*key_fingerprint(h.public_keys), h.key_fingerprint);
        // Two steps tell the causes apart: the line above recomputes the fingerprint from the
        // stored public keys, this one ties the header to values.json, so a header and values from
        // different runs fail here.
        EXPECT_EQ(h.key_fingerprint, g["fingerprint"].get<std::string>());
        // Recovery authenticator.
        auto recovery = parse_recovery_key(g["recovery_key"].get<std::string>());
        ASSERT_TRUE(recovery.ok());
        EXPECT_EQ(crypto::base64_encode(recovery_authenticator(*recovery)), g["recovery_auth"].get<std::string>());
        // Grant wrap, grant data, key-grant context and hybrid KEM prefix.
        const json& jg = g["grant"];
        // The fields are filled by position, so this order must follow the declaration of
        // KeyGrant. The last braces build the signature, Ed25519 first.
        KeyGrant grant{*Uuid::parse(jg["vault_id"].get<std::string>()),
                       *Uuid::parse(jg["user_id"].get<std::string>()),
                       jg["key_generation"],
                       *Uuid::parse(jg["granted_by"].get<std::string>()),
                       jg["kem_ct_x25519"],
                       jg["kem_ct_mlkem768"],
                       jg["wrapped_key"],
                       {jg["ed25519"], jg["mldsa65"]}};
        // The writer granted the key from the account to itself, which is why the account's own
        // public keys stand for the granter's and its own private keys open the grant.
        auto vault_key = open_key_grant(grant, h.user_id, s.unlocked->private_keys, h.public_keys);
        ASSERT_TRUE(vault_key.ok()) << vault_key.error().chain();
        // The same key is reached by two paths, through the grant and through the unlocked body,
        // and both must agree for generation 1.
        EXPECT_TRUE(*vault_key == *s.unlocked->body.vault_key(h.personal_vault_id, 1));
        // Item data label.
        const json& je = g["envelope"];
        // The personal vault and the 1 repeat what the writer passed to encrypt_item. The id is
        // random in each writer run, so it has to come from the file.
        ItemEnvelope env{*Uuid::parse(je["id"].get<std::string>()), h.personal_vault_id, ItemKind::Host, 1,
                         je["ciphertext"], false};
        // The key taken from the grant is used here, so this step also shows that the granted key
        // really opens items.
        auto item = decrypt_item(*vault_key, env);
        ASSERT_TRUE(item.ok()) << item.error().chain();
        EXPECT_EQ(std::get<Host>(*item).label, "golden");
    });

    // Recovery wrap labels.
    vault.lock();
    // Recovery starts from a locked vault and gets only the recovery key and a new password, so
    // the golden password plays no part in it.
    ASSERT_TRUE(vault.recover_account_blocking(g["recovery_key"].get<std::string>(), "another password").ok());
}

// Writes the files above; run by hand only when the format gains something new:
//   vault_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteGoldenVault'
TEST(GoldenVault, DISABLED_WriteGoldenVault) {
    fs::create_directories(golden_dir());
    std::error_code ec;
    // The error_code overload keeps a missing file from throwing on the first run. An older
    // vault.json must be gone before the open below, or the new account would meet the old one.
    fs::remove(golden_dir() / "vault.json", ec);
    Vault vault = std::move(*Vault::open(golden_dir()));
    auto recovery = vault.create_local_account_blocking("Golden", "golden@example.com", kGoldenPassword);
    ASSERT_TRUE(recovery.ok());
    Host h;
    h.label = "golden";
    h.address = "golden.example";
    const Uuid personal = vault.vaults()[0].id;
    ASSERT_TRUE(vault.save_item_blocking(std::nullopt, personal, h).ok());
    json out;
    out["recovery_key"] = *recovery;
    vault.with_state([&](const VaultState& s) {
        const Header& hd = *s.header;
        auto keys = derive_account_keys(kGoldenPassword, *crypto::base64_decode(hd.kdf_salt), hd.kdf);
        out["auth_key"] = crypto::base64_encode(keys->auth_key);
        out["fingerprint"] = hd.key_fingerprint;
        out["recovery_auth"] = crypto::base64_encode(recovery_authenticator(*parse_recovery_key(*recovery)));
        Key32 key = *s.unlocked->body.vault_key(personal, 1);
        // Granter and receiver are the same account, which lets the reading test open the grant
        // with nothing but the stored vault.
        auto g = *make_key_grant(hd.user_id, s.unlocked->private_keys, hd.user_id, hd.public_keys, personal, 1, key);
        out["grant"] = {{"vault_id", g.vault_id.text()},     {"user_id", g.user_id.text()},
                        {"key_generation", g.key_generation}, {"granted_by", g.granted_by.text()},
                        {"kem_ct_x25519", g.kem_ct_x25519},   {"kem_ct_mlkem768", g.kem_ct_mlkem768},
                        {"wrapped_key", g.wrapped_key},       {"ed25519", g.signature.ed25519},
                        {"mldsa65", g.signature.mldsa65}};
        // This envelope is separate from the item saved above: it has its own id and lives only in
        // values.json.
        Uuid id = Uuid::random();
        out["envelope"] = {{"id", id.text()}, {"ciphertext", *encrypt_item(key, id, personal, 1, h)}};
    });
    // Both files belong to one run: the keys are generated anew each time, so replacing only one
    // of them makes the reading test fail.
    test::spit(golden_dir() / "values.json", out.dump(1) + "\n");
}

}  // namespace
}  // namespace kelmo::vault
