// The organisation pages and sheets in a headless window against the test
// vault service: the owner's workspace, teammates as plain vault devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>

#include "app/ssh/account/account_forms.h"
#include "app/ssh/account/account_state.h"
#include "app/ssh/account/account_sync.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_sheets.h"
#include "app/ssh/org/org_pages.h"
#include "app/ssh/org/org_rows.h"
#include "app/ssh/tasks/unlock_follow_up.h"
#include "core/whitespace.h"
#include "ssh_fixture.h"
#include "support/gate.h"
#include "support/vault_service.h"
#include "ui/render_fn.h"
#include "vault/account_ops.h"
#include "vault/org_ops.h"
#include "vault/sync_pass.h"

namespace kelmo::app::test {
namespace {

// The policy sheet's lifetime in hours: single precision, at least 1, halves away from zero.
TEST(PolicyLifetime, HoursFromSeconds) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {28800, 8}, {5400, 2}, {600, 1}, {0, 1}, {1800, 1}, {9000, 3}, {2'160'001'799u, 600001}, {4'294'967'295u, 1193047},
    };
    for (const auto& [seconds, hours] : cases) EXPECT_EQ(policy_lifetime_hours(seconds), hours) << seconds;
}

using namespace gui;
using namespace std::chrono_literals;

constexpr const char* kPassword = "correct-horse-battery";

vault::api::Member member(std::string name, vault::OrgRole role, bool confirmed) {
    vault::api::Member m;
    m.user_id = vault::Uuid::random();
    m.name = std::move(name);
    m.email = m.name + "@example.org";
    m.role = role;
    m.status = confirmed ? vault::api::MemberStatus::Confirmed : vault::api::MemberStatus::Accepted;
    return m;
}

TEST(OrgRows, OrderFilterAndTimeLeft) {
    std::vector<vault::api::Member> list{member("zed", vault::OrgRole::Owner, true), member("Al", vault::OrgRole::Member, true),
                                         member("alan", vault::OrgRole::Member, true), member("ro", vault::OrgRole::ReadOnly, false),
                                         member("  ", vault::OrgRole::Member, true)};
    member_list_order(list);
    std::vector<std::string> names;
    for (const auto& m : list) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ro", "zed", "  ", "Al", "alan"}));
    EXPECT_EQ(member_display_name(list[2]), "  @example.org");
    EXPECT_EQ(filter_members(list, "  AL ").size(), 2u);
    EXPECT_EQ(filter_members(list, "").size(), 5u);
    const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    const struct {
        std::chrono::seconds in;
        const char* text;
    } left[] = {{-1s, "expired"}, {0s, "expired"}, {30s, "1m left"}, {59s, "1m left"}, {3599s, "59m left"},
                {7199s, "1 hour left"}, {7200s, "2 hours left"}, {172799s, "1 day left"}, {172800s, "2 days left"}};
    for (const auto& c : left) EXPECT_EQ(invite_time_left(now + c.in, now), c.text) << c.in.count();
    EXPECT_EQ(role_fill(vault::OrgRole::Owner), rgb(0xB3202A));
    EXPECT_EQ(role_id_name(vault::OrgRole::ReadOnly), "ReadOnly");
    EXPECT_EQ(role_label(vault::OrgRole::ReadOnly), "Read only");

    const struct {
        const char* action;
        AuditTone tone;
        const char* label;
    } actions[] = {{"role_removed", AuditTone::Danger, "ROLE REMOVED"}, {"cert_revoked", AuditTone::Danger, "CERT REVOKED"},
                   {"cert_confirmed", AuditTone::Accent, "CERT CONFIRMED"}, {"invite.create", AuditTone::Success, "INVITE CREATE"},
                   {"member.role", AuditTone::Warning, "MEMBER ROLE"}, {"joined", AuditTone::Success, "JOINED"},
                   {"vault_created", AuditTone::Info, "VAULT CREATED"}};
    for (const auto& a : actions) {
        EXPECT_EQ(audit_action_tone(a.action), a.tone) << a.action;
        EXPECT_EQ(audit_action_label(a.action), a.label);
    }
    vault::api::AuditEvent first, second, third;
    first.action = "a", second.action = "b", third.action = "c";
    first.at = second.at = now;
    third.at = now + 1s;
    first.target = "Alpha One";
    std::vector<std::string> order;
    for (const auto& e : filter_audit_events({first, second, third}, "")) order.push_back(e.action);
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(filter_audit_events({first, second, third}, " A ALPHA ").size(), 1u);  // across action and target
}

class OrgPagesTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1440, 900});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.vault = std::make_shared<vault::Vault>(*vault::Vault::open(dir, {service.ca_pem()}));
            EXPECT_TRUE(vault::register_blocking(*s.vault, service.url(), "Ada", "ada@example.org", kPassword));
            reload_and_follow(s, cx);
            s.view = SshView::Members;
            return 0;
        });
        settle();
        // The new account's first look at the unlocked vault syncs it and loads the organisations, and the
        // sync's end loads them again: a test that sets them by hand waits for both.
        wait_for([&] {
            return read().account && read().account->synced_once && !read().account->syncing && org().orgs_requested &&
                   !org().orgs_loading && !org().org_loading;
        });
    }
    void wait_for(const std::function<bool()>& done) {
        EXPECT_TRUE(t->run_until(done, std::chrono::seconds(60)));
        settle();
    }
    void click(const std::string& id) {
        w->click(id);
        frame();
    }
    void type(SshField f, const std::string& text) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.set_field_text(f, text, cx);
            return 0;
        });
        frame();
    }
    const OrgState& org() { return read().account->org; }
    // Two organisations of the owner, listed and the first of them loaded.
    std::pair<vault::Org, vault::Org> two_orgs() {
        wait_for([&] { return !org().orgs_loading; });
        act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            EXPECT_TRUE(vault::create_org_blocking(*s.vault, "Acme"));
            EXPECT_TRUE(vault::create_org_blocking(*s.vault, "Globex"));
            load_organizations(s, cx);
            return 0;
        });
        wait_for([&] { return org().orgs.size() == 2 && org().loaded && org().loaded == org().selected && !org().org_loading; });
        if (org().orgs.size() != 2) return {};
        return {org().orgs[0], org().orgs[1]};
    }
    // The next request to `path` waits until `gate` opens (a minute at most).
    void hold(const std::string& method, const std::string& path, kelmo::test::Gate& gate, std::atomic<int>& held) {
        service.before_answer(method, "/api/v1" + path, [&gate, &held] {
            ++held;
            const auto give_up = std::chrono::steady_clock::now() + 60s;
            gate.wait([give_up] { return std::chrono::steady_clock::now() > give_up; });
        });
    }
    bool tasks_done() {
        return read().outcomes_awaited == 0;
    }

    kelmo::test::VaultService service;
};

TEST_F(OrgPagesTest, NewOrganizationInviteJoinAndConfirm) {
    wait_for([&] { return !org().orgs_loading; });
    EXPECT_TRUE(w->has_text("No organization"));
    auto join = w->bounds("org-empty-join"), add = w->bounds("org-empty-new");
    ASSERT_TRUE(join && add);
    EXPECT_LT(join->origin.x, add->origin.x);
    click("org-empty-new");
    EXPECT_TRUE(w->has_text("New organization"));
    type(SshField::ItemName, "Acme");
    click("ssh-modal-primary");
    wait_for([&] { return org().loaded.has_value(); });
    ASSERT_EQ(org().orgs.size(), 1u);
    EXPECT_TRUE(w->has_text("YOU"));
    EXPECT_TRUE(w->has_text("OWNER"));

    // An invitation: Enter on the blank address shows the message and keeps the sheet.
    click("org-invite");
    EXPECT_TRUE(w->has_text("Invite to Acme"));
    w->press("enter");
    redraw();
    EXPECT_TRUE(w->has_text("Enter an email."));
    type(SshField::InviteEmail, "bob@example.org");
    click("ssh-modal-primary");
    wait_for([&] { return read().sheet && read().sheet->kind == SshSheet::InviteCreated; });
    EXPECT_TRUE(w->has_text("Invite created"));
    click("invite-copy");
    EXPECT_EQ(w->text("invite-copy"), "Copied");
    const std::string link = t->clipboard().read_text().value_or("");
    EXPECT_EQ(link.rfind(service.url() + "/invite/", 0), 0u) << link;
    click("invite-done");

    // Bob joins with the pasted link on his own device; the owner confirms him.
    auto bob = *vault::Vault::open(dir.parent_path() / "bob", {service.ca_pem()});
    ASSERT_TRUE(vault::register_blocking(bob, service.url(), "Bob Brightwater", "bob@example.org", kPassword));
    ASSERT_TRUE(vault::accept_invite_blocking(bob, "  " + link + " "));
    const vault::Uuid bob_id = std::get<vault::StatusUnlocked>(bob.status()).user_id;
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        load_organization(s, cx);
        return 0;
    });
    wait_for([&] { return org().members.size() == 2 && !org().org_loading; });
    const std::string confirm = "mem-confirm-" + bob_id.text();
    ASSERT_TRUE(w->find(confirm));
    // The card as wide as in a 900 px window (the chrome's sidebar takes the rest): the
    // row with its Confirm button still shows the whole name.
    w->resize({656, 700});
    w->draw();
    bool name_whole = false;
    for (const auto& n : ui::testing::descendants(*w, "mem-" + bob_id.text()))
        if (n.text == "Bob Brightwater") name_whole = !n.truncated;
    EXPECT_TRUE(name_whole);
    w->resize({1440, 900});
    w->draw();
    click(confirm);
    EXPECT_TRUE(w->has_text("Confirm Bob Brightwater?"));
    click("ssh-modal-primary");
    wait_for([&] {
        for (const auto& m : org().members)
            if (m.user_id == bob_id) return m.status == vault::api::MemberStatus::Confirmed && !org().org_loading;
        return false;
    });
    EXPECT_FALSE(w->find(confirm));

    // A role change shows at once and holds after a reload.
    click("mem-menu-" + bob_id.text());
    click("mrole-" + bob_id.text() + "-Admin");
    EXPECT_TRUE(w->has_text("ADMIN"));
    // The change's own reload brings the service's audit entry for it.
    wait_for([&] {
        if (org().org_loading) return false;
        for (const auto& e : org().audit_events)
            if (e.action == "member.role") return true;
        return false;
    });
    EXPECT_TRUE(w->has_text("ADMIN"));

    // The audit log, newest first, filtered like the members.
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.view = SshView::Audit;
        return 0;
    });
    redraw();
    const std::string log = w->text("audit-scroll").value_or("");
    ASSERT_NE(log.find("MEMBER ROLE"), std::string::npos) << log;
    EXPECT_LT(log.find("MEMBER ROLE"), log.find("ORG CREATE"));
    type(SshField::HostFilter, " INVITE ");
    EXPECT_EQ(w->text("audit-scroll").value_or("").find("ORG CREATE"), std::string::npos);
    type(SshField::HostFilter, "");
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.view = SshView::Members;
        return 0;
    });
    redraw();

    // The certificate authority: the key to copy and the set-up lines with it quoted.
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.view = SshView::Authority;
        return 0;
    });
    redraw();
    wait_for([&] { return org().ca_public_key.has_value() || org().ca_error.has_value(); });
    ASSERT_TRUE(org().ca_public_key) << org().ca_error.value_or("");
    click("ca-copy");
    const std::string key = t->clipboard().read_text().value_or("");
    EXPECT_EQ(key.rfind("ssh-", 0), 0u) << key;
    EXPECT_EQ(key.find('\n'), std::string::npos);
    click("ca-snip");
    EXPECT_EQ(w->text("ca-snip"), "Copied");
    EXPECT_EQ(w->text("ca-copy"), "Copy");
    EXPECT_EQ(t->clipboard().read_text(), ca_setup_snippet(key));
    EXPECT_EQ(ca_setup_snippet(" k'ey \n"),
              "echo 'k'\\''ey' | sudo tee /etc/ssh/kelmo_ca.pub\n"
              "echo 'TrustedUserCAKeys /etc/ssh/kelmo_ca.pub' | sudo tee -a /etc/ssh/sshd_config\n"
              "sudo systemctl reload sshd");
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.view = SshView::Members;
        return 0;
    });
    redraw();

    // The organisation's vaults: a new one from its sheet, and a click scopes the host list to it.
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.view = SshView::Vaults;
        return 0;
    });
    redraw();
    EXPECT_TRUE(w->has_text("Shared"));
    click("vault-new");
    type(SshField::ItemName, "Ops");
    click("ssh-modal-primary");
    wait_for([&] { return w->has_text("Ops"); });
    const auto ops = org_vaults(read().vault->vaults(), org().selected);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_TRUE(w->has_text("0 items"));
    click("vault-" + ops.back().id.text());
    EXPECT_EQ(read().view, SshView::Hosts);
    EXPECT_EQ(read().vault_filter, ops.back().id);
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.set_vault_filter(std::nullopt, cx);
        s.view = SshView::Members;
        return 0;
    });
    redraw();

    // An access policy: 721 hours is refused with the sheet open, 720 is saved as 2,592,000 seconds.
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.view = SshView::Policies;
        return 0;
    });
    redraw();
    EXPECT_TRUE(w->has_text("No policies"));
    click("pol-empty");
    EXPECT_TRUE(w->has_text("New policy"));
    EXPECT_EQ(read().field_text(SshField::PolicyLifetimeHours), "8");
    type(SshField::PolicyName, "On-call");
    type(SshField::PolicyLogins, "deploy, ubuntu");
    type(SshField::PolicyHostPatterns, "*.example.org");
    type(SshField::PolicyLifetimeHours, "721");
    EXPECT_TRUE(w->has_text("Hours, 1 to 720"));
    click("pol-role-0");  // owner off, then on again: the roles keep their order otherwise
    click("pol-role-0");
    EXPECT_EQ(read().account->org.editing_policy->roles,
              (std::vector<vault::OrgRole>{vault::OrgRole::Admin, vault::OrgRole::Member, vault::OrgRole::Owner}));
    type(SshField::PolicyLifetimeHours, " +720 ");
    click("ssh-modal-primary");
    wait_for([&] { return !org().policies.empty(); });
    EXPECT_EQ(org().policies.front().max_ttl_secs, 2592000u);
    EXPECT_EQ(org().policies.front().principals, (std::vector<std::string>{"deploy", "ubuntu"}));
    const std::string pid = org().policies.front().id.text();
    // A service that acknowledges the deletion with {"ok":true} has done it: no failure is shown.
    std::vector<std::string> notices;
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { notices.push_back(static_cast<const SshNotice*>(e)->text); });
    service.fail_next("DELETE", "/api/v1/policies/" + pid, 200, R"({"ok":true})");
    click("pol-del-" + pid);
    EXPECT_TRUE(org().policies.empty());
    EXPECT_FALSE(read().sheet) << "the delete button does not open the policy";
    wait_for([&] { return tasks_done(); });
    EXPECT_EQ(notices, std::vector<std::string>{});
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.view = SshView::Members;
        return 0;
    });
    redraw();

    // Without the owner's role the controls dim or go.
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        account_state(s).org.orgs.front().my_role = vault::OrgRole::Member;
        return 0;
    });
    redraw();
    EXPECT_FALSE(w->find("mem-menu-" + bob_id.text()));
    click("org-invite");
    EXPECT_FALSE(read().sheet);
}

// A policy row shows at most four logins and three host patterns, with no
// count of the rest, and its lifetime in whole hours rounded down.
// An unlock the workspace only learns of by reloading (another window's form, the vault watch) is followed up
// as its own form's would be: the unlock form forgets its state, the organisations load and one sync runs.
TEST_F(OrgPagesTest, AnUnlockSeenByAReloadLoadsTheOrganisationsAndSyncs) {
    wait_for([&] { return !org().orgs_loading && !read().account->syncing; });
    // The fixture's vault handle came after start-up, so no watcher reloads for it: the test reloads itself.
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        EXPECT_TRUE(vault::create_org_blocking(*s.vault, "Acme"));
        s.show_view(SshView::Hosts, cx);
        s.vault->lock();
        reload_and_follow(s, cx);
        return 0;
    });
    settle();
    ASSERT_TRUE(org().orgs.empty()) << "locking empties the organisation state";
    ws.update([](SshWorkspace& s, Context<SshWorkspace>& cx) {
        AccountState& a = account_state(s);
        a.unlock_busy = true;
        a.unlock_error = "wrong password";
        a.synced_once = false;
        EXPECT_TRUE(s.vault->unlock_blocking(kPassword));
        reload_and_follow(s, cx);
    });
    EXPECT_FALSE(read().account->unlock_busy);
    EXPECT_FALSE(read().account->unlock_error);
    EXPECT_TRUE(read().account->syncing) << "the automatic sync of an account on a server";
    wait_for([&] { return !org().orgs_loading && !read().account->syncing; });
    ASSERT_EQ(org().orgs.size(), 1u);
    EXPECT_EQ(org().orgs[0].name, "Acme");
    EXPECT_TRUE(read().account->synced_once);
    EXPECT_FALSE(read().account->last_sync_error);
}

// A vault is named by its owner: personal, an organisation's vault named like it, or another of its vaults.
TEST_F(OrgPagesTest, VaultsAreNamedByTheirOwner) {
    wait_for([&] { return !org().orgs_loading && !read().account->syncing; });
    vault::Uuid acme_vault, ops_vault, personal;
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        const auto acme = vault::create_org_blocking(*s.vault, "Acme");
        EXPECT_TRUE(acme);
        if (!acme) return 0;
        acme_vault = vault::create_org_vault_blocking(*s.vault, acme->id, "Acme")->id;
        ops_vault = vault::create_org_vault_blocking(*s.vault, acme->id, "Ops")->id;
        EXPECT_TRUE(vault::list_orgs_blocking(*s.vault));
        for (const auto& v : s.vault->vaults())
            if (v.owner.personal()) personal = v.id;
        s.reload_from_vault();
        return 0;
    });
    EXPECT_EQ(read().vault_owner_label(personal), "Personal");
    EXPECT_EQ(read().vault_owner_label(acme_vault), "Acme");
    EXPECT_EQ(read().vault_owner_label(ops_vault), "Acme \u00b7 Ops");
    EXPECT_EQ(read().vault_owner_label(vault::Uuid::random()), "Vault");
}

// The vault menu opened over the organisation's Vaults page holds rows with the page's own ids: a
// click on the menu's row only scopes the hosts, one on the page's row also opens them.
TEST_F(OrgPagesTest, TheVaultMenuOverTheVaultsPageClicksItsOwnRow) {
    wait_for([&] { return !org().orgs_loading && !read().account->syncing; });
    vault::Uuid shared;
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        const auto acme = vault::create_org_blocking(*s.vault, "Acme");
        EXPECT_TRUE(acme);
        if (!acme) return 0;
        shared = vault::create_org_vault_blocking(*s.vault, acme->id, "Ops")->id;
        s.reload_from_vault();
        load_organizations(s, cx);
        return 0;
    });
    wait_for([&] { return org().loaded && !org().org_loading; });
    // The top bar's switcher above the page, as the main window stacks them.
    const auto kept = read().vault;
    w.reset();
    ws = {};
    t.reset();
    open({1440, 900}, [](SshWorkspace& s, Window& win, Context<SshWorkspace>& c) {
        return AnyElement(div().size_full().flex_col().child(s.render_vault_switcher(win, c)).child(
            div().flex_1().child(render_org_vaults(s, win, c, 1))));
    });
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.vault = kept;
        s.reload_from_vault();
        s.show_view(SshView::Vaults, cx);
        return 0;
    });
    wait_for([&] { return read().account && !read().account->syncing && !org().orgs_loading && !org().org_loading; });
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        load_organizations(s, cx);
        return 0;
    });
    wait_for([&] { return org().loaded && !org().org_loading; });
    const std::string row = "vault-" + shared.text();
    ASSERT_EQ(w->find_all(row).size(), 1u) << w->dump();
    click("ssh-vault-pill");
    ASSERT_EQ(w->find_all(row).size(), 2u) << "the page's row and the menu's";
    click("ssh-dd-scroll-VaultPicker > " + row);
    EXPECT_EQ(read().vault_filter, std::optional(shared));
    EXPECT_EQ(read().view, SshView::Vaults) << "the menu's row stays on the page";
    EXPECT_FALSE(read().dropdown);
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.set_vault_filter(std::nullopt, cx);
        return 0;
    });
    settle();
    ASSERT_EQ(w->find_all(row).size(), 1u);
    click(row);
    EXPECT_EQ(read().vault_filter, std::optional(shared));
    EXPECT_EQ(read().view, SshView::Hosts) << "the page's row opens the hosts";
}

TEST_F(OrgPagesTest, PolicyRowFacts) {
    vault::api::AccessPolicy p;
    p.id = vault::Uuid::random();
    p.name = "On-call";
    p.roles = {vault::OrgRole::Member};
    p.principals = {"l1", "l2", "l3", "l4", "l5", "l6"};
    p.max_ttl_secs = 1800;
    vault::api::AccessPolicy q = p;
    q.id = vault::Uuid::random();
    q.name = "Build";
    q.principals = {"ci"};
    q.host_patterns = {"h1", "h2", "h3", "h4"};
    q.max_ttl_secs = 5400;
    // The page's own first load of the organisations ends before the rows are set by hand.
    wait_for([&] { return org().orgs_requested && !org().orgs_loading; });
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        OrgState& o = account_state(s).org;
        vault::Org g;
        g.id = vault::Uuid::random();
        g.name = "Ops";
        g.my_role = vault::OrgRole::Owner;
        o.orgs = {g};
        o.orgs_requested = true;
        o.selected = o.loaded = g.id;
        o.policies = {p, q};
        s.view = SshView::Policies;
        return 0;
    });
    redraw();
    const struct {
        const vault::api::AccessPolicy& policy;
        const char* facts;
    } rows[] = {{p, "l1l2l3l40h"}, {q, "cih1h2h31h"}};
    for (const auto& r : rows) {
        const std::string text = w->text("pol-" + r.policy.id.text()).value_or("");
        SCOPED_TRACE(text);
        EXPECT_EQ(text, r.policy.name + "MEMBER" + r.facts);
    }
}

// The invitee's side: the join sheet with the pasted link, the shared items
// after the confirmation and the next sync, and the log an admin then reads.
TEST_F(OrgPagesTest, JoinThroughTheSheetThenTheSharedItemsAndTheLog) {
    watch_current_vault();  // the synced host reaches the list through the vault watcher
    std::vector<std::string> toasts;
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
    auto olga = *vault::Vault::open(dir.parent_path() / "olga", {service.ca_pem()});
    ASSERT_TRUE(vault::register_blocking(olga, service.url(), "Olga", "olga@example.org", kPassword));
    auto acme = vault::create_org_blocking(olga, "Acme");
    ASSERT_TRUE(acme) << acme.error().chain();
    ASSERT_TRUE(vault::sync_blocking(olga));
    const auto shared = org_vaults(olga.vaults(), acme->id);
    ASSERT_EQ(shared.size(), 1u);
    auto invite = vault::invite_member_blocking(olga, acme->id, "ada@example.org", vault::OrgRole::Member);
    ASSERT_TRUE(invite);

    act([](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        open_org_sheet(s, OpenSheet{SshSheet::JoinOrganization}, win, cx);
        return 0;
    });
    type(SshField::InviteLink, "  " + service.url() + "/invite/" + invite->token + " ");
    w->press("enter");
    wait_for([&] { return !toasts.empty(); });
    EXPECT_EQ(toasts, std::vector<std::string>{"Joined Acme. An admin confirms you next"});
    EXPECT_FALSE(read().sheet);

    // Confirmed, Ada's next sync opens the shared vault's host.
    const auto ada = std::get<vault::StatusUnlocked>(read().vault->status());
    vault::Host db;
    db.label = "db";
    db.address = "10.0.0.7";
    ASSERT_TRUE(olga.save_item_blocking(std::nullopt, shared.front().id, db));
    ASSERT_TRUE(vault::sync_blocking(olga));
    ASSERT_TRUE(vault::confirm_member_blocking(olga, acme->id, ada.user_id, ada.key_fingerprint));
    auto has_db = [&] {
        for (const auto& [id, item] : read().items)
            if (const auto* h = std::get_if<vault::Host>(&item.item); h && h->label == "db")
                return item.vault_id == shared.front().id;
        return false;
    };
    EXPECT_FALSE(has_db());
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        sync_vault(s, true, cx);
        return 0;
    });
    wait_for(has_db);

    // A certificate issued, a member removed; Ada, now an admin, reads them newest first.
    const std::string key = (dir.parent_path() / "olga_key").string();
    ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -C o -f " + key).c_str()), 0);
    std::ifstream pub(key + ".pub");
    const std::string public_key((std::istreambuf_iterator<char>(pub)), {});
    vault::api::AccessPolicy policy;
    policy.org_id = acme->id;
    policy.name = "all";
    policy.roles = {vault::OrgRole::Owner};
    policy.principals = {"deploy"};
    policy.host_patterns = {"*"};
    policy.max_ttl_secs = 3600;
    ASSERT_TRUE(vault::save_policy_blocking(olga, policy));
    ASSERT_TRUE(vault::issue_certificate_blocking(olga, acme->id, public_key, "deploy", "ssh.example.org"));
    auto bob = *vault::Vault::open(dir.parent_path() / "bob", {service.ca_pem()});
    ASSERT_TRUE(vault::register_blocking(bob, service.url(), "Bob", "bob@example.org", kPassword));
    auto bob_invite = vault::invite_member_blocking(olga, acme->id, "bob@example.org", vault::OrgRole::Member);
    ASSERT_TRUE(bob_invite);
    ASSERT_TRUE(vault::accept_invite_blocking(bob, service.url() + "/invite/" + bob_invite->token));
    const auto bob_is = std::get<vault::StatusUnlocked>(bob.status());
    ASSERT_TRUE(vault::confirm_member_blocking(olga, acme->id, bob_is.user_id, bob_is.key_fingerprint));
    ASSERT_TRUE(vault::sync_blocking(olga));
    const auto removed = vault::remove_member_blocking(olga, acme->id, bob_is.user_id);
    ASSERT_TRUE(removed) << removed.error().chain();
    ASSERT_TRUE(vault::set_member_role_blocking(olga, acme->id, ada.user_id, vault::OrgRole::Admin));
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.view = SshView::Audit;
        load_organizations(s, cx);
        return 0;
    });
    wait_for([&] { return !org().orgs_loading && !org().orgs.empty(); });
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        select_organization(s, acme->id, cx);
        return 0;
    });
    wait_for([&] {
        for (const auto& e : org().audit_events)
            if (e.action == "member_removed") return !org().org_loading;
        return false;
    });
    redraw();
    const std::string log = w->text("audit-scroll").value_or("");
    ASSERT_NE(log.find("CERT ISSUED"), std::string::npos) << log;
    EXPECT_LT(log.find("MEMBER REMOVED"), log.find("CERT ISSUED")) << "newest first";
    // The badge: the filled box right around its label.
    auto badge = [&](const std::string& label) {
        const auto& nodes = w->window().frame_nodes();
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            if (nodes[j].text != label) continue;
            for (std::size_t i = j; i-- > 0;)
                if (nodes[i].depth < nodes[j].depth && nodes[i].background) return ui::testing::solid(nodes[i].background);
        }
        return transparent_black();
    };
    EXPECT_EQ(badge("CERT ISSUED"), theme().accent);
    EXPECT_EQ(badge("MEMBER REMOVED"), rgb(0xe5484d));
    // The filter ignores case: "SSH" finds what "ssh" finds, the certificate's host.
    type(SshField::HostFilter, "SSH");
    const std::string upper = w->text("audit-scroll").value_or("");
    type(SshField::HostFilter, "ssh");
    EXPECT_EQ(w->text("audit-scroll").value_or(""), upper);
    EXPECT_NE(upper.find("CERT ISSUED"), std::string::npos);
    EXPECT_EQ(upper.find("MEMBER REMOVED"), std::string::npos);
}

// The switcher's rows, an invitation's copy and revoke buttons and "New policy",
// each clicked, against the test vault service.
TEST_F(OrgPagesTest, SwitcherInvitationButtonsAndNewPolicy) {
    wait_for([&] { return !org().orgs_loading; });
    click("org-empty-join");
    ASSERT_TRUE(read().sheet);
    EXPECT_EQ(read().sheet->kind, SshSheet::JoinOrganization);
    auto close = [&] {
        act([](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
            s.close_sheet(win, cx);
            return 0;
        });
        settle();
    };
    close();

    std::optional<vault::Uuid> acme, globex;
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        auto a = vault::create_org_blocking(*s.vault, "Acme");
        auto g = vault::create_org_blocking(*s.vault, "Globex");
        EXPECT_TRUE(a && g);
        if (a && g) {
            acme = a->id, globex = g->id;
            EXPECT_TRUE(vault::invite_member_blocking(*s.vault, a->id, "ivy@example.org", vault::OrgRole::Member));
        }
        load_organizations(s, cx);
        return 0;
    });
    ASSERT_TRUE(acme && globex);
    wait_for([&] { return org().orgs.size() == 2 && org().loaded && org().loaded == org().selected && !org().org_loading; });
    ASSERT_EQ(org().orgs.size(), 2u);
    // The service's order, whatever it is: the first is selected.
    const vault::Org first = org().orgs[0], second = org().orgs[1];
    EXPECT_EQ(org().selected, first.id);
    EXPECT_NE(w->text("dd-OrgPicker").value_or("").find(first.name), std::string::npos);

    // The menu: every organisation in list order, then "New organization", then "Join with invite".
    click("dd-OrgPicker");
    // The switcher's panel is the shared dropdown field's: 340 px wide, 36 px below the 200 px trigger's top.
    const auto trigger = w->bounds("dd-OrgPicker");
    const auto panel = w->bounds("ssh-dd-OrgPicker");
    ASSERT_TRUE(trigger && panel);
    EXPECT_FLOAT_EQ(trigger->size.width, 200);
    EXPECT_FLOAT_EQ(panel->size.width, 340);
    EXPECT_FLOAT_EQ(panel->origin.y - trigger->origin.y, 36);
    std::vector<float> ys;
    for (const std::string& id : {"org-" + first.id.text(), "org-" + second.id.text(), std::string("org-new"), std::string("org-join")}) {
        const auto b = w->bounds(id);
        ASSERT_TRUE(b) << id;
        ys.push_back(b->origin.y);
    }
    EXPECT_TRUE(std::is_sorted(ys.begin(), ys.end()) && std::adjacent_find(ys.begin(), ys.end()) == ys.end());
    // The labels as drawn: "New organization" in the green of the green buttons, "Join with invite" in the text colour.
    const auto label_color = [&](const std::string& row, const std::string& text) -> std::optional<Hsla> {
        const auto box = w->bounds(row);
        for (const auto& n : w->window().frame_nodes())
            if (box && n.text == text && box->contains(n.bounds.center())) return n.text_color;
        return std::nullopt;
    };
    EXPECT_EQ(label_color("org-new", "New organization"), std::optional<Hsla>(hsla(142.f / 360, 0.76f, 0.36f, 1)));
    EXPECT_EQ(label_color("org-join", "Join with invite"), std::optional<Hsla>(theme().text));
    click("org-" + second.id.text());
    EXPECT_FALSE(read().dropdown);
    EXPECT_EQ(org().selected, second.id);
    wait_for([&] { return org().loaded == second.id && !org().org_loading; });
    EXPECT_NE(w->text("dd-OrgPicker").value_or("").find(second.name), std::string::npos);
    EXPECT_EQ(org().invites.size(), second.id == *acme ? 1u : 0u) << "the lists are the chosen organisation's";
    for (const auto& [row, kind] : {std::pair{"org-new", SshSheet::NewOrganization}, std::pair{"org-join", SshSheet::JoinOrganization}}) {
        click("dd-OrgPicker");
        click(row);
        EXPECT_FALSE(read().dropdown) << row;
        ASSERT_TRUE(read().sheet) << row;
        EXPECT_EQ(read().sheet->kind, kind);
        close();
    }
    click("dd-OrgPicker");
    click("org-" + acme->text());
    EXPECT_FALSE(read().dropdown);
    wait_for([&] { return org().loaded == acme && !org().org_loading; });

    // Copy gives the invitation's link; revoke takes it off the list at once and off the service.
    ASSERT_EQ(org().invites.size(), 1u);
    const vault::api::Invite ivy = org().invites.front();
    const std::string copy = "inv-copy-" + ivy.id.text();
    EXPECT_EQ(w->text(copy).value_or(""), "Copy");
    click(copy);
    EXPECT_EQ(t->clipboard().read_text().value_or(""), service.url() + "/invite/" + ivy.token);
    EXPECT_EQ(w->text(copy).value_or(""), "Copied");
    click("inv-rm-" + ivy.id.text());
    EXPECT_TRUE(org().invites.empty());
    EXPECT_FALSE(w->find(copy));
    // The revocation reaches the service.
    wait_for([&] {
        auto listed = vault::load_org_admin_blocking(*read().vault, *acme);
        return listed && listed->invites.empty();
    });

    // "New policy" opens a new policy for the organisation; saving it stores it on the service.
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::Policies, cx);
        return 0;
    });
    wait_for([&] { return !org().org_loading; });
    click("pol-new");
    ASSERT_TRUE(read().sheet);
    EXPECT_EQ(read().sheet->kind, SshSheet::AccessPolicy);
    ASSERT_TRUE(org().editing_policy);
    EXPECT_EQ(org().editing_policy->org_id, *acme);
    EXPECT_EQ(org().editing_policy->roles,
              (std::vector<vault::OrgRole>{vault::OrgRole::Owner, vault::OrgRole::Admin, vault::OrgRole::Member}));
    type(SshField::PolicyName, "On-call");
    type(SshField::PolicyLogins, "deploy");
    type(SshField::PolicyHostPatterns, "*.example.org");
    click("ssh-modal-primary");
    wait_for([&] { return org().policies.size() == 1; });
    auto listed = vault::load_org_admin_blocking(*read().vault, *acme);
    ASSERT_TRUE(listed) << listed.error().chain();
    ASSERT_EQ(listed->policies.size(), 1u);
    EXPECT_EQ(listed->policies.front().name, "On-call");
    EXPECT_EQ(listed->policies.front().max_ttl_secs, 28800u) << "8 hours unless changed";
}

TEST_F(OrgPagesTest, SwitchingToAnOrganizationPageLoadsItAfresh) {
    wait_for([&] { return !org().orgs_loading; });
    const auto org_id = act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        auto made = vault::create_org_blocking(*s.vault, "Acme");
        EXPECT_TRUE(made) << made.error().chain();
        load_organizations(s, cx);
        return made->id;
    });
    wait_for([&] { return org().loaded == std::optional<vault::Uuid>(org_id) && !org().org_loading; });
    EXPECT_TRUE(org().invites.empty());
    // Someone else invites meanwhile: the page shows it once it is entered again, without a sync.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        EXPECT_TRUE(vault::invite_member_blocking(*s.vault, org_id, "bob@example.org", vault::OrgRole::Member));
        s.show_view(SshView::Hosts, cx);
        s.show_view(SshView::Members, cx);
        EXPECT_TRUE(org_state(s).org_loading) << "the switch starts the load";
        return 0;
    });
    wait_for([&] { return !org().org_loading; });
    ASSERT_EQ(org().invites.size(), 1u);
    EXPECT_EQ(org().invites[0].email, "bob@example.org");
    // The authority page asks for its key again on every visit (each switch waited out: no load left running).
    const auto visit = [&](SshView v) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.show_view(v, cx);
            return 0;
        });
        wait_for([&] { return !org().org_loading && (v != SshView::Authority || org().ca_public_key || org().ca_error); });
    };
    visit(SshView::Authority);
    EXPECT_EQ(org().ca_requested_for, std::optional<vault::Uuid>(org_id));
    ASSERT_TRUE(org().ca_public_key) << org().ca_error.value_or("");
    visit(SshView::Members);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        org_state(s).ca_public_key.reset();
        return 0;
    });
    visit(SshView::Authority);
    EXPECT_TRUE(org().ca_public_key) << org().ca_error.value_or("");
}

// A list the service refuses is empty, without a word, and the members stay on their page.
TEST_F(OrgPagesTest, ARefusedListIsEmptyAndTheMembersStay) {
    wait_for([&] { return !org().orgs_loading; });
    const auto org_id = act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        auto made = vault::create_org_blocking(*s.vault, "Acme");
        EXPECT_TRUE(made) << made.error().chain();
        EXPECT_TRUE(vault::invite_member_blocking(*s.vault, made->id, "bob@example.org", vault::OrgRole::Member));
        load_organizations(s, cx);
        return made->id;
    });
    wait_for([&] { return org().loaded == std::optional<vault::Uuid>(org_id) && !org().org_loading; });
    ASSERT_EQ(org().invites.size(), 1u);
    ASSERT_FALSE(org().audit_events.empty());
    std::vector<std::string> notices;
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { notices.push_back(static_cast<const SshNotice*>(e)->text); });
    for (const char* list : {"invites", "audit"})
        service.fail_next("GET", "/api/v1/orgs/" + org_id.text() + "/" + list, 403,
                          R"({"error":"forbidden","message":"Not allowed."})");
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        load_organization(s, cx);
        return 0;
    });
    wait_for([&] { return !org().org_loading; });
    EXPECT_EQ(notices, std::vector<std::string>{});
    EXPECT_TRUE(org().invites.empty());
    EXPECT_TRUE(org().audit_events.empty());
    ASSERT_EQ(org().members.size(), 1u);
    frame();
    EXPECT_TRUE(w->has_text("ada@example.org"));
    EXPECT_FALSE(w->has_text("bob@example.org")) << "the refused invitation list shows none";
}

// The authority's key reply names no organisation: one asked for the organisation left behind
// that comes after the switch is neither shown nor copied as the new one's.
TEST_F(OrgPagesTest, ALateAuthorityKeyOfTheOrganizationLeftIsDropped) {
    const auto [first, second] = two_orgs();
    ASSERT_NE(first.id, second.id);
    kelmo::test::Gate gate;
    std::atomic<int> held = 0;
    hold("GET", "/orgs/" + first.id.text() + "/ca", gate, held);
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::Authority, cx);
        return 0;
    });
    wait_for([&] { return held == 1; });
    click("dd-OrgPicker");
    click("org-" + second.id.text());
    wait_for([&] { return org().ca_public_key.has_value() || org().ca_error.has_value(); });
    ASSERT_TRUE(org().ca_public_key) << org().ca_error.value_or("");
    const std::string mine = *org().ca_public_key;
    gate.open();
    wait_for([&] { return tasks_done(); });
    const auto theirs = vault::fetch_org_ca_key_blocking(*read().vault, first.id);
    ASSERT_TRUE(theirs) << theirs.error().chain();
    ASSERT_NE(*theirs, mine) << "each organisation has its own authority";
    EXPECT_EQ(org().selected, second.id);
    EXPECT_EQ(org().ca_public_key, std::optional<std::string>(mine));
    click("ca-copy");
    EXPECT_EQ(t->clipboard().read_text().value_or(""), std::string(core::trim_whitespace(mine)));
}

// An invitation or a policy saved for one organisation and answered after the switch to
// another stays off the lists now shown; the service has it all the same.
TEST_F(OrgPagesTest, AnInviteOrPolicyAnsweredAfterASwitchStaysOffTheOtherLists) {
    const auto [first, second] = two_orgs();
    ASSERT_NE(first.id, second.id);
    kelmo::test::Gate gate;
    std::atomic<int> held = 0;
    hold("POST", "/orgs/" + first.id.text() + "/invites", gate, held);
    hold("POST", "/orgs/" + first.id.text() + "/policies", gate, held);
    click("org-invite");
    type(SshField::InviteEmail, "bob@example.org");
    click("ssh-modal-primary");
    act([](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        s.close_sheet(win, cx);
        s.show_view(SshView::Policies, cx);
        return 0;
    });
    wait_for([&] { return !read().sheet && !org().org_loading; });
    click("pol-new");
    type(SshField::PolicyName, "On-call");
    type(SshField::PolicyLogins, "deploy");
    type(SshField::PolicyHostPatterns, "*.example.org");
    click("ssh-modal-primary");
    wait_for([&] { return held == 2 && !read().sheet; });
    click("dd-OrgPicker");
    click("org-" + second.id.text());
    wait_for([&] { return org().loaded == second.id && !org().org_loading; });
    gate.open();
    wait_for([&] { return tasks_done() && read().sheet && read().sheet->kind == SshSheet::InviteCreated; });
    EXPECT_TRUE(org().invites.empty());
    EXPECT_TRUE(org().policies.empty());
    const auto listed = vault::load_org_admin_blocking(*read().vault, first.id);
    ASSERT_TRUE(listed) << listed.error().chain();
    EXPECT_EQ(listed->invites.size(), 1u);
    EXPECT_EQ(listed->policies.size(), 1u);
}

}  // namespace
}  // namespace kelmo::app::test
