// What the organisation, account, confirmation, name, runner and picker sheets
// hand to the frame, one row per case: title, confirm label, state and style,
// width, footer, secondary text, the message the drawn body shows and the
// text an input was filled with. A server account of the test vault service.
#include <gtest/gtest.h>

#include <functional>

#include "app/ssh/account/account_forms.h"
#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_sheets.h"
#include "app/ssh/org/org_state.h"
#include "app/ssh/tunnels/tunnel_sheet.h"
#include "app/ssh/viewer/file_viewer.h"
#include "ssh_fixture.h"
#include "ui/render_fn.h"
#include "support/vault_service.h"
#include "vault/account_ops.h"
#include "vault/sync_pass.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using vault::Uuid;
using Open = std::function<void(SshWorkspace&, Window&, Context<SshWorkspace>&)>;

// Tests built on this share one pattern: change the vault directly, call reload_from_vault so the
// workspace sees the change, then let the window settle. The account is registered with the test
// service rather than made locally, because the organisation sheets and the sync need a server to
// talk to.
class SheetCasesTest : public SshWorkspaceTest {
protected:
    // The base set-up and the window come first, since act works on the workspace inside that
    // window. Only then is the vault replaced and the account registered, and settle lets the work
    // this starts come to rest before a test begins.
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            // The service's own CA certificate is handed to the vault as it opens, so that the
            // registration just below can connect to service.url().
            s.vault = std::make_shared<vault::Vault>(*vault::Vault::open(dir, {service.ca_pem()}));
            EXPECT_TRUE(
                vault::register_blocking(*s.vault, service.url(), "Ada", "ada@example.org", "correct-horse-battery"));
            // Registering went straight to the vault, so the workspace still holds what it read
            // earlier. Without the reload its status would not show the new account.
            s.reload_from_vault();
            // act hands back what its callable returns, as save relies on for the new id. A body
            // with nothing to report returns a dummy 0.
            return 0;
        });
        settle();
    }
    // Saves the item as a new one (no id is passed in) in the vault the workspace currently
    // targets, and returns the id it was given. Sheets about an item take this id as their
    // subject, and the reload is what lets the workspace look the item up by it.
    Uuid save(vault::VaultItem item) {
        return act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            auto id = s.vault->save_item_blocking(std::nullopt, *s.target_vault(), std::move(item));
            s.reload_from_vault();
            return *id;
        });
    }

    // GoogleTest builds a fresh fixture for each test, so each test has its own service and can
    // register the same email again.
    kelmo::test::VaultService service;
};

// Builds a member with a random id and a fixed fingerprint. The fingerprint matters: the row for
// confirming a member expects exactly this text in the drawn sheet.
vault::api::Member member(std::string name, std::string email) {
    vault::api::Member m;
    m.user_id = Uuid::random();
    m.name = std::move(name);
    m.email = std::move(email);
    m.key_fingerprint = "ZRN-ABCD-EFGH";
    return m;
}

// Each row opens a sheet, asks the workspace for its SheetSpec and compares that with the expected
// values, then draws a frame and checks the window too. The helpers below build the openers, so a
// row can name a sheet, its subject and what is typed into it.
TEST_F(SheetCasesTest, FramesByKind) {
    const Uuid org = Uuid::random();
    const vault::api::Member nameless = member("  ", "bo@example.org");
    const vault::api::Member bob = member("Bob", "bob@example.org");
    vault::Host web;
    web.label = "web?";
    web.address = "10.0.0.5";
    const Uuid host = save(web);
    vault::Host unnamed;
    unnamed.label = "   ";
    unnamed.address = "10.0.0.6";
    const Uuid unnamed_host = save(unnamed);
    vault::api::Invite invited;
    invited.id = Uuid::random();
    invited.email = "cy@example.org";
    invited.token = "tok-1";
    const TotpSubject secret{"otpauth://totp/Kelmo:ada@example.org?secret=ABCDEFGHIJKLMNOP&issuer=Kelmo",
                             "ABCDEFGHIJKLMNOP"};
    // The runner row passes only this id, so "Run deploy" shows that the title is looked up from
    // the saved snippet. The row with a random id finds nothing and gets "Run " with an empty
    // name.
    const Uuid snippet = save(vault::Snippet{"deploy", "make deploy", {}});
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sftp.emplace(7, "deploy@web");
        FileTab tab;
        // The row that closes a file names its tab by this id written as text, "4", and expects
        // the tab's name in the title.
        tab.id = 4;
        tab.name = "app.conf";
        file_viewer(s)->tabs.push_back(std::move(tab));
        OrgState& o = org_state(s);
        o.members = {nameless, bob};
        return 0;
    });
    // Makes an opener from a sheet and an optional follow-up step. The follow-up runs after the
    // opening, so text it types can't be overwritten by what the opening puts into the fields.
    auto sheet = [](OpenSheet open, std::function<void(SshWorkspace&, Context<SshWorkspace>&)> then = {}) {
        return Open([open, then](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            // New group and new vault type into the same ItemName field, and the row before the
            // blank group leaves "Shared" there. Emptying it first makes the blank row start
            // blank.
            if (open.kind == SshSheet::NewGroup) s.set_field_text(SshField::ItemName, "", cx);
            // These four kinds open through open_org_sheet and the rest through open_sheet. A new
            // row for an organisation form has to be added here to take the right path.
            const bool org_form = open.kind == SshSheet::Invite || open.kind == SshSheet::JoinOrganization ||
                                  open.kind == SshSheet::NewOrganization || open.kind == SshSheet::NewVault;
            if (org_form) {
                open_org_sheet(s, open, w, cx);
            } else {
                s.open_sheet(open, w, cx);
            }
            // Calling an empty std::function throws, and rows without a follow-up pass one.
            if (then) then(s, cx);
        });
    };
    // Types a value and sets whether a confirm was already tried. The flag is written even when
    // false, so an earlier row's attempt can't leak in. With it true, a blank field shows its
    // message: a new vault named "   " gives "Enter a name.".
    auto text = [](SshField f, std::string value, bool attempt = false) {
        return [f, value, attempt](SshWorkspace& s, Context<SshWorkspace>& cx) {
            s.set_field_text(f, value, cx);
            s.confirm_attempted = attempt;
        };
    };
    // Makes "Acme" the one organisation and selects it. Nothing in the table undoes this, so it
    // stays selected for the rows that follow.
    auto select_org = [org](SshWorkspace& s, Context<SshWorkspace>&) {
        org_state(s).orgs = {vault::Org{org, "Acme", vault::OrgRole::Owner, 1, {}}};
        org_state(s).selected = org;
    };
    // Stands for a policy that already exists: it has an id and filled fields, and its rows expect
    // "Edit policy" with "Save". The policies taken straight from new_policy expect "New policy"
    // with "Create".
    vault::api::AccessPolicy edited = new_policy(org);
    edited.id = Uuid::random();
    edited.name = "On call";
    edited.principals = {"deploy", "ubuntu"};
    edited.host_patterns = {"*.example.org"};
    edited.max_ttl_secs = 5400;  // 1.5 h: rounds to 2
    // 60 s is a sixtieth of an hour, and the lifetime field accepts 1 to 720 hours. Plain rounding
    // to the nearest hour would fill in 0, a value the form itself refuses, so the row expects
    // "1".
    vault::api::AccessPolicy tiny = new_policy(org);
    tiny.max_ttl_secs = 60;  // raised to 1 h
    // The policy counterpart of sheet: the editor fills its fields from the policy, then the
    // follow-up runs. That order lets the 721 hours row replace the "2" filled in from 5400 s and
    // get the range message.
    auto policy = [](vault::api::AccessPolicy p, std::function<void(SshWorkspace&, Context<SshWorkspace>&)> then = {}) {
        return Open([p, then](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            open_policy_editor(s, p, w, cx);
            if (then) then(s, cx);
        });
    };
    // Saves n new snippets straight into the vault without a sync, so the sign-out sheet opens
    // with changes the server doesn't have. They stay in the vault for the rest of the test.
    auto pending = [](int n) {
        return [n](SshWorkspace& s, Context<SshWorkspace>&) {
            for (int i = 0; i < n; ++i)
                EXPECT_TRUE(s.vault->save_item_blocking(std::nullopt, *s.target_vault(),
                                                        vault::Snippet{"s" + std::to_string(i), "true", {}}));
        };
    };

    using S = PrimaryState;
    using V = SshButtonVariant;
    // One expected frame. An empty subtitle is itself an expectation: the sheet must have none. An
    // empty message or prefill means that this row doesn't check it. The primary label and variant
    // count only when the state isn't Absent.
    struct Case {
        const char* what;
        Open open;
        std::string title, primary;
        PrimaryState state;
        SshButtonVariant variant;
        float width;
        bool footer;
        std::optional<std::string> subtitle;
        std::optional<std::string> message = std::nullopt;  // drawn under a field
        std::optional<std::pair<SshField, std::string>> prefill = std::nullopt;
    };
    const std::string joinable =
        "Paste the invite link a teammate sent you. An admin confirms your key fingerprint before shared vaults open.";
    const std::string server_copy = "This PC's copy of the vault is erased. Synced data stays on the server.";
    const std::string two_factor = "Add this secret to your authenticator app, then enter the code it shows.";
    // The rows run in order in one workspace, and fields, selection and vault carry over. The
    // invite without an organisation must therefore come before the rows that call select_org, or
    // its title would be "Invite to Acme" instead of "Invite to ".
    const Case cases[] = {
        {"new organization, blank", sheet({SshSheet::NewOrganization}), "New organization", "Create", S::Disabled,
         V::Positive, 380, true, std::nullopt},
        {"new vault, spaces after a confirm", sheet({SshSheet::NewVault}, text(SshField::ItemName, "   ", true)),
         "New vault", "Create", S::Disabled, V::Positive, 380, true, std::nullopt, "Enter a name."},
        {"new vault, named", sheet({SshSheet::NewVault}, text(SshField::ItemName, "Shared")), "New vault", "Create",
         S::Enabled, V::Positive, 380, true, std::nullopt},
        {"new group, blank", sheet({SshSheet::NewGroup}), "New group", "Create", S::Disabled, V::Positive, 380, true,
         std::nullopt},
        {"new group, spaces after a confirm", sheet({SshSheet::NewGroup}, text(SshField::ItemName, " ", true)),
         "New group", "Create", S::Disabled, V::Positive, 380, true, std::nullopt, "Enter a name."},
        {"new group, named", sheet({SshSheet::NewGroup}, text(SshField::ItemName, "prod")), "New group", "Create",
         S::Enabled, V::Positive, 380, true, std::nullopt},
        {"join, blank", sheet({SshSheet::JoinOrganization}), "Join an organization", "Join", S::Disabled, V::Positive,
         440, true, joinable},
        {"join, any link", sheet({SshSheet::JoinOrganization}, text(SshField::InviteLink, "not a link")),
         "Join an organization", "Join", S::Enabled, V::Positive, 440, true, joinable},
        {"invite, no organization, blank after a confirm",
         sheet({SshSheet::Invite}, text(SshField::InviteEmail, "", true)), "Invite to ", "Invite", S::Disabled,
         V::Positive, 420, true, std::nullopt, "Enter an email."},
        {"invite, a wrong address shows at once",
         sheet({SshSheet::Invite},
               [&](SshWorkspace& s, Context<SshWorkspace>& cx) {
                   select_org(s, cx);
                   // The address is wrong but not blank, so its message is expected without a
                   // confirm being simulated here. A blank address, as in the row above, is tested
                   // with one.
                   s.set_field_text(SshField::InviteEmail, "bob@", cx);
               }),
         "Invite to Acme", "Invite", S::Disabled, V::Positive, 420, true, std::nullopt,
         "Use an address like name@example.com."},
        {"invite, a good address",
         sheet({SshSheet::Invite},
               [&](SshWorkspace& s, Context<SshWorkspace>& cx) {
                   select_org(s, cx);
                   // The spaces around the address are deliberate: the check must ignore them, so
                   // "Invite" is enabled.
                   s.set_field_text(SshField::InviteEmail, " bob@example.org ", cx);
               }),
         "Invite to Acme", "Invite", S::Enabled, V::Positive, 420, true, std::nullopt},
        {"invite created", sheet({SshSheet::InviteCreated, invited}), "", "", S::Absent, V::Positive, 460, false,
         std::nullopt, "Send cy@example.org the link below."},
        {"confirm, a blank name gives the address", sheet({SshSheet::ConfirmMember, nameless}),
         "Confirm bo@example.org?", "Confirm", S::Enabled, V::Positive, 440, true,
         "Compare this fingerprint with theirs over a call or chat before you share vault keys.", "ZRN-ABCD-EFGH"},
        {"remove member", sheet({SshSheet::RemoveMember, bob}), "Remove Bob?", "Remove member", S::Enabled,
         V::Danger, 400, true, "Their access ends now, and every vault key they could read rotates."},
        {"remove, a blank name gives the address", sheet({SshSheet::RemoveMember, nameless}),
         "Remove bo@example.org?", "Remove member", S::Enabled, V::Danger, 400, true,
         "Their access ends now, and every vault key they could read rotates."},
        {"new policy, filled from the fresh one", policy(new_policy(org)), "New policy", "Create", S::Disabled,
         V::Positive, 460, true, std::nullopt, std::nullopt, std::pair{SshField::PolicyLifetimeHours, "8"}},
        {"new policy after a confirm", policy(new_policy(org), text(SshField::PolicyLifetimeHours, "", true)),
         "New policy", "Create", S::Disabled, V::Positive, 460, true, std::nullopt, "Enter at least one login."},
        {"edit policy, the logins joined", policy(edited), "Edit policy", "Save", S::Enabled, V::Positive, 460, true,
         std::nullopt, std::nullopt, std::pair{SshField::PolicyLogins, "deploy, ubuntu"}},
        {"edit policy, 1.5 h rounds up", policy(edited), "Edit policy", "Save", S::Enabled, V::Positive, 460, true,
         std::nullopt, std::nullopt, std::pair{SshField::PolicyLifetimeHours, "2"}},
        {"a minute is raised to an hour", policy(tiny), "New policy", "Create", S::Disabled, V::Positive, 460, true,
         std::nullopt, std::nullopt, std::pair{SshField::PolicyLifetimeHours, "1"}},
        {"edit policy, 721 hours", policy(edited, text(SshField::PolicyLifetimeHours, "721")), "Edit policy", "Save",
         S::Disabled, V::Positive, 460, true, std::nullopt, "Hours, 1 to 720"},
        {"delete, the name kept as it is", sheet({SshSheet::DeleteItem, host}), "Delete web??", "Delete", S::Enabled,
         V::Danger, 400, true, "It's removed from the vault on every device."},
        {"delete, a blank label gives the address", sheet({SshSheet::DeleteItem, unnamed_host}), "Delete 10.0.0.6?",
         "Delete", S::Enabled, V::Danger, 400, true, "It's removed from the vault on every device."},
        {"close an unsaved file", sheet({SshSheet::CloseFile, std::nullopt, "4"}), "Close app.conf?", "Discard",
         S::Enabled, V::Danger, 400, true, "Your unsaved changes are lost."},
        {"sign out, all synced",
         sheet({SshSheet::SignOut}, [](SshWorkspace& s, Context<SshWorkspace>&) { EXPECT_TRUE(vault::sync_blocking(*s.vault)); }), "Sign out?", "Sign out", S::Enabled, V::Danger, 400, true,
         server_copy},
        {"two-factor, five digits", sheet({SshSheet::TwoFactorSetup, secret}, text(SshField::TotpSetupCode, "12345")),
         "Two-factor authentication", "Turn on", S::Disabled, V::Positive, 440, true, two_factor,
         "Enter the 6-digit code."},
        {"two-factor, two groups of three", sheet({SshSheet::TwoFactorSetup, secret}, text(SshField::TotpSetupCode, "123 456")),
         "Two-factor authentication", "Turn on", S::Enabled, V::Positive, 440, true, two_factor},
        {"new snippet", sheet({SshSheet::Snippet}), "New snippet", "Create", S::Disabled, V::Positive, 480, true,
         std::nullopt},
        {"edit snippet",
         sheet({SshSheet::Snippet, snippet},
               [](SshWorkspace& s, Context<SshWorkspace>& cx) {
                   // The title and the "Save" label come from the snippet id in the subject, since
                   // the row without an id expects "New snippet" and "Create". Typing both fields
                   // makes the form complete, so the button is enabled.
                   s.set_field_text(SshField::SnippetName, "deploy", cx);
                   s.set_field_text(SshField::SnippetCommand, "make deploy", cx);
               }),
         "Edit snippet", "Save", S::Enabled, V::Positive, 480, true, std::nullopt},
        {"runner", sheet({SshSheet::RunSnippet, snippet}), "Run deploy", "", S::Absent, V::Positive, 420, true,
         std::nullopt},
        {"runner, the snippet is gone", sheet({SshSheet::RunSnippet, Uuid::random()}), "Run ", "", S::Absent,
         V::Positive, 420, true, std::nullopt},
        {"picker", sheet({SshSheet::ConnectionPicker}), "New connection", "", S::Absent, V::Positive, 520, false,
         std::nullopt},
        {"picker, nothing matches", sheet({SshSheet::ConnectionPicker}, text(SshField::ConnectFilter, "zzz")),
         "New connection", "", S::Absent, V::Positive, 520, false, std::nullopt, "No hosts match."},
        // Last: the saves add unsynced changes for good. The text stays the same.
        {"sign out, changes unsynced", sheet({SshSheet::SignOut}, pending(2)), "Sign out?", "Sign out", S::Enabled,
         V::Danger, 400, true, server_copy},
    };
    // Each sheet opens over the one the row before left open, so an opening also has to replace
    // the earlier sheet properly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The spec is taken in the same step as the opening, before a frame is drawn. The checks
        // on the spec and those on the window below are thus separate looks at the same sheet.
        SheetSpec spec = act([&](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            c.open(s, w, cx);
            return s.render_sheet_content(*s.sheet, w, cx);
        });
        EXPECT_EQ(spec.title, c.title);
        EXPECT_EQ(spec.primary_state, c.state);
        // Sheets without a primary button, such as the picker, leave label and variant without
        // meaning, so they aren't compared.
        if (c.state != S::Absent) {
            EXPECT_EQ(spec.primary_label, c.primary);
            EXPECT_EQ(spec.primary_variant, c.variant);
        }
        EXPECT_FLOAT_EQ(spec.width, c.width);
        EXPECT_EQ(spec.footer, c.footer);
        EXPECT_EQ(spec.subtitle, c.subtitle);
        EXPECT_EQ(spec.cancel_label, "Cancel");
        frame();
        // An assertion, because the window checks after it mean nothing without a drawn card. A
        // failure here ends the whole test, so later rows don't run.
        ASSERT_TRUE(w->find("ssh-modal-card")) << w->dump();
        // Disabled and Absent differ on screen: a disabled button must still be drawn, an absent
        // one must not be.
        EXPECT_EQ(bool(w->find("ssh-modal-primary")), c.state != S::Absent);
        if (c.message) {
            EXPECT_TRUE(w->has_text(*c.message)) << w->dump();
        }
        if (c.prefill) {
            // Compares the text held by the field, not what is drawn: the policy of 5400 s must
            // have put "2" there.
            EXPECT_EQ(read().field_text(c.prefill->first), c.prefill->second);
        }
    }
}

// Without a server account the join sheet explains why it can't join, and
// "Join" stays off even with a link typed. The field's example is a link of
// the built-in cloud service.
TEST_F(SshWorkspaceTest, JoinSheetNeedsAServerAccount) {
    // Uses the base fixture on purpose, as SheetCasesTest would already have registered a server
    // account. The case without an account has to come first, because the local account made by
    // the second one stays in the vault.
    open({1440, 900});
    const std::string notice =
        "Organizations need a Kelmo server account. Sign out and sign in with a server to join one.";
    const struct {
        const char* what;
        bool local_account;
    } cases[] = {{"no account", false}, {"an account on this PC only", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SheetSpec spec = act([&](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            if (c.local_account) {
                EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            }
            // The status is copied by hand so that the sheet judges the account the vault holds at
            // this moment, including one made just above.
            s.vault_status = s.vault->status();
            open_org_sheet(s, OpenSheet{SshSheet::JoinOrganization}, w, cx);
            // With a link typed, a blank field can't be the reason that "Join" is off. With a
            // server account even "not a link" enables it, as FramesByKind checks.
            s.set_field_text(SshField::InviteLink, std::string(kCloudServerUrl) + "/invite/tok-1", cx);
            return s.render_sheet_content(*s.sheet, w, cx);
        });
        EXPECT_EQ(spec.subtitle, notice);
        EXPECT_EQ(spec.primary_state, PrimaryState::Disabled);
        frame();
        EXPECT_TRUE(w->has_text(notice));
        EXPECT_EQ(read().input(SshField::InviteLink).read().placeholder(),
                  std::string(kCloudServerUrl) + "/invite/\u2026");
    }
}

// A sheet about a record opens only with it: without one nothing is shown
// (no "Confirm ?" over an empty fingerprint).
TEST_F(SheetCasesTest, SheetsAboutARecordNeedIt) {
    // OpenSheet is given the kind alone, without the member, invitation, secret or item id that
    // FramesByKind passes for these kinds.
    for (SshSheet kind : {SshSheet::ConfirmMember, SshSheet::RemoveMember, SshSheet::InviteCreated,
                          SshSheet::TwoFactorSetup, SshSheet::DeleteItem}) {
        SCOPED_TRACE(static_cast<int>(kind));
        act([&](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            s.open_sheet(OpenSheet{kind}, w, cx);
            return 0;
        });
        redraw();
        // Looks at both the state and the window, so neither an invisible open sheet nor a drawn
        // card without one gets through.
        EXPECT_FALSE(read().sheet);
        EXPECT_FALSE(w->find("ssh-modal-card"));
    }
}

// Enter on a form whose required fields are blank: each shows its messages,
// the sheet stays and nothing is saved or said.
TEST_F(SheetCasesTest, EnterOnBlankRequiredFieldsKeepsTheSheet) {
    std::vector<std::string> toasts;
    // The payload arrives as an untyped pointer. The cast is valid because the subscription asks
    // for SshNotice alone. The list is declared before the subscription and so outlives it, which
    // the captured reference needs.
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
    const Uuid org = Uuid::random();
    const std::size_t items_before = read().items.size();
    const struct {
        const char* what;
        Open open;
        std::vector<std::string> messages;
    } cases[] = {
        {"generate key", [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) { s.open_sheet(OpenSheet{SshSheet::GenerateKey}, w, cx); },
         {"Enter a label."}},
        {"import key", [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) { s.open_sheet(OpenSheet{SshSheet::ImportKey}, w, cx); },
         {"Enter a label.", "Enter the private key."}},
        {"identity", [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) { s.open_sheet(OpenSheet{SshSheet::Identity}, w, cx); },
         {"Enter a label.", "Enter a username."}},
        {"snippet",
         [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
             s.set_field_text(SshField::SnippetName, "", cx);
             // A single space, not an empty text: a command of spaces must count as blank as well.
             s.set_field_text(SshField::SnippetCommand, " ", cx);
             s.open_sheet(OpenSheet{SshSheet::Snippet}, w, cx);
         },
         {"Enter a label.", "Enter a command."}},
        {"tunnel", [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) { open_tunnel_sheet(s, std::nullopt, w, cx); },
         {"Enter a label."}},
        {"new organization",
         [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) { open_org_sheet(s, OpenSheet{SshSheet::NewOrganization}, w, cx); },
         {"Enter a name."}},
        {"new group",
         [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
             s.set_field_text(SshField::ItemName, "  ", cx);
             s.open_sheet(OpenSheet{SshSheet::NewGroup}, w, cx);
         },
         {"Enter a name."}},
        {"invite", [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) { open_org_sheet(s, OpenSheet{SshSheet::Invite}, w, cx); },
         {"Enter an email."}},
        {"policy",
         [org](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
             open_policy_editor(s, new_policy(org), w, cx);
             // The editor fills in a lifetime by itself, "8" for a fresh policy, so the field is
             // emptied after the opening. Otherwise the hours message would not appear.
             s.set_field_text(SshField::PolicyLifetimeHours, "", cx);
         },
         {"Enter a name.", "Enter at least one login.", "Enter a host pattern.", "Hours, 1 to 720"}},
        {"two-factor",
         [](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
             // This sheet opens only with a secret to show, so the row passes a made-up one.
             s.open_sheet(OpenSheet{SshSheet::TwoFactorSetup, TotpSubject{"otpauth://totp/Kelmo:a", "ABCD"}}, w, cx);
             s.set_field_text(SshField::TotpSetupCode, "", cx);
         },
         {"Enter the 6-digit code."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        act([&](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            c.open(s, w, cx);
            return 0;
        });
        settle();
        // The row before ended with a failed confirm, and some messages repeat, such as "Enter a
        // label." for both key sheets. This therefore also checks that a new opening forgets the
        // earlier attempt.
        for (const auto& m : c.messages) EXPECT_FALSE(w->has_text(m)) << "not before a confirm: " << m;
        // A real key press instead of a call to submit_sheet, so the way from the keyboard to the
        // form is tested too.
        w->press("enter");
        settle();
        ASSERT_TRUE(read().sheet) << "the sheet stays";
        for (const auto& m : c.messages) EXPECT_TRUE(w->has_text(m)) << m << "\n" << w->dump();
    }
    // Lets remaining work finish first, since a notice sent late would otherwise escape the check
    // that there were none.
    t->run_until_parked();
    EXPECT_TRUE(toasts.empty()) << toasts.front();
    EXPECT_EQ(read().items.size(), items_before);
}

// What confirming a filled organisation sheet says when it cannot be done: the
// service's refusal, or no open vault, under the sheet's own label.
TEST_F(SheetCasesTest, OrganisationSubmissionsSayWhyTheyFailed) {
    std::vector<std::string> toasts;
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
    const Uuid unknown = Uuid::random();
    // Selects the unknown organisation before opening and types the text after it, so the form is
    // filled and the submission gets as far as the service or the vault.
    auto fill = [unknown](SshSheet kind, SshField f, std::string text) {
        return Open([=](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            org_state(s).selected = unknown;
            open_org_sheet(s, OpenSheet{kind}, w, cx);
            s.set_field_text(f, text, cx);
        });
    };
    // Name, login and host pattern are all set, because a blank one would keep the sheet open with
    // a message and no request would be made.
    vault::api::AccessPolicy policy = new_policy(unknown);
    policy.name = "all";
    policy.principals = {"deploy"};
    policy.host_patterns = {"*"};
    const Open edit_policy = [policy](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
        org_state(s).selected = policy.org_id;
        open_policy_editor(s, policy, w, cx);
    };
    const struct {
        const char* what;
        Open open;
        bool without_vault;
        std::string toast_prefix;
    } cases[] = {
        {"join with a token nobody issued", fill(SshSheet::JoinOrganization, SshField::InviteLink, "nobody-issued-this"),
         false, "Joining the organization failed: "},
        {"a vault in an unknown organization", fill(SshSheet::NewVault, SshField::ItemName, "Ops"), false,
         "Creating the vault failed: "},
        {"a policy in an unknown organization", edit_policy, false, "Saving the policy failed: "},
        {"new organization, no vault", fill(SshSheet::NewOrganization, SshField::ItemName, "Acme"), true,
         "Creating the organization failed: the vault isn't open"},
        {"policy, no vault", edit_policy, true, "Saving the policy failed: the vault isn't open"},
    };
    // A second owner of the vault. It keeps the vault alive when a row resets the workspace's
    // pointer, and lets the next row put it back.
    std::shared_ptr<vault::Vault> kept = read().vault;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        toasts.clear();
        act([&](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
            s.vault = kept;
            c.open(s, w, cx);
            // The vault goes away between opening and confirming, so the sheet opens normally and
            // only the submission finds it missing.
            if (c.without_vault) s.vault.reset();
            s.submit_sheet(w, cx);
            return 0;
        });
        // The service answers in its own time, so this waits for the first notice, for 30 s at
        // most. The settle after it gives a second, unwanted notice the chance to show up in the
        // count.
        ASSERT_TRUE(t->run_until([&] { return !toasts.empty(); }, std::chrono::seconds(30)));
        settle();
        ASSERT_EQ(toasts.size(), 1u) << ::testing::PrintToString(toasts);
        // rfind with position 0 is a "starts with" test: it gives 0 on a match and npos otherwise.
        EXPECT_EQ(toasts.front().rfind(c.toast_prefix, 0), 0u) << toasts.front();
        if (c.without_vault) {
            EXPECT_EQ(toasts.front(), c.toast_prefix);
        } else {
            EXPECT_GT(toasts.front().size(), c.toast_prefix.size()) << "the service's reason follows";
        }
        EXPECT_FALSE(read().sheet) << "the sheet closed when the work started";
    }
    // The last row leaves the workspace without a vault, so it is given back before the fixture is
    // torn down.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.vault = kept;
        return 0;
    });
}

// A copy button reads "Copied" for 1.5 s, then returns by the workspace's own
// redraw; a copy under another key ends it at once.
TEST_F(SheetCasesTest, CopiedForOneAndAHalfSeconds) {
    act([&](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
        s.open_sheet(OpenSheet{SshSheet::TwoFactorSetup,
                               TotpSubject{"otpauth://totp/Kelmo:ada@example.org?secret=MREG7SOJ5FZCCTQS&issuer=Kelmo",
                                           "MREG7SOJ5FZCCTQS"}},
                     w, cx);
        return 0;
    });
    settle();
    // Collects the sources of the icons inside an element, so a comparison covers both which icon
    // is drawn and how many there are.
    const auto icons = [&](const char* id) {
        std::vector<std::string> out;
        for (const auto& n : ui::testing::descendants(*w, id))
            if (n.source) out.push_back(*n.source);
        return out;
    };
    // The fill's colour; a hovered button only lowers its alpha.
    const auto fill = [&](const char* id) {
        Hsla c = ui::testing::solid(w->find(id)->background);
        c.a = 1;
        return c;
    };
    using Icons = std::vector<std::string>;
    ASSERT_EQ(w->text("totp-copy"), "Copy");
    ASSERT_EQ(icons("totp-copy"), Icons{"icons/copy.svg"});
    ASSERT_EQ(icons("totp-url"), Icons{"icons/link.svg"});
    const auto neutral = fill("totp-url");
    // Both buttons start in the same colour, so the link's colour can serve as the neutral one in
    // the checks that follow.
    ASSERT_EQ(fill("totp-copy"), neutral);
    w->click("totp-copy");
    redraw();
    EXPECT_EQ(w->text("totp-copy"), "Copied");
    EXPECT_EQ(icons("totp-copy"), Icons{"icons/check.svg"});
    EXPECT_NE(fill("totp-copy"), neutral) << "the secret's button turns green";
    EXPECT_EQ(t->clipboard().read_text(), "MREG7SOJ5FZCCTQS") << "the secret without its grouping spaces";
    // One millisecond short of 1.5 s on the test's clock: the label must still read "Copied".
    t->advance(std::chrono::milliseconds(1499));
    redraw();
    EXPECT_EQ(w->text("totp-copy"), "Copied");
    // No redraw from here: the frame the copy asked for 1.6 s after it.
    t->advance(std::chrono::milliseconds(101));
    // 1499 + 101 = 1600 ms after the copy. Calling redraw here would hide a workspace that failed
    // to ask for its own frame.
    EXPECT_EQ(w->text("totp-copy"), "Copy");

    // Copies the secret again, then the link, without moving the clock. The first label still has
    // its time left, so only the second copy can have ended it.
    w->click("totp-copy");
    redraw();
    w->click("totp-url");
    redraw();
    EXPECT_EQ(w->text("totp-copy"), "Copy");
    EXPECT_EQ(w->text("totp-url"), "Copied");
    EXPECT_EQ(icons("totp-url"), Icons{"icons/link.svg"}) << "the link's button keeps its icon";
    EXPECT_EQ(fill("totp-url"), neutral) << "and its neutral style";
    // An empty clipboard becomes an empty text, which fails the prefix check instead of throwing.
    EXPECT_EQ(t->clipboard().read_text().value_or("").rfind("otpauth://totp/Kelmo:", 0), 0u);
}

}  // namespace
}  // namespace kelmo::app::test
