// The organisation menu, invitation roles and policy chips in a headless
// window, and the host rows and search behind the sheets' host lists.
#include <gtest/gtest.h>

#include "app/ssh/keychain/key_rows.h"
#include "app/ssh/modal/sheet_item_rows.h"
#include "app/ssh/org/org_choice_rows.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_rows.h"
#include "app/ssh/org/org_sheets.h"
#include "gui/div.h"
#include "ssh_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using vault::OrgRole;

// Wraps a host in an otherwise default LocalItem. A port left at 0 means none was given, which the
// row's target shows without a port suffix.
vault::LocalItem host_item(std::string label, std::string address, std::string user, std::vector<std::string> tags,
                           std::uint16_t port = 0) {
    vault::Host h;
    h.label = std::move(label);
    h.address = std::move(address);
    h.username = std::move(user);
    h.tags = std::move(tags);
    h.port = port;
    vault::LocalItem item;
    item.item = h;
    return item;
}

// The match needs every word of the query somewhere in the label, address, user or tags, in any
// order. The prefix flag is stricter: "prod-w" begins the label "prod-web" and sets it, while "web
// prod" matches word by word but leaves it false. A query with no words matches every host here
// and counts as a prefix.
TEST(HostSearch, WordsAnywherePrefixOnTheLabel) {
    const vault::Uuid id = vault::Uuid::random();
    const auto web = host_item("prod-web", "10.0.0.5", "deploy", {"db", "eu"});
    const auto blank = host_item("   ", "blank.invalid", "", {});
    const auto accent = host_item("Érable", "e.invalid", "", {});
    // The blank host shows the two texts apart: "blank" is found in its address, so it matches,
    // but its label of spaces doesn't begin with it. The accented case differs from its label only
    // in the case of a letter outside ASCII, so it finds nothing.
    const struct {
        const vault::LocalItem* item;
        const char* query;
        bool match, prefix;
    } cases[] = {
        {&web, "", true, true},          {&web, "web prod", true, false}, {&web, "prod-w", true, true},
        {&web, "db", true, false},       {&web, "deploy 10.0", true, false}, {&web, "eu db prod", true, false},
        {&web, "staging", false, false}, {&web, "web  \u3000 eu", true, false},  // Unicode white space splits
        {&blank, "", true, true},        {&blank, "blank", true, false}, {&blank, "  ", true, true},
        {&accent, "é", false, false},    // only ASCII letters fold
    };
    // The ASSERT stops the test on the first wrong match, naming the query, while a wrong prefix
    // or id is recorded and the loop goes on.
    for (const auto& c : cases) {
        const auto m = host_search_text(c.query, id, *c.item);
        ASSERT_EQ(m.has_value(), c.match) << c.query;
        if (m) {
            EXPECT_EQ(m->prefix, c.prefix) << c.query;
            EXPECT_EQ(m->id, id);
        }
    }
    // A key is not a host, so all three functions return nothing for it, even with the empty query
    // that every host matches.
    vault::LocalItem key;
    key.item = vault::SshKey{};
    EXPECT_FALSE(host_search_text("", id, key));
    EXPECT_FALSE(host_row_model(id, key));
    EXPECT_FALSE(host_picker_row_model(id, key));

    // Titles fall back to the address for a blank label; the target drops ports 0 and 22.
    const struct {
        vault::LocalItem item;
        const char* title;
        const char* target;
    } rows[] = {{host_item("   ", "a.invalid", "", {}, 22), "a.invalid", "a.invalid"},
                {host_item(" ops ", "b.invalid", "root", {}, 0), " ops ", "root@b.invalid"},
                {host_item("c", "c.invalid", "", {}, 2222), "c", "c.invalid:2222"}};
    // The list row and the picker row are built by separate functions, and the same title is
    // expected from both.
    for (const auto& r : rows) {
        const auto row = host_row_model(id, r.item);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->title, r.title);
        EXPECT_EQ(row->target, r.target);
        EXPECT_EQ(host_picker_row_model(id, r.item)->title, r.title);
    }
}

class ChoiceRowsTest : public SshWorkspaceTest {
protected:
    // Whether a check icon is drawn inside the element.
    bool checked(const std::string& id) {
        // The frame is a flat list in drawing order, where an element's descendants are the nodes
        // right after it that have a greater depth.
        const auto& nodes = w->window().frame_nodes();
        const auto row = w->find(id);
        // An element that isn't drawn also reads as unchecked, so a false result says nothing
        // about whether the row exists. Pair it with a find or text check where that matters.
        if (!row) return false;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            // Nodes aren't matched by id here: the row's own node is the first one that isn't a
            // view and has the same bounds and depth as the element found by id.
            if (nodes[i].kind == "view" || !(nodes[i].bounds == row->bounds) || nodes[i].depth != row->depth) continue;
            // The scan stops at the first node back at the row's depth, so a check mark in the
            // next row isn't counted. For a row at depth 5, nodes at 6 and 7 are searched and the
            // next node at 5 ends it.
            for (std::size_t j = i + 1; j < nodes.size() && nodes[j].depth > row->depth; ++j)
                if (nodes[j].source == std::optional<std::string>("icons/check.svg")) return true;
            return false;
        }
        return false;
    }
    // Redraws after the click, so that the next find, opacity or checked call reads a frame drawn
    // from the changed state.
    void click(const std::string& id) {
        w->click(id);
        redraw();
    }
    // An unlocked local account, its own organisation load (none on this PC) ended, so rows set after stay.
    void unlock() {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            return 0;
        });
        redraw();
        // Both conditions are needed: the account must exist before its organisation state can be
        // read, and its load must have ended before a test writes rows of its own.
        EXPECT_TRUE(t->run_until([&] { return read().account && !read().account->org.orgs_loading; },
                                 std::chrono::seconds(10)));
    }
};

TEST_F(ChoiceRowsTest, OrganisationMenuInviteRolesAndPolicyChips) {
    vault::Org mine{vault::Uuid::random(), "Acme", OrgRole::Owner, 1, {}};
    vault::Org theirs{vault::Uuid::random(), "Globex", OrgRole::Admin, 12, {}};
    EXPECT_EQ(organization_subtitle(mine), "Owner · 1 member");
    EXPECT_EQ(organization_subtitle(theirs), "Admin · 12 members");
    EXPECT_EQ(member_count_text(0), "0 members");

    // The callback reads the organisation state afresh whenever it draws, so the test changes
    // state with act and calls redraw to see the result. With no policy being edited the chips get
    // an empty role list and are still drawn.
    open({900, 700}, [](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        const OrgState& o = org_state(s);
        Div col = div().flex_col().w(px(420));
        for (auto& r : organization_rows(o.orgs, o.selected, cx)) col.child(std::move(r));
        for (auto& r : invite_role_options(o.invite_role, cx)) col.child(std::move(r));
        Div chips = div().flex_row().id("chips");
        for (auto& c : policy_role_chips(o.editing_policy ? o.editing_policy->roles : std::vector<OrgRole>{}, cx))
            chips.child(std::move(c));
        col.child(std::move(chips));
        return AnyElement(std::move(col));
    });
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        org_state(s).orgs = {mine, theirs};
        return 0;
    });
    redraw();
    const std::string a = "org-" + mine.id.text(), b = "org-" + theirs.id.text();
    EXPECT_FALSE(checked(a));
    EXPECT_FALSE(checked(b)) << "no organisation selected, no check mark";
    EXPECT_EQ(w->text(a), "AcmeOwner · 1 member");
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        org_state(s).selected = theirs.id;
        return 0;
    });
    redraw();
    EXPECT_FALSE(checked(a));
    EXPECT_TRUE(checked(b));

    // Invitation roles: never Owner; an Owner current value checks no row.
    EXPECT_FALSE(w->find("inv-role-0"));
    // Reads the three role rows into one string, "x" for a checked row and "-" for the others, so
    // a single comparison also catches two rows checked at once. The first result, "-x-", shows
    // row 2 as the role a fresh state starts with.
    auto checks = [&] {
        std::string out;
        for (const char* r : {"1", "2", "3"}) out += checked(std::string("inv-role-") + r) ? "x" : "-";
        return out;
    };
    EXPECT_EQ(checks(), "-x-");
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        org_state(s).invite_role = OrgRole::Owner;
        return 0;
    });
    redraw();
    EXPECT_EQ(checks(), "---");
    // A click without the invitation sheet open stores nothing; with it, the role is kept.
    click("inv-role-1");
    EXPECT_EQ(read().account->org.invite_role, OrgRole::Owner);
    // The dropdown is set open along with the sheet, so the click on the role can be seen to close
    // it as well as store the role.
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sheet = OpenSheet{SshSheet::Invite};
        s.dropdown = SshDropdown{SshDropdownKind::InviteRole};
        return 0;
    });
    click("inv-role-3");
    EXPECT_EQ(read().account->org.invite_role, OrgRole::ReadOnly);
    EXPECT_FALSE(read().dropdown);
    EXPECT_EQ(checks(), "--x");

    // Policy chips: off and on again moves the role to the end; all off dims all four.
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.sheet = OpenSheet{SshSheet::AccessPolicy};
        vault::api::AccessPolicy p;
        p.roles = {OrgRole::Owner, OrgRole::Admin};
        org_state(s).editing_policy = p;
        return 0;
    });
    redraw();
    EXPECT_EQ(w->find("pol-role-2")->opacity, 0.38f);
    EXPECT_EQ(w->find("pol-role-0")->opacity, 1.f);
    // From {Owner, Admin}, the first click removes Owner and leaves {Admin}, the second appends it
    // for {Admin, Owner}, and the third appends ReadOnly. The list keeps the order of clicks, not
    // the order of the chips.
    click("pol-role-0");
    click("pol-role-0");
    click("pol-role-3");
    EXPECT_EQ(read().account->org.editing_policy->roles,
              (std::vector<OrgRole>{OrgRole::Admin, OrgRole::Owner, OrgRole::ReadOnly}));
    for (const char* r : {"pol-role-1", "pol-role-0", "pol-role-3"}) click(r);
    EXPECT_TRUE(read().account->org.editing_policy->roles.empty());
    for (const char* r : {"pol-role-0", "pol-role-1", "pol-role-2", "pol-role-3"})
        EXPECT_EQ(w->find(r)->opacity, 0.38f) << r;
    // Another sheet in its place: a chip changes nothing.
    act([](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        // The edited policy stays set with its empty role list, so only the open sheet differs
        // from the clicks above that did change it.
        s.sheet = OpenSheet{SshSheet::Invite};
        return 0;
    });
    click("pol-role-1");
    EXPECT_TRUE(read().account->org.editing_policy->roles.empty());
}

}  // namespace
}  // namespace kelmo::app::test

namespace kelmo::app::test {
namespace {

// The members page builds the rows in view: a long list reaches its last
// member and the invitations under it by scrolling.
TEST_F(ChoiceRowsTest, LongMemberListScrollsToItsEnd) {
    open({1440, 900});
    unlock();
    const vault::Uuid org = vault::Uuid::random();
    std::vector<vault::Uuid> ids;
    // Fills the state as if the organisation had already been requested and loaded, with selected
    // and loaded naming the same one.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        OrgState& o = org_state(s);
        o.orgs = {vault::Org{org, "Big", OrgRole::Owner, 80, {}}};
        o.orgs_requested = true;
        o.selected = o.loaded = org;
        // The names run from "Person 100" to "Person 179". With three digits in each, sorting by
        // name gives the same order as insertion, so the front and back ids are the first and last
        // rows either way.
        for (int i = 0; i < 80; ++i) {
            vault::api::Member m;
            m.user_id = vault::Uuid::random();
            m.name = "Person " + std::to_string(100 + i);
            m.email = "p" + std::to_string(i) + "@example.org";
            m.role = OrgRole::Member;
            m.status = vault::api::MemberStatus::Confirmed;
            ids.push_back(m.user_id);
            o.members.push_back(m);
        }
        vault::api::Invite inv;
        inv.id = vault::Uuid::random();
        inv.email = "late@example.org";
        o.invites = {inv};
        s.view = SshView::Members;
        return 0;
    });
    settle();
    ASSERT_TRUE(w->find("mem-" + ids.front().text()));
    EXPECT_FALSE(w->find("mem-" + ids.back().text())) << "rows out of view are not built";
    const auto list = w->bounds("mem-scroll");
    ASSERT_TRUE(list);
    // Each wheel step needs a redraw, because the rows it brings into view are built only then.
    // The loop ends once the invitation shows, and after 20 steps at most, when the checks below
    // report what is missing.
    for (int i = 0; i < 20 && !w->has_text("late@example.org"); ++i) {
        w->scroll_wheel(list->center(), {0, -2000});
        redraw();
    }
    EXPECT_TRUE(w->find("mem-" + ids.back().text()));
    EXPECT_TRUE(w->has_text("late@example.org"));
    EXPECT_TRUE(w->has_text("Invitations"));
}

}  // namespace
}  // namespace kelmo::app::test

namespace kelmo::app::test {
namespace {

// The policy sheet edits a copy: closing it unsaved leaves the row's policy as it was.
TEST_F(ChoiceRowsTest, PolicySheetEditsACopy) {
    open({900, 700});
    // A new policy starts with Owner, Admin and Member, which the toggles below build on and the
    // last checks pin down.
    vault::api::AccessPolicy p = new_policy(vault::Uuid::random());
    p.id = vault::Uuid::random();
    p.name = "On-call";
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        org_state(s).policies = {p};
        // The editor must be open before the toggles, since they act on the policy being edited.
        // Removing Owner leaves {Admin, Member}, then ReadOnly goes to the end.
        open_policy_editor(s, p, window, cx);
        toggle_policy_role(s, OrgRole::Owner, cx);
        toggle_policy_role(s, OrgRole::ReadOnly, cx);
        return 0;
    });
    EXPECT_EQ(read().account->org.editing_policy->roles,
              (std::vector<OrgRole>{OrgRole::Admin, OrgRole::Member, OrgRole::ReadOnly}));
    act([](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.close_sheet(window, cx);
        return 0;
    });
    EXPECT_EQ(read().account->org.policies.front(), p);
    // The local policy was handed to the editor too, so it must also be unchanged. Its longest
    // lifetime is eight hours, 28800 seconds.
    EXPECT_EQ(p.roles, (std::vector<OrgRole>{OrgRole::Owner, OrgRole::Admin, OrgRole::Member}));
    EXPECT_EQ(p.max_ttl_secs, 8u * 3600);
}

}  // namespace
}  // namespace kelmo::app::test

namespace kelmo::app::test {
namespace {

// A member's e-mail, fingerprint and join date and an invitation's time left are
// the palette's muted grey; the invitation's mail tile is the faint fill.
TEST_F(ChoiceRowsTest, MemberAndInvitationRowsUseTheMutedGrey) {
    open({1440, 900});
    unlock();
    const vault::Uuid org = vault::Uuid::random();
    const std::string fingerprint = "ZRN-4F1A-9C2E-77B0-D35C-18A6";
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        OrgState& o = org_state(s);
        o.orgs = {vault::Org{org, "Small", OrgRole::Owner, 1, {}}};
        o.orgs_requested = true;
        o.selected = o.loaded = org;
        vault::api::Member m;
        m.user_id = vault::Uuid::random();
        m.name = "Priya";
        m.email = "priya@example.org";
        m.role = OrgRole::Admin;
        m.status = vault::api::MemberStatus::Confirmed;
        m.key_fingerprint = fingerprint;
        o.members = {m};
        vault::api::Invite inv;
        inv.id = vault::Uuid::random();
        inv.email = "jamie@example.org";
        inv.role = OrgRole::Member;
        // The expiry lies 73 hours ahead. The spare hour covers the time spent before the row is
        // drawn, so more than three full days remain and the text reads "3 days left". The cast
        // brings the clock's own tick, which differs between platforms, to nanoseconds.
        inv.expires_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()) +
                         std::chrono::hours(24 * 3 + 1);
        o.invites = {inv};
        s.view = SshView::Members;
        return 0;
    });
    settle();
    const auto& nodes = w->window().frame_nodes();
    // Finds the first node whose whole text equals the argument, so the fingerprint has to be
    // looked up in the shortened form that the row shows. Nothing found gives nullopt, which the
    // ASSERT in the loop catches before the value is used.
    auto color_of = [&](const std::string& text) -> std::optional<Hsla> {
        for (const auto& n : nodes)
            if (n.text == text) return n.text_color;
        return std::nullopt;
    };
    for (const std::string& text : {std::string("priya@example.org"), short_fingerprint(fingerprint), std::string("3 days left")}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(color_of(text));
        EXPECT_EQ(*color_of(text), theme().text_faint);
    }
    EXPECT_EQ(*color_of("Priya"), theme().text) << "the name stays in the text colour";
    std::optional<Hsla> tile;
    // The icon node doesn't carry the tile's fill, so the search goes back from the mail icon to
    // the nearest earlier node that is shallower and has a background. A mail icon with no such
    // node is passed over for the next one.
    for (std::size_t j = 0; j < nodes.size() && !tile; ++j) {
        if (nodes[j].source != std::optional<std::string>("icons/mail.svg")) continue;
        // Testing before the decrement visits j - 1 down to 0 and ends there, without the unsigned
        // index wrapping round.
        for (std::size_t i = j; i-- > 0;)
            if (nodes[i].depth < nodes[j].depth && nodes[i].background) {
                tile = ui::testing::solid(nodes[i].background);
                break;
            }
    }
    ASSERT_TRUE(tile);
    EXPECT_EQ(*tile, theme().fill);
}

}  // namespace
}  // namespace kelmo::app::test
