// One organisation seen by its owner, an admin, a member and a read-only
// member, each on a device of their own against the test vault service:
// which controls show, dim or act.
#include <gtest/gtest.h>

#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_pages.h"
#include "app/ssh/org/org_rows.h"
#include "ssh_fixture.h"
#include "support/vault_service.h"
#include "vault/account_ops.h"
#include "vault/org_ops.h"
#include "vault/sync_pass.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using vault::OrgRole;

// Every account in these tests registers with this one password, so only the name passed to
// device() tells them apart.
constexpr const char* kPassword = "correct-horse-battery";

// Both accessors take the unlocked alternative out of the vault's status, and std::get throws if
// the vault is in another state, so call them only after registration. A default Device holds a
// null vault, so owner must be assigned before its first use.
struct Device {
    std::shared_ptr<vault::Vault> vault;
    vault::Uuid id() const { return std::get<vault::StatusUnlocked>(vault->status()).user_id; }
    std::string fingerprint() const { return std::get<vault::StatusUnlocked>(vault->status()).key_fingerprint; }
};

// Dim means the control is still drawn, and the roles test clicks it anyway to prove that no sheet
// opens.
enum class Shows { Acts, Dim, None };

class OrgRolesTest : public SshWorkspaceTest {
protected:
    // The name serves as the vault's path under dir, the user name and the local part of the
    // e-mail address, so it must be unique within a test. ASSERT needs a void function, so a
    // failed registration is only recorded here and the device is still returned.
    Device device(const std::string& name) {
        Device d{std::make_shared<vault::Vault>(*vault::Vault::open(dir / name, {service.ca_pem()}))};
        auto r = vault::register_blocking(*d.vault, service.url(), name, name + "@example.org", kPassword);
        EXPECT_TRUE(r) << (r ? "" : r.error().chain());
        return d;
    }
    // Runs invite, accept, confirm and sync in that order, with the owner acting for the
    // organisation, so owner and org must be set first. With confirm false it stops after
    // acceptance. A failing ASSERT leaves only this helper and the calling test carries on.
    void join(Device& d, const std::string& name, OrgRole role, bool confirm) {
        auto invite = vault::invite_member_blocking(*owner.vault, org, name + "@example.org", role);
        ASSERT_TRUE(invite) << invite.error().chain();
        ASSERT_TRUE(vault::accept_invite_blocking(*d.vault, service.url() + "/invite/" + invite->token));
        if (!confirm) return;
        ASSERT_TRUE(vault::confirm_member_blocking(*owner.vault, org, d.id(), d.fingerprint()));
        // The sync comes after the confirmation so that the device can pick up what it was
        // granted; the removal test counts one organisation vault straight after this.
        ASSERT_TRUE(vault::sync_blocking(*d.vault));
    }
    // A fresh window whose workspace works on `d`'s vault, on the members page once loaded.
    void sign_in(Device& d) {
        // The roles test signs in four times within one fixture, so what the last open() left is
        // dropped, in this order, before the next one. On the first call t is null and there is
        // nothing to drop.
        if (t) {
            w.reset();
            ws = {};
            t.reset();
        }
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            // The vault is swapped in before the reload, which would otherwise read the previous
            // one.
            s.vault = d.vault;
            s.reload_from_vault();
            s.view = SshView::Members;
            return 0;
        });
        redraw();
        wait_loaded();
    }
    void wait_loaded() {
        ASSERT_TRUE(t->run_until(
            [&] {
                // The state can be absent at first, hence the null check. On a later reload loaded
                // is already true from the first load, so both loading flags must be clear as
                // well.
                const auto* o = find_org_state(read());
                return o && o->loaded && !o->org_loading && !o->orgs_loading;
            },
            std::chrono::seconds(60)));
        settle();
    }
    void show(SshView view) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            s.view = view;
            s.dropdown.reset();
            return 0;
        });
        settle();
    }
    // Also called when no sheet opened, after a click on a dimmed button, and to put away a
    // member's menu by clearing the dropdown.
    void close_sheet() {
        act([](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            s.close_sheet(win, cx);
            s.dropdown.reset();
            return 0;
        });
        settle();
    }
    // Present and enabled, present and dimmed, or absent: judged by the fill
    // against the same control on the owner's screen.
    Shows shows(const std::string& id, float owner_alpha) {
        // With an owner alpha of 1.0 the limit is 0.9: a fill of 0.5 is Dim, one of 0.95 Acts.
        // Passing 0 as owner_alpha switches the comparison off, so such a call only tells present
        // from absent, as for the row controls.
        const auto node = w->find(id);
        if (!node) return Shows::None;
        const auto* fill = node->background ? std::get_if<Hsla>(&*node->background) : nullptr;
        if (fill && owner_alpha > 0 && fill->a < owner_alpha * 0.9f) return Shows::Dim;
        return Shows::Acts;
    }
    // An absent control or one without a plain colour fill gives 0. Recorded for the owner, that
    // would make shows() report Acts, so a row expecting Dim would fail rather than pass
    // unnoticed.
    float alpha(const std::string& id) {
        const auto node = w->find(id);
        const auto* fill = node && node->background ? std::get_if<Hsla>(&*node->background) : nullptr;
        return fill ? fill->a : 0;
    }

    // Members are destroyed in reverse order, so the vault handle in owner is released before the
    // service.
    kelmo::test::VaultService service;
    Device owner;
    vault::Uuid org, shared_vault;
};

TEST_F(OrgRolesTest, EachRoleSeesWhatItMayDo) {
    owner = device("olga");
    auto created = vault::create_org_blocking(*owner.vault, "Acme");
    ASSERT_TRUE(created) << created.error().chain();
    org = created->id;
    const auto shared = org_vaults(owner.vault->vaults(), org);
    ASSERT_EQ(shared.size(), 1u);
    shared_vault = shared.front().id;
    Device admin = device("adam"), member = device("mia"), reader = device("rita"), pending = device("pete");
    join(admin, "adam", OrgRole::Admin, true);
    join(member, "mia", OrgRole::Member, true);
    join(reader, "rita", OrgRole::ReadOnly, true);
    // Left unconfirmed, this member gives the confirm button a row to appear on.
    join(pending, "pete", OrgRole::Member, false);
    // Nobody accepts this invitation, so it stays open for the revoke button to be checked
    // against.
    ASSERT_TRUE(vault::invite_member_blocking(*owner.vault, org, "ivy@example.org", OrgRole::Member));
    ASSERT_TRUE(vault::sync_blocking(*owner.vault));

    // The owner's row must come first because it records the fills that later rows are compared
    // with. A missing entry would read as 0 and Dim would never be reported. Members without the
    // right see manage buttons dimmed, but row controls not at all.
    const struct {
        const char* who;
        Device* device;
        Shows manage_button;  // "org-invite", "vault-new", "pol-new"
        Shows row_control;    // "mem-confirm-", "mem-menu-", "inv-rm-", "pol-empty", "pol-del-"
    } table[] = {{"owner", &owner, Shows::Acts, Shows::Acts},
                 {"admin", &admin, Shows::Acts, Shows::Acts},
                 {"member", &member, Shows::Dim, Shows::None},
                 {"read-only", &reader, Shows::Dim, Shows::None}};
    std::map<std::string, float> owner_alpha;
    std::optional<vault::Uuid> policy;
    for (const auto& row : table) {
        SCOPED_TRACE(row.who);
        sign_in(*row.device);
        // A reference into the window's live state, so later reloads show through it. It is bound
        // anew for each row because sign_in() replaces the window.
        const OrgState& o = read().account->org;
        ASSERT_EQ(o.selected, org);
        const std::string confirm = "mem-confirm-" + pending.id().text();
        const std::string menu = "mem-menu-" + member.id().text();
        std::string revoke;
        for (const auto& inv : o.invites)
            if (inv.email == "ivy@example.org") revoke = "inv-rm-" + inv.id.text();
        if (row.device == &owner) {
            ASSERT_FALSE(revoke.empty());
            for (const char* id : {"org-invite"}) owner_alpha[id] = alpha(id);
        }

        EXPECT_EQ(shows("org-invite", owner_alpha["org-invite"]), row.manage_button);
        // Clicked for every role: the look of the button and what it does are checked separately.
        w->click("org-invite");
        redraw();
        EXPECT_EQ(read().sheet.has_value(), row.manage_button == Shows::Acts);
        close_sheet();
        EXPECT_EQ(shows(confirm, 0), row.row_control);
        if (w->find(confirm)) {
            w->click(confirm);
            redraw();
            ASSERT_TRUE(read().sheet);
            EXPECT_EQ(read().sheet->kind, SshSheet::ConfirmMember);
            const auto* about = std::get_if<vault::api::Member>(&read().sheet->subject);
            ASSERT_TRUE(about) << "the sheet carries the member it confirms";
            EXPECT_EQ(about->user_id, pending.id());
            EXPECT_TRUE(w->has_text(pending.fingerprint())) << "the sheet shows the fingerprint it confirms";
            close_sheet();
        }
        EXPECT_EQ(shows(menu, 0), row.row_control);
        if (w->find(menu)) {
            w->click(menu);
            redraw();
            EXPECT_TRUE(w->find("mrole-" + member.id().text() + "-Admin"));
            close_sheet();
        }
        // An invitation missing from the loaded list counts as None, the same as one listed
        // without its button. The owner's row has already asserted that the list holds it.
        EXPECT_EQ(revoke.empty() ? Shows::None : shows(revoke, 0), row.row_control);

        show(SshView::Vaults);
        // The fill can only be read while its page is drawn, so each page's button is recorded
        // after show().
        if (row.device == &owner) owner_alpha["vault-new"] = alpha("vault-new");
        EXPECT_EQ(shows("vault-new", owner_alpha["vault-new"]), row.manage_button);
        w->click("vault-new");
        redraw();
        EXPECT_EQ(read().sheet.has_value(), row.manage_button == Shows::Acts);
        close_sheet();

        show(SshView::Policies);
        if (row.device == &owner) owner_alpha["pol-new"] = alpha("pol-new");
        EXPECT_EQ(shows("pol-new", owner_alpha["pol-new"]), row.manage_button);
        EXPECT_EQ(shows("pol-empty", 0), row.row_control);
        {
            // The owner adds a policy once the empty page is checked, and takes it away after.
            vault::api::AccessPolicy p = vault::api::AccessPolicy{};
            p.org_id = org;
            p.name = "deploy";
            p.roles = {OrgRole::Member};
            p.principals = {"deploy"};
            p.host_patterns = {"*"};
            p.max_ttl_secs = 3600;
            // Saved through the owner's vault whichever role is signed in, since two of the four
            // may not add policies. The window knows nothing of it until load_organization runs.
            auto saved = vault::save_policy_blocking(*owner.vault, p);
            ASSERT_TRUE(saved) << saved.error().chain();
            policy = saved->id;
            act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
                load_organization(s, cx);
                return 0;
            });
            wait_loaded();
        }
        EXPECT_EQ(shows("pol-del-" + policy->text(), 0), row.row_control);
        // The next row expects the empty policies page again, so the policy must be gone before it
        // signs in.
        ASSERT_TRUE(vault::delete_policy_blocking(*owner.vault, *policy));

        // The certificate authority page is the same for every role.
        show(SshView::Authority);
        // Waiting for either outcome lets a failure end the wait and print its text below, instead
        // of running into the timeout.
        ASSERT_TRUE(t->run_until([&] { return o.ca_public_key || o.ca_error; }, std::chrono::seconds(60)));
        settle();
        ASSERT_TRUE(o.ca_public_key) << o.ca_error.value_or("");
        w->click("ca-copy");
        redraw();
        EXPECT_EQ(t->clipboard().read_text(), o.ca_public_key);
    }

    // The read-only member saving a snippet into the shared vault is refused.
    std::vector<std::string> notices;
    // The window still open is that of the table's last row, so the read-only member must stay
    // last. The callback writes to notices by reference, which is declared first and so outlives
    // the subscription.
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { notices.push_back(static_cast<const SshNotice*>(e)->text); });
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        // The filter is the only thing here that names the shared vault, so it is set before the
        // sheet opens.
        s.set_vault_filter(shared_vault, cx);
        s.view = SshView::Snippets;
        s.open_sheet(OpenSheet{SshSheet::Snippet}, win, cx);
        s.set_field_text(SshField::SnippetName, "uptime", cx);
        s.set_field_text(SshField::SnippetCommand, "uptime", cx);
        return 0;
    });
    redraw();
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return !notices.empty(); }, std::chrono::seconds(30)));
    // Comparing the whole list also proves that a single notice was raised.
    EXPECT_EQ(notices, (std::vector<std::string>{"Saving the snippet failed: you have read-only access to this vault"}));
}

// Removal through the member's menu and its sheet: the keys rotate and the
// removed device loses the shared vault at its next sync.
TEST_F(OrgRolesTest, RemovalThroughTheSheetRotatesAndTheDeviceLosesTheVault) {
    owner = device("olga");
    auto created = vault::create_org_blocking(*owner.vault, "Acme");
    ASSERT_TRUE(created) << created.error().chain();
    org = created->id;
    shared_vault = org_vaults(owner.vault->vaults(), org).front().id;
    vault::Host h;
    h.label = "db-1";
    h.address = "db-1.invalid";
    // Puts an item in the shared vault before the member joins, so the item check at the end has
    // something to look for.
    ASSERT_TRUE(owner.vault->save_item_blocking(std::nullopt, shared_vault, h));
    ASSERT_TRUE(vault::sync_blocking(*owner.vault));
    Device member = device("mia");
    join(member, "mia", OrgRole::Member, true);
    ASSERT_EQ(org_vaults(member.vault->vaults(), org).size(), 1u);
    // Read after the join, so only the removal counts: if it is 1 here, the wait below ends at 2.
    const std::uint32_t generation = service.key_generation(shared_vault.text());

    sign_in(owner);
    const std::string uid = member.id().text();
    w->click("mem-menu-" + uid);
    redraw();
    w->click("mrm-" + uid);
    frame();
    ASSERT_TRUE(read().sheet);
    ASSERT_EQ(read().sheet->kind, SshSheet::RemoveMember);
    ASSERT_TRUE(std::get_if<vault::api::Member>(&read().sheet->subject));
    EXPECT_EQ(std::get<vault::api::Member>(read().sheet->subject).user_id, member.id());
    EXPECT_TRUE(w->has_text("Remove member?") || w->has_text("Remove mia?")) << w->text("ssh-modal-card").value_or("");
    w->click("ssh-modal-primary");
    redraw();
    // The sheet closes without waiting for the removal, which the two waits below follow first at
    // the service and then in the window's list.
    EXPECT_FALSE(read().sheet);
    ASSERT_TRUE(t->run_until([&] { return service.key_generation(shared_vault.text()) == generation + 1; },
                             std::chrono::seconds(60)));
    ASSERT_TRUE(t->run_until(
        [&] {
            const OrgState& o = read().account->org;
            // An empty list also satisfies none_of, so the check counts only when no load is
            // running.
            return !o.org_loading && std::none_of(o.members.begin(), o.members.end(),
                                                  [&](const auto& m) { return m.user_id == member.id(); });
        },
        std::chrono::seconds(60)));
    settle();
    EXPECT_FALSE(w->find("mem-" + uid)) << "the row goes once the service removed the member";

    // The removed account still syncs successfully; what it loses is the organisation's vault.
    ASSERT_TRUE(vault::sync_blocking(*member.vault));
    EXPECT_TRUE(org_vaults(member.vault->vaults(), org).empty());
    // Items are held apart from the vault list, so an empty list alone would not prove that the
    // contents went too.
    for (const auto& [id, item] : member.vault->items()) EXPECT_NE(item.vault_id, shared_vault);
}

}  // namespace
}  // namespace kelmo::app::test
