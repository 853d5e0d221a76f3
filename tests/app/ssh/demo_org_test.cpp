// Demo mode's organisation: the made-up teammates, invitation and log that a
// loaded organisation gets, and the start-up sheets that wait for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "app/ssh/org/demo_org_members.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_rows.h"
#include "app/kit/widgets/ssh_avatar.h"
#include "app/ssh/org/org_state.h"
#include "app/ssh/sidebar/ssh_sidebar.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using vault::Uuid;
using vault::api::MemberStatus;

// An int is wide enough for the times used here: 1'800'000'000 is below the 32-bit limit of
// 2'147'483'647.
vault::Timestamp at(int unix_seconds) {
    return vault::Timestamp(std::chrono::seconds(unix_seconds));
}

// Each call draws a new user id, so two calls give two different members who share one address.
vault::api::Member owner() {
    vault::api::Member m;
    m.user_id = Uuid::random();
    m.email = "mara@nwd.dev";
    m.name = "Mara";
    m.role = vault::OrgRole::Owner;
    m.status = MemberStatus::Confirmed;
    return m;
}

TEST(DemoOrgMembers, FillsOnlyTheListsThatAreEmpty) {
    const Uuid org = Uuid::random();
    const vault::Timestamp now = at(1'800'000'000);
    // For members, a list with just the owner counts as empty.
    std::vector<vault::api::Member> members{owner()};
    std::vector<vault::api::Invite> invites;
    std::vector<vault::api::AuditEvent> events;
    // The braces hand over the three lists themselves, which are filled in place.
    demo_org_members({members, invites, events}, org, "Northwind Labs", "mara@nwd.dev", now);

    // The owner stays first and five teammates follow, so teammate i is at members[i + 1] below.
    ASSERT_EQ(members.size(), 6u);
    const std::vector<vault::OrgRole> roles{vault::OrgRole::Admin, vault::OrgRole::Member, vault::OrgRole::Member,
                                            vault::OrgRole::ReadOnly, vault::OrgRole::Member};
    const int days[] = {120, 64, 30, 9, 0};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& m = members[i + 1];
        EXPECT_EQ(m.role, roles[i]) << i;
        // Only the last teammate, who joined 0 days ago, still waits to be confirmed.
        EXPECT_EQ(m.status, i == 4 ? MemberStatus::Accepted : MemberStatus::Confirmed) << i;
        EXPECT_EQ(m.joined_at, now - std::chrono::hours(24 * days[i])) << i;
        // The form the vault computes for the owner beside them: "ZRN-" and five groups of four.
        EXPECT_TRUE(std::regex_match(m.key_fingerprint, std::regex("ZRN(-[0-9A-F]{4}){5}"))) << m.key_fingerprint;
        EXPECT_EQ(m.email.substr(m.email.find('@')), "@nwd.dev");
    }
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_EQ(invites[0].org_id, org);
    EXPECT_EQ(invites[0].org_name, "Northwind Labs");
    EXPECT_EQ(invites[0].role, vault::OrgRole::Member);
    EXPECT_EQ(invites[0].token.size(), 20u);
    // 518'400 seconds are 6 days.
    EXPECT_EQ(invites[0].expires_at - now, std::chrono::seconds(518'400));
    EXPECT_FALSE(invites[0].accepted);

    ASSERT_EQ(events.size(), 9u);
    // Ages in minutes, newest event first: 4 minutes up to 5760, which is 4 days.
    const int minutes[] = {4, 38, 41, 300, 420, 1200, 1560, 4320, 5760};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].at, now - std::chrono::minutes(minutes[i])) << i;
        EXPECT_EQ(events[i].org_id, org);
        EXPECT_TRUE(events[i].ip);
    }
    // The log has to agree with the other two lists: its actors and targets are the owner, the
    // teammates and the invited address made above.
    EXPECT_EQ(events[0].actor_email, "mara@nwd.dev");
    EXPECT_EQ(events[0].action, "cert_issued");
    EXPECT_EQ(events[1].actor_email, members[5].email) << "the member who waits joined";
    EXPECT_EQ(events[1].action, "joined");
    EXPECT_EQ(events[1].target, demo_company_name()) << "the company, whatever the organisation is called";
    EXPECT_EQ(events[2].target, invites[0].email);
    // members[4] is the teammate whose role was checked as ReadOnly above.
    EXPECT_EQ(events[3].target, members[4].email + " → read only");
    EXPECT_EQ(events[3].actor_email, members[1].email);
    EXPECT_EQ(events[3].ip, events[4].ip);

    // Each list is looked at on its own: a team of two, an invitation or a log stays as loaded.
    std::vector<vault::api::Member> two{owner(), owner()};
    // A default-made invitation is enough, as only the length of the list counts.
    std::vector<vault::api::Invite> one_invite(1);
    std::vector<vault::api::AuditEvent> no_events;
    demo_org_members({two, one_invite, no_events}, org, "Northwind Labs", "mara@nwd.dev", now);
    EXPECT_EQ(two.size(), 2u);
    EXPECT_EQ(one_invite.size(), 1u);
    EXPECT_EQ(no_events.size(), 9u);
}

class DemoOrgTest : public SshWorkspaceTest {
protected:
    // Puts one selected organisation in the state and hands its data to on_organization_loaded,
    // the step where demo mode adds its people. The demo flag has to be set before that call.
    void load(bool demo, std::vector<vault::api::Member> members) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.demo = demo;
            OrgState& o = org_state(s);
            o.orgs = {vault::Org{org, "Northwind Labs", vault::OrgRole::Owner, 1, {}}};
            o.selected = org;
            vault::OrgAdminData data;
            data.members = std::move(members);
            on_organization_loaded(s, org, std::move(data), cx);
            return 0;
        });
        redraw();
    }
    // The test framework makes a new fixture for each test, so the id is fixed within a test and
    // differs between tests.
    Uuid org = Uuid::random();
};

TEST_F(DemoOrgTest, ALoadedDemoOrganisationShowsItsTeamAndTheSheetsWaitForIt) {
    open({1440, 900});
    // Asked for before the organisation is loaded: the sheet waits for its member.
    act([](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
        s.view = SshView::Members;
        open_demo_org_sheet(s, SshSheet::ConfirmMember, w, cx);
        return 0;
    });
    // With no member to show yet, the request leaves no sheet open.
    EXPECT_FALSE(read().sheet);
    load(true, {owner()});
    ASSERT_EQ(find_org_state(read())->members.size(), 6u);
    // The one teammate with status Accepted is what the label counts.
    EXPECT_EQ(read().section_count_label(SshView::Members)->text, "1 to confirm");
    ASSERT_TRUE(read().sheet);
    // The sheet carries its own subject, and which type it holds tells a member sheet from an
    // invitation sheet.
    const auto* waiting = std::get_if<vault::api::Member>(&read().sheet->subject);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->status, MemberStatus::Accepted);
    frame();
    EXPECT_TRUE(w->has_text("Confirm " + waiting->name + "?"));
    EXPECT_TRUE(w->has_text(waiting->key_fingerprint));

    // Loaded already: the invitation sheet opens at once, about the demo invitation.
    act([](SshWorkspace& s, Window& w, Context<SshWorkspace>& cx) {
        // The confirm sheet from above is still open and is closed first.
        s.close_sheet(w, cx);
        open_demo_org_sheet(s, SshSheet::InviteCreated, w, cx);
        return 0;
    });
    settle();
    ASSERT_TRUE(read().sheet);
    const auto* invite = std::get_if<vault::api::Invite>(&read().sheet->subject);
    ASSERT_TRUE(invite);
    EXPECT_TRUE(w->has_text("Send " + invite->email + " the link below."));
}

// The audit log draws another member's events with the initials of the
// logged address, not of the name the members page shows.
TEST_F(DemoOrgTest, AuditRowsShowTheInitialsOfTheActorsAddress) {
    open({1440, 900});
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        // The audit view is looked at with an unlocked vault, so this test needs an account,
        // unlike the others here.
        EXPECT_TRUE(s.vault->create_local_account_blocking("Mara", "mara@nwd.dev", "correct-horse-battery"));
        s.reload_from_vault();
        return 0;
    });
    // The first look at the unlocked vault loads its organisations: let that land before the demo's own.
    redraw();
    ASSERT_TRUE(t->run_until([&] {
        const OrgState* o = find_org_state(read());
        // Both flags are needed: before the request is made, nothing is loading either.
        return o && o->orgs_requested && !o->orgs_loading;
    }, std::chrono::seconds(30)));
    load(true, {owner()});
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.show_view(SshView::Audit, cx);
        return 0;
    });
    redraw();
    const OrgState* o = find_org_state(read());
    ASSERT_TRUE(o);
    std::size_t checked = 0;
    for (const auto& e : o->audit_events) {
        const auto member = std::find_if(o->members.begin(), o->members.end(), [&](const auto& m) { return m.email == e.actor_email; });
        // Skips actors who are not in the member list, and the owner, since the check is about
        // other members.
        if (member == o->members.end() || e.actor_email == "mara@nwd.dev") continue;
        const std::string row = w->text("audit-" + e.id.text()).value_or("");
        SCOPED_TRACE(row);
        // rfind with position 0 tests only the start of the text: the row must begin with the
        // initials, directly followed by the address.
        EXPECT_EQ(row.rfind(initials(e.actor_email) + e.actor_email, 0), 0u);
        // If both initials were the same, the line above could not tell which of the two the row
        // had drawn.
        EXPECT_NE(initials(e.actor_email), initials(member->name));
        ++checked;
    }
    // Keeps the test from passing when rows were skipped and nothing was compared.
    EXPECT_GE(checked, 3u);
    EXPECT_EQ(audit_actor_name("priya@nwd.dev", o->members), "Priya Shah");
    // An address that belongs to no member is shown as it is.
    EXPECT_EQ(audit_actor_name("someone@else.dev", o->members), "someone@else.dev");
}

TEST_F(DemoOrgTest, OutsideDemoModeTheListsStayAsLoaded) {
    open({1440, 900});
    // The same lone owner as in the demo tests, so the flag alone makes the difference.
    load(false, {owner()});
    const OrgState* o = find_org_state(read());
    EXPECT_EQ(o->members.size(), 1u);
    EXPECT_TRUE(o->invites.empty());
    EXPECT_TRUE(o->audit_events.empty());
}

}  // namespace
}  // namespace kelmo::app::test
