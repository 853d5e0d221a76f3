// A whole session against the test vault service (sign-up, items, sync, an
// organisation shared with a second person, sign-out) with every request
// recorded: no secret of either person appears in any of them, as text,
// hexadecimal or base64.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "support/vault_service.h"
#include "temp_dir.h"
#include "test_util.h"
#include "vault/account_ops.h"
#include "vault/crypto/base64.h"
#include "vault/org_ops.h"
#include "vault/recovery_key.h"
#include "vault/sync_pass.h"

namespace kelmo::vault {
namespace {

using test::TempDir;

constexpr const char* kAlicePassword = "alice master password";
constexpr const char* kBobPassword = "bob master password";

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string base64url(std::string s) {
    for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return s;
}

std::string unpadded(std::string s) {
    while (!s.empty() && s.back() == '=') s.pop_back();
    return s;
}

// The forms a secret could take on the wire.
std::set<std::string> forms(std::string_view bytes) {
    const std::string raw(bytes);
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    const std::string hex = test::hex(span.data(), span.size());
    const std::string b64 = crypto::base64_encode(span);
    return {raw, hex, upper(hex), b64, unpadded(b64), base64url(unpadded(b64))};
}

template <class Bytes>
std::string as_text(const Bytes& b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

struct Person {
    Person(const kelmo::test::VaultService& service, std::string mail, const char* pw)
        : email(std::move(mail)), password(pw), vault(*Vault::open(dir.path(), {service.ca_pem()})) {
        auto r = register_blocking(vault, service.url(), "", email, password);
        EXPECT_TRUE(r) << (r ? "" : r.error().chain());
        if (r) recovery_text = r->recovery_key;
    }
    // Every key this person's device holds, as bytes.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        vault.with_state([&](const VaultState& st) {
            const UnlockedState& u = *st.unlocked;
            out.push_back(as_text(u.user_key));
            out.push_back(as_text(u.private_keys.mlkem_seed));
            out.push_back(as_text(u.private_keys.x25519_secret));
            out.push_back(as_text(u.private_keys.ed25519_seed));
            out.push_back(as_text(u.private_keys.mldsa_seed));
            for (const StoredKey& k : u.body.vault_keys) out.push_back(as_text(*decode_key32(k.key)));
        });
        out.push_back(as_text(*parse_recovery_key(recovery_text)));
        return out;
    }
    std::string email, password, recovery_text;
    TempDir dir;
    Vault vault;
};

TEST(WireSecrets, NoneInAWholeSharedSession) {
    kelmo::test::VaultService service;
    Person alice(service, "alice@example.com", kAlicePassword);
    Person bob(service, "bob@example.com", kBobPassword);
    const Uuid personal = alice.vault.with_state([](const VaultState& st) { return st.header->personal_vault_id; });

    Host host;
    host.label = "db-primary";
    host.address = "10.0.3.5";
    host.password = "host-password-canary";
    ASSERT_TRUE(alice.vault.save_item_blocking(std::nullopt, personal, host));
    SshKey key;
    key.label = "deploy";
    key.private_key = "-----BEGIN OPENSSH PRIVATE KEY-----\nprivate-key-canary\n-----END OPENSSH PRIVATE KEY-----";
    key.passphrase = "passphrase-canary";
    ASSERT_TRUE(alice.vault.save_item_blocking(std::nullopt, personal, key));
    ASSERT_TRUE(sync_blocking(alice.vault));

    // Sharing: an organisation, a vault of it, Bob invited, joined and confirmed.
    auto org = create_org_blocking(alice.vault, "Acme");
    ASSERT_TRUE(org) << org.error().chain();
    auto shared = create_org_vault_blocking(alice.vault, org->id, "Ops");
    ASSERT_TRUE(shared) << shared.error().chain();
    Identity identity;
    identity.label = "ops";
    identity.username = "ops";
    identity.password = "identity-password-canary";
    ASSERT_TRUE(alice.vault.save_item_blocking(std::nullopt, shared->id, identity));
    ASSERT_TRUE(sync_blocking(alice.vault));
    auto invite = invite_member_blocking(alice.vault, org->id, bob.email, OrgRole::Member);
    ASSERT_TRUE(invite) << invite.error().chain();
    ASSERT_TRUE(accept_invite_blocking(bob.vault, service.url() + "/invite/" + invite->token));
    const auto bob_status = std::get<StatusUnlocked>(bob.vault.status());
    ASSERT_TRUE(confirm_member_blocking(alice.vault, org->id, bob_status.user_id, bob_status.key_fingerprint));
    ASSERT_TRUE(sync_blocking(bob.vault));
    bool bob_sees_it = false;
    for (const auto& [id, item] : bob.vault.items())
        if (const auto* i = std::get_if<Identity>(&item.item)) bob_sees_it = i->password == identity.password;
    ASSERT_TRUE(bob_sees_it) << "the shared vault's items reach Bob";

    // The secrets, taken before the devices forget them at sign-out.
    std::vector<std::pair<std::string, std::string>> secrets;
    for (const Person* p : {&alice, &bob}) {
        secrets.emplace_back(p->email + " password", p->password);
        secrets.emplace_back(p->email + " recovery key text", p->recovery_text);
        for (const std::string& k : p->keys()) secrets.emplace_back(p->email + " key", k);
    }
    for (const char* value : {"host-password-canary", "private-key-canary", "passphrase-canary",
                              "identity-password-canary"})
        secrets.emplace_back(value, value);

    ASSERT_TRUE(sign_out_account_blocking(alice.vault));
    ASSERT_TRUE(sign_out_account_blocking(bob.vault));

    const auto requests = service.requests();
    std::set<std::string> paths;
    for (const auto& r : requests) paths.insert(r.method + " " + r.path);
    for (const char* expected : {"POST /api/v1/auth/register", "POST /api/v1/sync/push", "POST /api/v1/sync/pull",
                                 "GET /api/v1/sync/state", "POST /api/v1/orgs", "POST /api/v1/invites/accept",
                                 "POST /api/v1/auth/logout"})
        EXPECT_TRUE(paths.count(expected)) << expected << " was not recorded";
    ASSERT_GT(requests.size(), 20u);
    std::size_t checked = 0;
    for (const auto& [name, value] : secrets) {
        for (const std::string& form : forms(value)) {
            ++checked;
            for (const auto& r : requests) {
                std::string all = r.target + "\n" + r.body;
                for (const auto& [header, text] : r.headers) all += "\n" + header + ": " + text;
                EXPECT_EQ(all.find(form), std::string::npos) << name << " in " << r.method << " " << r.path;
            }
        }
    }
    EXPECT_GT(checked, 100u);
}

}  // namespace
}  // namespace kelmo::vault
