/*
 * Checks how an account received from a server is installed into a local vault, what a second
 * sign-in keeps, and which bundles are refused. ServerAccount builds a genuine account in a
 * directory of its own and copies its header into a session response. The fixture then applies
 * that response to a second, empty vault, so the two sides share nothing but the response and the
 * user key.
 */
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "vault/vault.h"

namespace kelmo::vault {
namespace {

using test::slurp;
using test::spit;
using test::TempDir;

// A server-side account made with the local code, as the service would return it.
struct ServerAccount {
    TempDir origin;
    SessionResponse session;
    Key32 user_key;
    ServerAccount(const char* email = "srv@example.com") {
        // The vault lives just for this constructor. What the tests need is copied out below,
        // before it goes.
        Vault v = std::move(*Vault::open(origin.path()));
        // A constructor cannot use the fatal ASSERT macros, since they return from the function,
        // so this one is an EXPECT.
        EXPECT_TRUE(v.create_local_account_blocking("Srv", email, "server password").ok());
        v.with_state([&](const VaultState& s) {
            const Header& h = *s.header;
            session.token = "token-1";
            // The values are positional and have to follow the field order of AccountBundle.
            session.account = AccountBundle{h.user_id, h.email, h.name, true, h.kdf, h.kdf_salt, h.wrapped_user_key,
                                            h.recovery_wrapped_user_key, h.encrypted_private_keys, h.public_keys,
                                            h.personal_vault_id, std::nullopt, false};
            // The user key is readable just while the vault is unlocked, which it is right after
            // the account is created.
            user_key = s.unlocked->user_key;
        });
    }
};

// Member order matters: the vault opens the directory's path while being initialised, and is
// destroyed before the directory.
class AccountBundles : public ::testing::Test {
protected:
    ServerAccount server;
    TempDir dir;
    Vault vault = std::move(*Vault::open(dir.path()));
    // The last key is random on every call, and applying still succeeds, so it is not compared
    // with an earlier one. The user key is the one that must fit the bundle.
    Status apply(const SessionResponse& s) { return vault.apply_account_bundle("https://vault.example", s, server.user_key, random_key32()); }
};

TEST_F(AccountBundles, InstallsAndKeepsLocalBody) {
    ASSERT_TRUE(apply(server.session).ok());
    auto st = std::get<StatusUnlocked>(vault.status());
    EXPECT_EQ(st.server_url, "https://vault.example");
    EXPECT_TRUE(st.totp_enabled);
    EXPECT_TRUE(vault.require_server_account());
    auto session = vault.server_session();
    ASSERT_TRUE(session.ok());
    EXPECT_EQ(session->session_token, "token-1");
    vault.with_state([&](const VaultState& s) {
        EXPECT_TRUE(s.unlocked->auth_key.has_value());
        // Installing pins the user's own key fingerprint under their id.
        EXPECT_EQ(s.unlocked->body.pinned_keys.at(st.user_id), st.key_fingerprint);
        EXPECT_TRUE(s.unlocked->body.vaults.empty());
    });

    // Signing in again to the same account keeps what is stored locally.
    vault.with_state([](VaultState& s) {
        // The bundle brings a vault id but no vault, so the personal one is put in by hand before
        // an item is saved into it.
        s.unlocked->body.vaults.push_back({s.header->personal_vault_id, "Personal", {}, 1, 0, OrgRole::Owner});
    });
    auto id = vault.save_item_blocking(std::nullopt, server.session.account.personal_vault_id, Host{});
    ASSERT_TRUE(id.ok());
    SessionResponse again = server.session;
    // A new token on an otherwise equal response shows that the session is replaced while the body
    // is kept.
    again.token = "token-2";
    ASSERT_TRUE(apply(again).ok());
    EXPECT_EQ(vault.items().size(), 1u);
    EXPECT_EQ(vault.server_session()->session_token, "token-2");
    // The pending entry left by the save has to survive as well, not just the item.
    vault.with_state([&](const VaultState& s) { EXPECT_EQ(s.unlocked->body.pending.size(), 1u); });

    // Locked, it is still a server account, but no session is handed out.
    vault.lock();
    EXPECT_EQ(std::get<StatusLocked>(vault.status()).server_url, "https://vault.example");
    EXPECT_TRUE(vault.require_server_account());
    EXPECT_EQ(vault.server_session().error().message(), "vault is locked");
}

TEST_F(AccountBundles, Refusals) {
    SessionResponse other_keys = server.session;
    // One public key is swapped and the private keys still decrypt, so the mismatch between the
    // two is what gets reported.
    other_keys.account.public_keys.sig_ed25519 = ServerAccount("x@y").session.account.public_keys.sig_ed25519;
    EXPECT_EQ(apply(other_keys).error().message(),
              "the server returned public keys that do not match your private keys; refusing to continue");
    // A refused bundle leaves no trace: neither an account in memory nor a file on disk.
    EXPECT_TRUE(std::holds_alternative<StatusNoAccount>(vault.status()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "vault.json"));

    auto wrong_key = vault.apply_account_bundle("https://v", server.session, random_key32(), random_key32());
    EXPECT_EQ(wrong_key.error().message(), "cannot decrypt your account keys");

    ServerAccount someone("someone@example.com");
    // The earlier refusals left the vault empty, so this account installs. The message below then
    // names the account already on the device, not the incoming one.
    ASSERT_TRUE(vault.apply_account_bundle("https://v", someone.session, someone.user_key, random_key32()).ok());
    EXPECT_EQ(apply(server.session).error().message(),
              "another account (someone@example.com) is set up on this device; sign out first");
}

TEST_F(AccountBundles, AnUndecryptableLocalBodyStartsOverEmpty) {
    ASSERT_TRUE(apply(server.session).ok());
    vault.with_state([](VaultState& s) {
        s.unlocked->body.vaults.push_back({s.header->personal_vault_id, "Personal", {}, 1, 0, OrgRole::Owner});
    });
    ASSERT_TRUE(vault.save_item_blocking(std::nullopt, server.session.account.personal_vault_id, Host{}).ok());
    const auto path = dir.path() / "vault.json";
    std::string text = slurp(path);
    // The search text is 8 characters long, so this lands 22 characters into the body's value. The
    // swap always changes the character and leaves the JSON well formed.
    std::size_t at = text.find("\"body\":\"") + 30;
    text[at] = text[at] == 'A' ? 'B' : 'A';
    spit(path, text);
    SessionResponse again = server.session;
    again.token = "token-2";
    // The vault was never locked, yet the item is gone afterwards: the body is taken from the file
    // and not from memory. One that cannot be decrypted is replaced by an empty body, and signing
    // in still succeeds.
    auto r = apply(again);
    ASSERT_TRUE(r.ok()) << r.error().chain();
    EXPECT_TRUE(vault.items().empty());
    EXPECT_EQ(vault.server_session()->session_token, "token-2");
    EXPECT_NE(slurp(path), text);
}

}  // namespace
}  // namespace kelmo::vault
