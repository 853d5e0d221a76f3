#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "temp_dir.h"
#include "vault/item_crypto.h"
#include "vault/key_grant.h"
#include "vault/vault.h"

namespace kelmo::vault {
namespace {

using test::slurp;
using test::spit;
using test::TempDir;

constexpr const char* kPassword = "correct horse battery";

Vault open_vault(const TempDir& dir) {
    auto v = Vault::open(dir.path());
    EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().chain());
    return std::move(*v);
}

class VaultAccount : public ::testing::Test {
protected:
    void SetUp() override {
        auto text = vault.create_local_account_blocking("  Alice ", "Alice@Example.com", kPassword);
        ASSERT_TRUE(text.ok()) << text.error().chain();
        recovery_text = *text;
    }
    TempDir dir;
    Vault vault = open_vault(dir);
    std::string recovery_text;
};

TEST(VaultHandle, EmptyFolderHasNoAccount) {
    TempDir dir;
    Vault v = open_vault(dir);
    EXPECT_TRUE(std::holds_alternative<StatusNoAccount>(v.status()));
    EXPECT_TRUE(v.items().empty());
    EXPECT_TRUE(v.vaults().empty());
    EXPECT_FALSE(v.require_server_account());
    EXPECT_TRUE(v.ensure_no_account().ok());
    EXPECT_FALSE(v.avatar());
    EXPECT_EQ(v.server_session().error().message(), "no account on this device");
    EXPECT_EQ(v.unlock_blocking(kPassword).error().message(), "no account on this device");
    v.lock();  // nothing to lock; still fine
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(VaultAccount, NewLocalAccountState) {
    EXPECT_EQ(recovery_text.size(), 74u);
    auto st = std::get<StatusUnlocked>(vault.status());
    EXPECT_EQ(st.email, "alice@example.com");
    EXPECT_EQ(st.name, "Alice");
    EXPECT_FALSE(st.server_url);
    EXPECT_EQ(st.key_fingerprint.size(), 28u);

    auto vaults = vault.vaults();
    ASSERT_EQ(vaults.size(), 1u);
    EXPECT_EQ(vaults[0].name, "Personal");
    EXPECT_EQ(vaults[0].key_generation, 1u);
    EXPECT_EQ(vaults[0].item_count, 0u);
    EXPECT_TRUE(vaults[0].owner.personal());
    EXPECT_EQ(vaults[0].my_role, OrgRole::Owner);
    vault.with_state([&](const VaultState& s) {
        const Body& b = s.unlocked->body;
        EXPECT_EQ(b.vault_keys.size(), 1u);
        EXPECT_TRUE(b.vault_key(vaults[0].id, 1).has_value());
        EXPECT_EQ(b.pinned_keys.at(st.user_id), st.key_fingerprint);
        EXPECT_EQ(s.header->personal_vault_id, vaults[0].id);
        EXPECT_FALSE(s.unlocked->auth_key);
    });

    EXPECT_EQ(vault.ensure_no_account().error().message(), "an account already exists on this device; sign out first");
    EXPECT_EQ(vault.create_local_account_blocking("B", "b@x", kPassword).error().message(),
              "an account already exists on this device; sign out first");
    EXPECT_EQ(vault.server_session().error().message(),
              "this is a local-only account; organizations and sync need a Kelmo server account");

    // The list counts the items held here, whatever count was stored; items come by ascending id.
    vault.with_state([](VaultState& s) { s.unlocked->body.vaults[0].item_count = 7; });
    const Uuid high = *Uuid::parse("ffffffff-0000-4000-8000-000000000000");
    const Uuid low = *Uuid::parse("00000000-0000-4000-8000-000000000000");
    ASSERT_TRUE(vault.save_item_blocking(high, vaults[0].id, Snippet{}).ok());
    ASSERT_TRUE(vault.save_item_blocking(low, vaults[0].id, Snippet{}).ok());
    EXPECT_EQ(vault.vaults()[0].item_count, 2u);
    ASSERT_EQ(vault.items().size(), 2u);
    EXPECT_EQ(vault.items()[0].first, low);
    EXPECT_EQ(vault.items()[1].first, high);
}

TEST_F(VaultAccount, LockUnlockAndWatchers) {
    const Uuid personal = vault.vaults()[0].id;
    auto saved = vault.save_item_blocking(std::nullopt, personal, Snippet{"hello", "echo hi", {}});
    ASSERT_TRUE(saved.ok()) << saved.error().chain();
    ASSERT_EQ(vault.items().size(), 1u);
    EXPECT_EQ(vault.items()[0].second.revision, 1u);
    EXPECT_EQ(vault.vaults()[0].item_count, 1u);

    ChangeWatcher watcher = vault.subscribe_changes();
    EXPECT_FALSE(watcher.has_changed());
    vault.lock();
    vault.lock();
    EXPECT_TRUE(watcher.has_changed());
    (void)watcher.borrow_and_update();  // many notifications, one wake-up
    EXPECT_FALSE(watcher.has_changed());

    auto locked = std::get<StatusLocked>(vault.status());
    EXPECT_EQ(locked.email, "alice@example.com");
    EXPECT_TRUE(vault.items().empty());
    EXPECT_EQ(vault.server_session().error().message(), "vault is locked");

    EXPECT_EQ(vault.unlock_blocking("wrong password!").error().message(), "wrong master password");
    EXPECT_TRUE(std::holds_alternative<StatusLocked>(vault.status()));
    ASSERT_TRUE(vault.unlock_blocking(kPassword).ok());
    EXPECT_TRUE(watcher.has_changed());
    ASSERT_EQ(vault.items().size(), 1u);
    EXPECT_EQ(std::get<Snippet>(vault.items()[0].second.item).script, "echo hi");

    // A second handle on the same folder starts locked.
    Vault again = open_vault(dir);
    EXPECT_TRUE(std::holds_alternative<StatusLocked>(again.status()));
    ASSERT_TRUE(again.unlock_blocking(kPassword).ok());
    EXPECT_EQ(again.items().size(), 1u);
}

TEST_F(VaultAccount, RecoveryKeyResetsMasterPassword) {
    vault.lock();
    std::string typed = recovery_text;
    std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return c == '-' ? ' ' : std::tolower(c); });
    EXPECT_EQ(vault.recover_account_blocking("ZRN1-AAAA", "new password 1").error().message(),
              "recovery key has the wrong length");
    ASSERT_TRUE(vault.recover_account_blocking(typed, "new password 1").ok());
    EXPECT_TRUE(std::holds_alternative<StatusUnlocked>(vault.status()));
    vault.lock();
    EXPECT_EQ(vault.unlock_blocking(kPassword).error().message(), "wrong master password");
    EXPECT_TRUE(vault.unlock_blocking("new password 1").ok());
    // The recovery wrapping is kept: the same key resets the password again.
    ASSERT_TRUE(vault.recover_account_blocking(recovery_text, "new password 3").ok());
    vault.lock();
    EXPECT_TRUE(vault.unlock_blocking("new password 3").ok());

    // Another account's well-formed key does not fit.
    TempDir other_dir;
    Vault other = open_vault(other_dir);
    auto other_text = other.create_local_account_blocking("", "o@x", kPassword);
    ASSERT_TRUE(other_text.ok());
    auto r = vault.recover_account_blocking(*other_text, "new password 2");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "recovery key does not match this account");
}

// What counts is the file: a vault.json replaced since the last read is what
// unlock opens and installs.
TEST_F(VaultAccount, UnlockInstallsTheFileAsItIsNow) {
    TempDir other_dir;
    Vault other = open_vault(other_dir);
    ASSERT_TRUE(other.create_local_account_blocking("Bob", "bob@example.com", "another long password"));
    vault.lock();
    std::filesystem::copy_file(other_dir.path() / "vault.json", dir.path() / "vault.json",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(vault.unlock_blocking(kPassword).error().message(), "wrong master password");
    ASSERT_TRUE(vault.unlock_blocking("another long password"));
    EXPECT_EQ(std::get<StatusUnlocked>(vault.status()).email, "bob@example.com");
}

TEST_F(VaultAccount, TamperedFileIsAnErrorAndKeepsTheFile) {
    vault.lock();
    const auto path = dir.path() / "vault.json";
    std::string text = slurp(path);
    std::size_t body = text.find("\"body\":\"") + 20;
    text[body] = text[body] == 'A' ? 'B' : 'A';
    spit(path, text);
    auto r = vault.unlock_blocking(kPassword);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().chain(), "local vault data cannot be decrypted: decryption failed (wrong key or tampered data)");
    EXPECT_EQ(slurp(path), text);
    EXPECT_TRUE(std::holds_alternative<StatusLocked>(vault.status()));

    std::string header_cut = text;
    header_cut.replace(header_cut.find("\"totp_enabled\":false,"), 21, "");
    spit(path, header_cut);
    auto reopened = Vault::open(dir.path());
    ASSERT_FALSE(reopened.ok());
    EXPECT_EQ(reopened.error().message(), path.string() + " is corrupt");
    EXPECT_EQ(vault.unlock_blocking(kPassword).error().message(), path.string() + " is corrupt");
}

TEST_F(VaultAccount, KdfSettingsFromTheFileAreBounded) {
    vault.lock();
    const auto path = dir.path() / "vault.json";
    std::string text = slurp(path);
    const std::string from = R"("memory_kib":65536)";
    // Out of bounds, the settings cannot open the file: the user hears of a
    // password that does not open it, the log says why.
    const auto refusal = [&] {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(vault.unlock_blocking(kPassword).error().message(), "wrong master password");
        return ::testing::internal::GetCapturedStderr();
    };
    spit(path, text.replace(text.find(from), from.size(), R"("memory_kib":4294967295)"));
    EXPECT_NE(refusal().find("key derivation settings need more than this device allows (at most 1048576 KiB, 16 "
                             "iterations, 16 lanes)"),
              std::string::npos);
    text = slurp(path);
    const std::string big = R"("memory_kib":4294967295)";
    spit(path, text.replace(text.find(big), big.size(), R"("memory_kib":1024)"));
    EXPECT_NE(refusal().find("key derivation settings are too weak (at least 65536 KiB and 3 iterations)"),
              std::string::npos);
    EXPECT_TRUE(std::holds_alternative<StatusLocked>(vault.status()));
}

TEST_F(VaultAccount, GrantToSecondAccountOpensSharedItems) {
    TempDir bob_dir;
    Vault bob = open_vault(bob_dir);
    ASSERT_TRUE(bob.create_local_account_blocking("Bob", "bob@x", kPassword).ok());
    auto bob_status = std::get<StatusUnlocked>(bob.status());
    auto alice_status = std::get<StatusUnlocked>(vault.status());
    PublicKeys bob_keys = bob.with_state([](const VaultState& s) { return s.header->public_keys; });
    PublicKeys alice_keys = vault.with_state([](const VaultState& s) { return s.header->public_keys; });

    // Alice pins Bob's keys, grants her personal vault key and encrypts an item under it.
    const auto file = dir.path() / "vault.json";
    std::string before = slurp(file);
    auto pin = vault.pin_member_keys(bob_status.user_id, "bob@x", bob_keys);
    ASSERT_TRUE(pin.ok());
    EXPECT_EQ(*pin, bob_status.key_fingerprint);
    EXPECT_NE(slurp(file), before);
    // The same keys again: accepted, and the file is written again (a fresh seal).
    before = slurp(file);
    EXPECT_TRUE(vault.pin_member_keys(bob_status.user_id, "bob@x", bob_keys).ok());
    EXPECT_NE(slurp(file), before);
    before = slurp(file);
    auto changed = vault.pin_member_keys(bob_status.user_id, "bob@x", alice_keys);
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().message(), "bob@x's keys changed on the server (expected " + bob_status.key_fingerprint +
                                             ", got " + alice_status.key_fingerprint + "); refusing to share keys with them");
    EXPECT_EQ(slurp(file), before);  // refused before anything is written

    const Uuid shared = vault.vaults()[0].id;
    const Uuid item_id = Uuid::random();
    Host web;
    web.label = "web";
    web.address = "10.0.0.5";
    auto [grant, ciphertext] = vault.with_state([&](const VaultState& s) {
        Key32 key = *s.unlocked->body.vault_key(shared, 1);
        auto g = make_key_grant(alice_status.user_id, s.unlocked->private_keys, bob_status.user_id, bob_keys, shared, 1, key);
        auto c = encrypt_item(key, item_id, shared, 1, web);
        return std::pair(*g, *c);
    });

    // Bob opens the grant with Alice's public keys and stores the key.
    Result<VaultItem> opened = bob.with_state([&](VaultState& s) -> Result<VaultItem> {
        KELMO_TRY(key, open_key_grant(grant, s.header->user_id, s.unlocked->private_keys, alice_keys));
        s.unlocked->body.set_vault_key(shared, 1, key);
        return decrypt_item(*s.unlocked->body.vault_key(shared, 1), ItemEnvelope{item_id, shared, ItemKind::Host, 1, ciphertext, false});
    });
    ASSERT_TRUE(opened.ok()) << opened.error().chain();
    EXPECT_EQ(std::get<Host>(*opened), web);

    // The ciphertext does not open as another item.
    auto moved = bob.with_state([&](const VaultState& s) {
        return decrypt_item(*s.unlocked->body.vault_key(shared, 1),
                            ItemEnvelope{Uuid::random(), shared, ItemKind::Host, 1, ciphertext, false});
    });
    EXPECT_EQ(moved.error().message(), "decryption failed (wrong key or tampered data)");
}

TEST_F(VaultAccount, AvatarDecodesOrIsNone) {
    struct Case {
        std::optional<std::string> png;
        std::optional<Bytes> want;
    } cases[] = {{std::nullopt, std::nullopt}, {" iVBORw== \n", Bytes{0x89, 'P', 'N', 'G'}}, {"iVBORw", std::nullopt}};
    for (const auto& c : cases) {
        vault.with_state([&](VaultState& s) {
            s.header->avatar = c.png ? std::optional<Avatar>(Avatar{1, *c.png}) : std::nullopt;
        });
        EXPECT_EQ(vault.avatar(), c.want);
    }
    // A locked vault still shows its picture.
    vault.with_state([](VaultState& s) { s.header->avatar = Avatar{2, "iVBORw=="}; });
    vault.lock();
    EXPECT_EQ(vault.avatar(), (Bytes{0x89, 'P', 'N', 'G'}));
}

TEST_F(VaultAccount, SaveIntoUncreatableFolderKeepsState) {
    TempDir other;
    spit(other.path() / "file", "x");
    Vault blocked = std::move(*Vault::open(other.path() / "file" / "sub"));
    Header h = vault.with_state([](const VaultState& s) { return *s.header; });
    UnlockedState u = vault.with_state([](const VaultState& s) { return *s.unlocked; });
    auto r = blocked.save(h, u);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "cannot create " + (other.path() / "file" / "sub").string());
    EXPECT_TRUE(std::holds_alternative<StatusNoAccount>(blocked.status()));
}

TEST_F(VaultAccount, ItemRulesAndSignOut) {
    const Uuid personal = vault.vaults()[0].id;
    EXPECT_EQ(vault.save_item_blocking(std::nullopt, Uuid::random(), Host{}).error().message(), "unknown vault");
    auto id = vault.save_item_blocking(std::nullopt, personal, Host{});
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(vault.save_item_blocking(*id, personal, Host{}).ok());
    EXPECT_EQ(vault.items()[0].second.revision, 2u);
    vault.with_state([](VaultState& s) { s.unlocked->body.vaults[0].my_role = OrgRole::ReadOnly; });
    EXPECT_EQ(vault.save_item_blocking(*id, personal, Host{}).error().message(), "you have read-only access to this vault");
    EXPECT_EQ(vault.delete_item_blocking(*id).error().message(), "you have read-only access to this vault");
    vault.with_state([](VaultState& s) { s.unlocked->body.vaults[0].my_role = OrgRole::Owner; });
    ASSERT_TRUE(vault.delete_item_blocking(*id).ok());
    EXPECT_TRUE(vault.items().empty());

    ASSERT_TRUE(vault.sign_out_blocking().ok());
    EXPECT_TRUE(std::holds_alternative<StatusNoAccount>(vault.status()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "vault.json"));
    EXPECT_TRUE(vault.ensure_no_account().ok());
}

}  // namespace
}  // namespace kelmo::vault
