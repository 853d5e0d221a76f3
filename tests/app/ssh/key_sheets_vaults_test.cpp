// Where a generated key goes between a personal and a shared vault, against
// the test vault service, and what a read-only member of the shared vault is told, for a key and for a
// changed host key.
#include <gtest/gtest.h>

#include "app/ssh/org/org_rows.h"
#include "ssh_fixture.h"
#include "support/vault_service.h"
#include "vault/account_ops.h"
#include "vault/org_ops.h"
#include "vault/sync_pass.h"

namespace kelmo::app::test {
namespace {

using namespace gui;

// Registers accounts with a test vault service, opens the workspace window on one of them and
// checks which vault its writes reach. device() makes an account and sign_in() puts a window on it
// and starts collecting notices in `toasts`, so sign_in() has to run before generate(), which
// waits for a new notice. Both tests build the read-only member in the same order: invite, accept,
// confirmation by the owner, then a sync on the member's side.
constexpr const char* kPassword = "correct-horse-battery";

class KeySheetsVaultsTest : public SshWorkspaceTest {
protected:
    // `sub` belongs to this class, so without the reset it would outlive the base TearDown and go
    // only with the fixture object itself.
    void TearDown() override {
        sub = {};
        SshWorkspaceTest::TearDown();
    }
    std::shared_ptr<vault::Vault> device(const std::string& name) {
        auto v = std::make_shared<vault::Vault>(*vault::Vault::open(dir / name, {service.ca_pem()}));
        auto r = vault::register_blocking(*v, service.url(), name, name + "@example.org", kPassword);
        EXPECT_TRUE(r) << (r ? "" : r.error().chain());
        return v;
    }
    // A fresh window whose workspace works on `v`.
    void sign_in(const std::shared_ptr<vault::Vault>& v) {
        // Taken on a second sign_in within one test: the subscription, window and workspace
        // handles are let go before `t`, the application they came from.
        if (t) {
            sub = {};
            w.reset();
            ws = {};
            t.reset();
        }
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            s.vault = v;
            s.reload_from_vault();
            s.view = SshView::Keychain;
            return 0;
        });
        toasts.clear();
        // The event arrives as a bare pointer; the cast holds because the subscription asks for
        // SshNotice alone.
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice), [&](const void* e) {
            toasts.push_back(static_cast<const SshNotice*>(e)->text);
        });
        settle();
    }
    // Generates a key named `label` with the switcher on `scope`; the toast it ends with.
    std::string generate(const std::string& label, std::optional<vault::Uuid> scope) {
        act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            s.vault_filter = scope;
            s.open_sheet(OpenSheet{SshSheet::GenerateKey}, win, cx);
            s.set_field_text(SshField::KeyName, label, cx);
            return 0;
        });
        settle();
        // Counted before the click, because the key is made in the background. With 1 notice so
        // far, the wait ends at 2, so an older "Key generated" cannot pass for this one unless the
        // wait times out.
        const std::size_t before = toasts.size();
        w->click("ssh-modal-primary");
        EXPECT_FALSE(read().sheet);
        EXPECT_TRUE(t->run_until([&] { return toasts.size() > before; }, std::chrono::seconds(60)));
        return toasts.empty() ? "" : toasts.back();
    }
    // Searches the items the window holds, not the vault's own store, and returns the first match,
    // so each test key needs its own label.
    std::optional<vault::Uuid> vault_of(const std::string& label) {
        for (const auto& [id, item] : read().items)
            if (const auto* k = std::get_if<vault::SshKey>(&item.item); k && k->label == label) return item.vault_id;
        return std::nullopt;
    }

    kelmo::test::VaultService service;
    std::vector<std::string> toasts;
    Subscription sub;
};

TEST_F(KeySheetsVaultsTest, TheSwitcherPicksTheVaultAndReadOnlyIsRefused) {
    auto owner = device("olga");
    auto created = vault::create_org_blocking(*owner, "Acme");
    ASSERT_TRUE(created) << created.error().chain();
    const auto shared = org_vaults(owner->vaults(), created->id);
    ASSERT_EQ(shared.size(), 1u);
    std::optional<vault::Uuid> personal;
    for (const auto& v : owner->vaults())
        if (v.owner.personal()) personal = v.id;
    ASSERT_TRUE(personal);

    sign_in(owner);
    const struct {
        const char* label;
        std::optional<vault::Uuid> scope;
        vault::Uuid expected;
    } cases[] = {{"all-vaults", std::nullopt, *personal}, {"in-shared", shared.front().id, shared.front().id}};
    // With no vault chosen the key is expected in the personal vault; with the shared one chosen,
    // in that one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(generate(c.label, c.scope), "Key generated");
        ASSERT_TRUE(t->run_until([&] { return vault_of(c.label).has_value(); }, std::chrono::seconds(30)));
        EXPECT_EQ(vault_of(c.label), c.expected);
    }

    auto reader = device("rita");
    auto invite = vault::invite_member_blocking(*owner, created->id, "rita@example.org", vault::OrgRole::ReadOnly);
    ASSERT_TRUE(invite) << invite.error().chain();
    ASSERT_TRUE(vault::accept_invite_blocking(*reader, service.url() + "/invite/" + invite->token));
    // std::get throws unless the reader's vault is unlocked. The owner confirms the member by this
    // user id and key fingerprint, both read from the reader's own device.
    const auto unlocked = std::get<vault::StatusUnlocked>(reader->status());
    ASSERT_TRUE(vault::confirm_member_blocking(*owner, created->id, unlocked.user_id, unlocked.key_fingerprint));
    ASSERT_TRUE(vault::sync_blocking(*reader));
    sign_in(reader);
    EXPECT_EQ(generate("not-mine", shared.front().id),
              "Generating the key failed: you have read-only access to this vault");
    // The search covers the items of every vault the window lists, so this also rules out a quiet
    // fallback to the reader's personal vault.
    EXPECT_FALSE(vault_of("not-mine"));
}

// A changed host key replaces the stored ones first: when the old entry sits in a vault the user may only
// read, the removal fails, that is told, and the new key is not stored beside the old one.
TEST_F(KeySheetsVaultsTest, AHostKeyWhoseOldEntryCannotGoIsNotStored) {
    auto owner = device("olga");
    auto created = vault::create_org_blocking(*owner, "Acme");
    ASSERT_TRUE(created) << created.error().chain();
    const auto shared = org_vaults(owner->vaults(), created->id);
    ASSERT_EQ(shared.size(), 1u);
    ASSERT_TRUE(owner->save_item_blocking(std::nullopt, shared.front().id,
                                          vault::KnownHost{"db.example", "ssh-ed25519", "AAAAold", "SHA256:old", std::nullopt}));
    // Sends the old entry to the service, from where the reader's sync further down fetches it.
    ASSERT_TRUE(vault::sync_blocking(*owner));
    auto reader = device("rita");
    auto invite = vault::invite_member_blocking(*owner, created->id, "rita@example.org", vault::OrgRole::ReadOnly);
    ASSERT_TRUE(invite) << invite.error().chain();
    ASSERT_TRUE(vault::accept_invite_blocking(*reader, service.url() + "/invite/" + invite->token));
    const auto unlocked = std::get<vault::StatusUnlocked>(reader->status());
    ASSERT_TRUE(vault::confirm_member_blocking(*owner, created->id, unlocked.user_id, unlocked.key_fingerprint));
    ASSERT_TRUE(vault::sync_blocking(*reader));
    std::optional<vault::Uuid> personal;
    for (const auto& v : reader->vaults())
        if (v.owner.personal()) personal = v.id;
    ASSERT_TRUE(personal);
    sign_in(reader);
    // Returns every entry for the host, so comparing with a one-element list shows both that the
    // old key is there and that no second one is.
    const auto fingerprints = [&] {
        std::vector<std::string> out;
        for (const auto& [id, item] : read().items)
            if (const auto* k = std::get_if<vault::KnownHost>(&item.item); k && k->host == "db.example")
                out.push_back(k->fingerprint);
        return out;
    };
    ASSERT_EQ(fingerprints(), std::vector<std::string>{"SHA256:old"});

    auto [tx, rx] = core::oneshot<bool>();
    PromptQueueEntry e;
    e.label = "db.example";
    e.question = {"db.example", "ssh-ed25519", "AAAAnew", "SHA256:new", "SHA256:old",
                  std::make_shared<core::OneshotSender<bool>>(std::move(tx))};
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        // The new key is aimed at the reader's own vault, which is writable. The refusal must
        // therefore come from removing the old entry in the shared vault.
        s.vault_filter = personal;
        s.prompt_queue.push_back(std::move(e));
        s.trust_host_key(true, win, cx);
        return 0;
    });
    // Read without waiting: the answer to the connection has to be there once act() returns and
    // must not hang on how the save ends.
    auto answered = rx.try_recv();
    ASSERT_TRUE(answered.has_value());
    EXPECT_TRUE(*answered) << "the connection goes on";
    ASSERT_TRUE(t->run_until([&] { return !toasts.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(toasts, std::vector<std::string>{"Saving the host key failed: you have read-only access to this vault"});
    settle();
    // Reads the vault again, so that the last check sees what is stored and not a list the window
    // kept from before.
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.reload_from_vault();
        return 0;
    });
    EXPECT_EQ(fingerprints(), std::vector<std::string>{"SHA256:old"}) << "the new key is not stored";
}

}  // namespace
}  // namespace kelmo::app::test
