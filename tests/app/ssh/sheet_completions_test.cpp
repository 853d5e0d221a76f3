// What the completions of sheet work leave behind, against the test vault
// service: the two-factor sheet arrives even when the window that asked for
// it has closed meanwhile; a created invitation replaces the invite sheet as
// a new opening, and "Invite another" opens the invite sheet afresh; and a
// vault write that fails changes nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/ssh/account/two_factor_sheet.h"
#include "app/ssh/modal/sheet_open_serial.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_state.h"
#include "app/ssh/hosts/items_generation.h"
#include "ssh_fixture.h"
#include "support/vault_service.h"
#include "vault/account_ops.h"
#include "vault/org_ops.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;

struct BlankView {
    AnyElement render(Window&, Context<BlankView>&) { return AnyElement(div()); }
};

class SheetCompletionsTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            s.vault = std::make_shared<vault::Vault>(*vault::Vault::open(dir, {service.ca_pem()}));
            EXPECT_TRUE(vault::register_blocking(*s.vault, service.url(), "Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            return 0;
        });
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                     [&](const void* e) { notices.push_back(static_cast<const SshNotice*>(e)->text); });
        settle();
        // The new account's first look at the unlocked vault syncs it and loads the organisations.
        ASSERT_TRUE(t->run_until(
            [&] { return read().outcomes_awaited == 0; },
            30s));
        settle();
    }
    // The members page of a new organisation "Acme", its invite sheet open.
    void open_invite_sheet() {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            EXPECT_TRUE(vault::create_org_blocking(*s.vault, "Acme"));
            load_organizations(s, cx);
            s.show_view(SshView::Members, cx);
            return 0;
        });
        ASSERT_TRUE(t->run_until([&] {
            const OrgState* o = find_org_state(read());
            return o && o->selected && !o->orgs_loading && !o->org_loading;
        }, 30s));
        settle();
        w->click("org-invite");
        ASSERT_TRUE(read().sheet);
        ASSERT_EQ(read().sheet->kind, SshSheet::Invite);
    }

    kelmo::test::VaultService service;
    std::vector<std::string> notices;
    Subscription sub;
};

TEST_F(SheetCompletionsTest, TwoFactorSheetArrivesAfterTheAskingWindowClosed) {
    // The settings window asks, and is gone before the service answers.
    TestWindow settings =
        t->open_window({600, 400}, [](Window&, App& app) { return AnyView(app.new_entity<BlankView>(BlankView{})); });
    const std::uint64_t before = sheet_open_serial(read());
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.set_field_text(SshField::TotpSetupCode, "999", cx);
        begin_two_factor_setup(s, settings.window(), cx);
        settings.window().remove();
        return 0;
    });
    ASSERT_TRUE(t->run_until([&] { return read().sheet.has_value(); }, 30s)) << (notices.empty() ? "" : notices.back());
    EXPECT_EQ(read().sheet->kind, SshSheet::TwoFactorSetup);
    EXPECT_EQ(sheet_open_serial(read()), before + 1);
    EXPECT_EQ(read().field_text(SshField::TotpSetupCode), "");
    settle();
    EXPECT_TRUE(w->has_text("Two-factor authentication"));
    EXPECT_TRUE(w->has_text(group_secret(*service.totp_secret("ada@example.org"))));
}

TEST_F(SheetCompletionsTest, CreatedInviteReplacesTheSheetAsANewOpening) {
    ASSERT_NO_FATAL_FAILURE(open_invite_sheet());
    const std::uint64_t opened = sheet_open_serial(read());
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.set_field_text(SshField::InviteEmail, "bo@example.org", cx);
        return 0;
    });
    // An admin invitation first, so that "Invite another" has a role to forget.
    w->click("dd-InviteRole");
    settle();
    // The panel of a sheet's dropdown field: 340 px wide, 36 px below the top of the field.
    auto panel = w->find("ssh-dd-InviteRole");
    auto trigger = w->find("dd-InviteRole");
    ASSERT_TRUE(panel && trigger) << w->dump();
    EXPECT_FLOAT_EQ(panel->bounds.size.width, 340);
    EXPECT_FLOAT_EQ(panel->bounds.origin.y, trigger->bounds.origin.y + 36);
    w->click("inv-role-1");
    settle();
    EXPECT_EQ(w->text("dd-InviteRole"), "Admin");
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return read().sheet && read().sheet->kind == SshSheet::InviteCreated; }, 30s))
        << (notices.empty() ? "" : notices.back());
    EXPECT_EQ(sheet_open_serial(read()), opened + 1);
    ASSERT_EQ(find_org_state(read())->invites.size(), 1u);
    EXPECT_EQ(find_org_state(read())->invites[0].role, vault::OrgRole::Admin);

    // "Invite another" opens a fresh invite sheet with Member chosen.
    settle();
    w->click("invite-again");
    settle();
    ASSERT_TRUE(read().sheet);
    EXPECT_EQ(read().sheet->kind, SshSheet::Invite);
    EXPECT_EQ(sheet_open_serial(read()), opened + 2);
    EXPECT_EQ(find_org_state(read())->invite_role, vault::OrgRole::Member);
    EXPECT_EQ(w->text("dd-InviteRole"), "Member");
    EXPECT_TRUE(w->has_text("Invite to Acme"));
    EXPECT_EQ(read().field_text(SshField::InviteEmail), "");
    EXPECT_TRUE(act([](SshWorkspace& s, Window& window, Context<SshWorkspace>&) {
        return s.field_is_focused(SshField::InviteEmail, window);
    }));
}

// The invite sheet stays open while the service works, so a second confirm
// before the answer is a second invitation; the later answer's sheet wins.
TEST_F(SheetCompletionsTest, ConfirmingTheInviteTwiceInvitesTwice) {
    ASSERT_NO_FATAL_FAILURE(open_invite_sheet());
    const std::uint64_t opened = sheet_open_serial(read());
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.set_field_text(SshField::InviteEmail, "bo@example.org", cx);
        s.submit_sheet(window, cx);
        EXPECT_EQ(s.sheet->kind, SshSheet::Invite) << "kept while the first invitation is made";
        s.submit_sheet(window, cx);
        return 0;
    });
    ASSERT_TRUE(t->run_until([&] { return find_org_state(read())->invites.size() == 2; }, 30s))
        << (notices.empty() ? "" : notices.back());
    settle();
    EXPECT_TRUE(notices.empty()) << notices.front();
    EXPECT_EQ(sheet_open_serial(read()), opened + 2);
    const auto& invites = find_org_state(read())->invites;
    EXPECT_NE(invites[0].token, invites[1].token);
    ASSERT_TRUE(read().sheet);
    ASSERT_EQ(read().sheet->kind, SshSheet::InviteCreated);
    const auto* shown = std::get_if<vault::api::Invite>(&read().sheet->subject);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->token, invites[1].token) << "the later answer replaced the first";
    const auto held = act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        return vault::load_org_admin_blocking(*s.vault, *find_org_state(s)->selected);
    });
    ASSERT_TRUE(held);
    EXPECT_EQ(held->invites.size(), 2u);
}

TEST_F(SheetCompletionsTest, AFailedVaultWriteChangesNothing) {
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::Keychain, cx);
        s.vault_filter = vault::Uuid::random();  // a vault that is not there
        return 0;
    });
    settle();
    w->click("kc-gen");
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.set_field_text(SshField::KeyName, "laptop", cx);
        return 0;
    });
    const std::uint64_t generation = items_generation(read());
    w->click("ssh-modal-primary");
    ASSERT_TRUE(t->run_until([&] { return !notices.empty(); }, 30s));
    EXPECT_EQ(notices, std::vector<std::string>{"Generating the key failed: unknown vault"});
    EXPECT_EQ(items_generation(read()), generation) << "the items were not read again";
}

}  // namespace
}  // namespace kelmo::app::test
