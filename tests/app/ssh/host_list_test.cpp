// The host list: rows by group path, search, collapse, the page in the
// harness, and the demo vault it shows.
#include <gtest/gtest.h>

#include <set>

#include "app/ssh/demo/demo_data.h"
#include "app/ssh/demo/demo_server_seed.h"
#include "app/kit/host_icon_name.h"
#include "app/ssh/hosts/host_rows.h"
#include "app/ssh/hosts/item_order.h"
#include "app/ssh/hosts/items_generation.h"
#include "ssh_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using vault::Uuid;

// Checks the host list at two levels: plain functions that turn vault items into rows, paths,
// colours and icon names, and the page itself driven through clicks in a test window. The plain
// tests build VaultItems by hand with fixed ids and compare the rows as short strings. The page
// tests open the window first, then put hosts into the vault and reload the workspace's copy,
// because a change in the vault does not reach the rows before a reload. After that they act on
// the workspace or click by element id, let the window settle, and read back the state, the drawn
// text or the preferences file.
vault::LocalItem item_in(const Uuid& vault_id, vault::VaultItem item) {
    vault::LocalItem l;
    l.vault_id = vault_id;
    l.kind = vault::item_kind(item);
    l.item = std::move(item);
    return l;
}

// Puts the number into the last byte, so a smaller number gives a smaller id and the tests can
// predict ties in the sort order. The number must fit in one byte: 256 would give the same id as
// 0.
Uuid id_of(int n) {
    Uuid u;
    u.bytes[15] = static_cast<std::uint8_t>(n);
    return u;
}

// Flattens rows to strings so a whole list compares in one step: a header becomes "# Production
// (1)", a host just its title. std::get throws if a row is neither kind.
std::vector<std::string> labels(const std::vector<HostListRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        if (const auto* h = std::get_if<HostGroupHeader>(&r)) {
            out.push_back("# " + h->label + " (" + std::to_string(h->count) + ")");
        } else {
            out.push_back(std::get<HostListEntry>(r).title);
        }
    }
    return out;
}

// Two nested groups and five hosts over two vaults. The tests reach into items by position (0 and
// 1 are the groups, 4 is api-1), so new entries belong at the end.
struct Fixture {
    Uuid personal = id_of(200), other = id_of(201);
    VaultItems items;
    Fixture() {
        items.emplace_back(id_of(1), item_in(personal, vault::HostGroup{"Production", std::nullopt, std::nullopt,
                                                                      std::nullopt, std::nullopt, "#e5484d"}));
        items.emplace_back(id_of(2), item_in(personal, vault::HostGroup{"Databases", id_of(1), std::nullopt,
                                                                      std::nullopt, std::nullopt, std::nullopt}));
        // An all-default vault_id means the personal vault, so only laptop names another one.
        auto host = [&](int n, std::string label, std::optional<Uuid> group, Uuid vault_id = {}) {
            vault::Host h = demo_host_item(std::move(label), "10.0.0." + std::to_string(n), "", "debian",
                                           std::nullopt, {});
            h.group = group;
            items.emplace_back(id_of(n), item_in(vault_id == Uuid{} ? personal : vault_id, h));
        };
        // The replica goes in before the primary, so the expected order proves that rows are
        // sorted by name and do not keep the order of insertion.
        host(10, "db-replica", id_of(2));
        host(11, "db-primary", id_of(2));
        host(12, "api-1", id_of(1));
        host(13, "orphan", id_of(99));  // its group is gone
        host(14, "laptop", std::nullopt, other);
    }
};

// A header counts the hosts directly in its group: Production shows 1 for api-1, although
// Databases below it holds two more. A host whose group id is unknown lands under Ungrouped, next
// to the host that has no group.
TEST(HostRows, GroupsByPathThenUngrouped) {
    Fixture f;
    auto rows = build_host_rows(f.items, {});
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"# Production (1)", "api-1", "# Production / Databases (2)",
                                                       "db-primary", "db-replica", "# Ungrouped (2)", "laptop",
                                                       "orphan"}));
    // Row numbers include headers: rows 0 and 2 are headers, so db-replica is row 4 and, counted
    // from 0 inside its group, index 1.
    const auto& last = std::get<HostListEntry>(rows[4]);
    EXPECT_TRUE(last.in_group && last.last_in_group);
    EXPECT_EQ(last.index_in_group, 1u);
    const auto& orphan = std::get<HostListEntry>(rows[7]);
    EXPECT_FALSE(orphan.has_group);
    EXPECT_FALSE(orphan.color) << "no group colour for a deleted group";
    EXPECT_EQ(std::get<HostListEntry>(rows[1]).color, rgb(0xe5484d)) << "a host takes its group's colour";

    // Both words must match, but not in the same field: "db" is in the label and "prod" in the
    // group path. api-1 has the path without "db" and drops out, and its empty group loses the
    // header too.
    HostRowQuery search;
    search.search = "DB prod";
    EXPECT_EQ(labels(build_host_rows(f.items, search)),
              (std::vector<std::string>{"# Production / Databases (2)", "db-primary", "db-replica"}));

    // A default GroupKey stands for the Ungrouped bucket, so that can be folded like a real group.
    // The query holds a pointer to this set, which therefore has to outlive it.
    std::set<GroupKey> collapsed{GroupKey(id_of(2)), GroupKey()};
    HostRowQuery folded;
    folded.collapsed = &collapsed;
    auto few = build_host_rows(f.items, folded);
    EXPECT_EQ(labels(few), (std::vector<std::string>{"# Production (1)", "api-1", "# Production / Databases (2)",
                                                      "# Ungrouped (2)"}));
    EXPECT_TRUE(std::get<HostGroupHeader>(few[2]).collapsed);
    // The first row is now the Databases header, whose key is still in the collapsed set; without
    // the search it would be reported as collapsed.
    folded.search = "db";
    EXPECT_FALSE(std::get<HostGroupHeader>(build_host_rows(f.items, folded)[0]).collapsed)
        << "a search shows every bucket expanded";

    HostRowQuery one_vault;
    one_vault.vault = f.other;
    EXPECT_EQ(labels(build_host_rows(f.items, one_vault)), (std::vector<std::string>{"laptop"}))
        << "no grouped host listed: no headers at all";
    // Counts hosts, not items: the fixture holds seven items, two of which are groups.
    EXPECT_EQ(count_hosts(f.items, f.other), 1u);
    EXPECT_EQ(count_hosts(f.items, std::nullopt), 5u);
}

// Any white space, not only blanks and tabs, leaves the name to the address.
TEST(HostRows, ABlankLabelShowsTheAddress) {
    // The last case shows that blanks around real text stay: white space decides whether the label
    // counts as empty, but the title is not trimmed.
    const struct {
        const char* label;
        const char* title;
    } cases[] = {
        {"", "10.0.0.7"},          {" \t", "10.0.0.7"},        {"\n\r\v\f", "10.0.0.7"},
        {"\xc2\xa0", "10.0.0.7"},   // no-break space
        {"\xe3\x80\x80\xe2\x80\xa8", "10.0.0.7"},  // ideographic space, line separator
        {" web ", " web "},
    };
    for (const auto& c : cases) {
        VaultItems items;
        vault::Host h;
        h.label = c.label;
        h.address = "10.0.0.7";
        items.emplace_back(id_of(1), item_in(Uuid{}, h));
        // With a single ungrouped host there is no header, so the list is exactly one title. The
        // pointer difference prints the index of the failing case, as blank labels would be
        // unreadable in the output.
        EXPECT_EQ(labels(build_host_rows(items, {})), std::vector<std::string>{c.title}) << &c - cases;
    }
}

// Checks the sort order pair by pair, also across item kinds, and then which host fields a search
// reads.
TEST(HostRows, ItemOrderAndSearchedFields) {
    auto entry = [](int id, vault::VaultItem item) { return VaultItems::value_type{id_of(id), item_in(Uuid{}, std::move(item))}; };
    vault::Host blank, web, web2;
    blank.label = "  ";
    web.label = "Web";
    web2.label = "web";
    // Both directions of the equal-name pair are listed, since a comparison that answered true for
    // both would break std::sort. The accented snippet comes after "Zed": its first byte is 0xC3,
    // above any ASCII letter, so accents are not folded to plain letters.
    const struct {
        VaultItems::value_type a, b;
        bool before;
    } pairs[] = {
        {entry(1, web), entry(2, web2), true},           // equal folded names: the smaller id first
        {entry(2, web2), entry(1, web), false},
        {entry(9, blank), entry(1, web), true},          // a blank label sorts before letters
        {entry(1, vault::HostGroup{"web-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
         entry(2, web), false},                          // a prefix comes first
        {entry(3, vault::Snippet{"Zed", "", {}}), entry(1, vault::Snippet{"\xc3\xa9t\xc3\xa9", "", {}}), true},
        {entry(3, vault::KnownHost{"[a]:22", "", "", "", std::nullopt}), entry(1, vault::Snippet{"b", "", {}}), true},
    };
    for (const auto& p : pairs) EXPECT_EQ(vault_item_order(p.a, p.b), p.before) << &p - pairs;

    // The search looks at label, address, user, tags and group path, in any order and case.
    Fixture f;
    auto& tagged = std::get<vault::Host>(f.items[4].second.item);  // api-1 in Production
    tagged.tags = {"k8s"};
    tagged.os = "Plan9";
    tagged.notes = "secret-note";
    tagged.port = 2222;
    // The last three queries name values that are set on api-1 just above, so their empty results
    // show that the system, the notes and the port are left out of the search.
    const struct {
        const char* query;
        std::vector<std::string> shown;
    } searches[] = {
        {"K8S production", {"# Production (1)", "api-1"}},
        {"databases primary", {"# Production / Databases (1)", "db-primary"}},
        {"plan9", {}},
        {"secret", {}},
        {"2222", {}},
    };
    for (const auto& q : searches) {
        HostRowQuery query;
        query.search = q.query;
        EXPECT_EQ(labels(build_host_rows(f.items, query)), q.shown) << q.query;
    }
}

// Covers the small helpers behind a row: group path, address line, colour, icon and date.
TEST(HostRows, PathsTargetsColoursAndIcons) {
    vault::HostGroup a{"A", id_of(2), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    vault::HostGroup b{"B", id_of(1), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    vault::HostGroup c{"C", id_of(9), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // A and B are each other's parent, and C's parent id 9 is not in the map. From id 1 the walk
    // takes A, then B, then meets A again and stops; the path is written from the outermost group
    // inwards, hence "B / A".
    std::map<Uuid, const vault::HostGroup*> groups{{id_of(1), &a}, {id_of(2), &b}, {id_of(3), &c}};
    EXPECT_EQ(group_path_labels(id_of(1), groups), "B / A") << "a loop stops at the first repeat";
    EXPECT_EQ(group_path_labels(id_of(3), groups), "C") << "a missing parent ends the path";
    EXPECT_EQ(group_path_labels(id_of(7), groups), "");

    vault::Host h = demo_host_item("x", "example.org", "deploy", "", std::nullopt, {});
    EXPECT_EQ(host_target_label(h), "deploy@example.org");
    // An empty user name drops the "@" as well, and a port is shown once it differs from the
    // default, which the first expectation leaves out.
    h.port = 2222;
    h.username.clear();
    EXPECT_EQ(host_target_label(h), "example.org:2222");

    // The "#" is optional and the case of the digits is free, but exactly six hex digits are
    // needed: five digits or a "g" give no colour.
    EXPECT_EQ(parse_hex_color(std::string("#16a34a")), rgb(0x16a34a));
    EXPECT_EQ(parse_hex_color(std::string("16A34A")), rgb(0x16a34a));
    EXPECT_FALSE(parse_hex_color(std::string("#16a34")));
    EXPECT_FALSE(parse_hex_color(std::string("#16a34g")));

    // A known icon name wins over the system name. The match is exact: "Database" with a capital
    // is not an icon, so the second case falls through to the system, which is matched loosely
    // enough to find ubuntu in "Ubuntu 24.04".
    EXPECT_EQ(host_icon_name(std::string("database"), std::string("ubuntu")), "database");
    EXPECT_EQ(host_icon_name(std::string("Database"), std::string("Ubuntu 24.04")), "os-ubuntu");
    EXPECT_EQ(host_icon_name(std::string("os-truenas"), std::nullopt), "os-truenas");
    EXPECT_EQ(host_icon_name(std::nullopt, std::string("Darwin")), "os-apple");
    EXPECT_EQ(host_icon_name(std::nullopt, std::string("windows")), "brand-windows");
    EXPECT_EQ(host_icon_name(std::nullopt, std::string("Arch Linux")), "os-archlinux");
    // An empty system name is treated like a missing one and gives the generic icon.
    EXPECT_EQ(host_icon_name(std::nullopt, std::string("")), "server");
    EXPECT_EQ(host_icon_name(std::nullopt, std::nullopt), "server");
    EXPECT_EQ(format_host_date(std::chrono::sys_days{std::chrono::year{2026} / 1 / 5}), "Jan 5, 2026");
}

// The public key text is a fixed start, then the first 23 characters after "SHA256:", then the
// key's name. A fingerprint too short to supply them gives an empty public key, and the last
// argument decides whether there is a passphrase.
TEST(DemoKeys, PublicKeyFromFingerprint) {
    auto k = demo_key_item("ci-deploy", vault::KeyAlgorithm::EcdsaP256,
                           "SHA256:aQ3eR7tY1uI5oP9lK2jH6gF0dS4zX8cV3bN7mL1kJ5h", true);
    EXPECT_EQ(k.private_key.size(), 76u);
    EXPECT_EQ(k.public_key, "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIaQ3eR7tY1uI5oP9lK2jH6gF ci-deploy");
    EXPECT_TRUE(k.passphrase && k.passphrase->size() == 4);
    EXPECT_TRUE(demo_key_item("x", vault::KeyAlgorithm::Ed25519, "SHA256:short", false).public_key.empty());
    EXPECT_FALSE(demo_key_item("y", vault::KeyAlgorithm::Ed25519, "SHA256:aQ3eR7tY1uI5oP9lK2jH6gF0dS4zX8cV3bN7mL1kJ5h",
                               false)
                     .passphrase);
}

// Adds demo content to the workspace fixture; open() has to run before either helper, as both work
// on the opened workspace.
class HostPageTest : public SshWorkspaceTest {
protected:
    // Fills the vault, reloads the workspace's copy and lets the window redraw, so callers can
    // look for rows at once. If seeding fails, the test is marked failed but goes on with a
    // default DemoSeed, so callers that index its hosts check the size first.
    DemoSeed seed() {
        DemoSeed out;
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            auto seeded = seed_demo_vault_blocking(*s.vault, std::nullopt, {});
            EXPECT_TRUE(seeded) << seeded.error().chain();
            if (seeded) out = *seeded;
            s.reload_from_vault();
            return 0;
        });
        settle();
        return out;
    }
    // Lists the headers only, in row order; it is empty when no listed host has a group, because
    // then no headers are built.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (const auto& r : read().grouped_hosts())
            if (const auto* h = std::get_if<HostGroupHeader>(&r)) out.push_back(h->label);
        return out;
    }
};

TEST_F(HostPageTest, DemoGroupsRowsAndLayoutSwitch) {
    open({1440, 900});
    EXPECT_TRUE(w->find("ob-step-0"));  // no account yet: the onboarding stands in for the hosts
    seed();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Production", "Production / Databases", "Staging", "Ungrouped"}));
    // The number in the element id is the row's index with headers counted: row 0 is the
    // Production header and row 1 its first host.
    auto first = w->find("ssh-host-row#1");
    ASSERT_TRUE(first) << w->dump();
    EXPECT_FLOAT_EQ(first->bounds.size.height, 37);  // 40 px slot, 1.5 px above and below
    EXPECT_TRUE(w->has_text("api-1"));
    EXPECT_TRUE(w->has_text("10"));

    // Search keeps the two databases; the count reads visible / total.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        // Text set from code goes through the input's own update; the notify on the workspace then
        // asks for a redraw, and settle carries it out before the text is looked up.
        s.input(SshField::HostFilter).update([&](ui::input::KelmoInput& in, Context<ui::input::KelmoInput>& icx) {
            in.set_text("db prod", icx);
        });
        cx.notify();
        return 0;
    });
    settle();
    EXPECT_TRUE(w->has_text("db-primary"));
    EXPECT_TRUE(w->has_text("db-replica"));
    EXPECT_FALSE(w->has_text("api-1"));
    EXPECT_TRUE(w->has_text("2 / 10"));
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.input(SshField::HostFilter).update([&](ui::input::KelmoInput& in, Context<ui::input::KelmoInput>& icx) {
            in.set_text("nothing-like-this", icx);
        });
        cx.notify();
        return 0;
    });
    settle();
    EXPECT_TRUE(w->has_text("No hosts match"));
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.input(SshField::HostFilter).update([&](ui::input::KelmoInput& in, Context<ui::input::KelmoInput>& icx) {
            in.set_text("", icx);
        });
        cx.notify();
        return 0;
    });
    settle();

    // Collapsing "Production" keeps its count and hides its rows.
    w->click("ssh-grp#0");
    settle();
    EXPECT_FALSE(w->has_text("api-1"));
    // Production holds 4 of the 10 hosts. Its header keeps saying 4 when folded, while the visible
    // count drops to 10 - 4 = 6.
    EXPECT_TRUE(w->has_text("4"));
    EXPECT_TRUE(w->has_text("6 / 10"));
    w->click("ssh-grp#0");
    settle();
    EXPECT_TRUE(w->has_text("api-1"));

    // A click selects; the same layout option changes nothing; the grid writes grid_layout once.
    w->click("ssh-host-row#1");
    EXPECT_TRUE(read().selected_host);
    // The serial goes up by one for a real change of layout, so an unchanged serial shows that
    // clicking the current layout was ignored; the missing file shows that nothing was saved
    // either.
    const auto serial = read().host_reorg_serial;
    w->click("host-layout-list");
    EXPECT_EQ(read().host_reorg_serial, serial);
    EXPECT_FALSE(std::filesystem::exists(dir / "ssh-prefs.json"));
    w->click("host-layout-layout-grid");
    EXPECT_TRUE(read().prefs.grid_layout);
    EXPECT_EQ(read().host_reorg_serial, serial + 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "ssh-prefs.json"));
}

// A layout choice whose preferences file cannot be written is told, and stays for the run.
TEST_F(HostPageTest, ALayoutThatCannotBeSavedIsToldAndKept) {
    open({1440, 900});
    seed();
    // Declared before the subscription so that it is destroyed after it: the callback holds a
    // reference to this vector. The event arrives untyped, and the cast is right because the
    // subscription asks for SshNotice alone.
    std::vector<std::string> toasts;
    Subscription sub = t->app().subscribe_raw(
        ws.id(), typeid(SshNotice), [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
    // The preferences would go inside a plain file: no folder can be made there.
    ssh::test::write_file((dir / "blocker").string(), "x");
    // Redirected after seeding and before the click, so the layout change is the write that fails.
    // A file in place of a folder stops the write even for a user whom permissions would not stop.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.prefs_path = dir / "blocker" / "ssh-prefs.json";
        return 0;
    });
    const auto serial = read().host_reorg_serial;
    w->click("host-layout-layout-grid");
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_TRUE(toasts[0].starts_with("Saving preferences failed: ")) << toasts[0];
    // The reason after the prefix comes from the system, so the test asks only that there is one.
    EXPECT_GT(toasts[0].size(), std::string("Saving preferences failed: ").size());
    EXPECT_TRUE(read().prefs.grid_layout);
    EXPECT_EQ(read().host_reorg_serial, serial + 1);
    // The failed choice already counts as the current layout, so the same click is no change and
    // does not try the write again.
    w->click("host-layout-layout-grid");
    EXPECT_EQ(toasts.size(), 1u) << "the same layout again writes nothing";
}

// KELMO_SSH_CONNECT names the live host: split at its last colon, a port from 0 to 65535 or else 22; USER is its
// user name.
TEST_F(HostPageTest, DemoLiveHostFromTheConnectSwitch) {
    open();
    seed();
    // Set before the seeding calls in the loop, since the live host takes its user name from the
    // environment at that moment.
    ScopedEnv user("USER", "alice");
    // 65536 is one past the largest port and falls back to 22, while 0 is kept as given. Brackets
    // stay in the address, and a bare "::1" is taken whole instead of being cut into ":" and port
    // 1.
    const struct {
        const char* connect;
        const char* address;
        std::uint16_t port;
    } cases[] = {
        {"192.168.1.20:2200", "192.168.1.20", 2200}, {"myhost:abc", "myhost", 22}, {"myhost", "myhost", 22},
        {"myhost:0", "myhost", 0},                   {"myhost:65536", "myhost", 22},
        {"[::1]:2222", "[::1]", 2222},               {"::1", "::1", 22},
    };
    // Each pass adds another host with the same label to the same vault. Remembering the ids
    // already met makes the search below return the host of this pass and not an earlier one.
    std::set<Uuid> seen;
    for (const auto& c : cases) {
        const std::optional<vault::Host> live = act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            const Uuid personal = *s.target_vault();
            EXPECT_TRUE(seed_demo_items_blocking(*s.vault, personal, personal, std::string(c.connect), {}));
            std::optional<vault::Host> found;
            for (const auto& [id, item] : s.vault->items())
                if (const auto* h = std::get_if<vault::Host>(&item.item); h && h->label == "local-sshd" && seen.insert(id).second)
                    found = *h;
            return found;
        });
        ASSERT_TRUE(live) << c.connect;
        EXPECT_EQ(live->address, c.address) << c.connect;
        EXPECT_EQ(live->port, c.port) << c.connect;
        EXPECT_EQ(live->username, "alice");
    }
}

// The layout switch rewrites the file itself: a second name of it sees the new record. A write that fails keeps the
// choice in memory and says so once per change; the next change writes again.
TEST_F(HostPageTest, LayoutSwitchWritesThePrefsFileInPlace) {
    open({1440, 900});
    seed();
    std::vector<std::string> notices;
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { notices.push_back(static_cast<const SshNotice*>(e)->text); });
    const auto file = dir / "ssh-prefs.json";
    put(file, "{}");
    // A hard link shares the file's data. If the save wrote a new file and renamed it over the old
    // one, the second name would still read "{}".
    std::filesystem::create_hard_link(file, dir / "second-name");
    w->click("host-layout-layout-grid");
    EXPECT_TRUE(read().prefs.grid_layout);
    EXPECT_TRUE(load_ssh_prefs(dir / "second-name").grid_layout) << get(dir / "second-name");
    EXPECT_EQ(get(dir / "second-name"), get(file));

    std::filesystem::remove(file);
    // A directory under the file's own name makes opening it for writing fail with error 21,
    // EISDIR on Linux, which fixes the exact message expected below.
    std::filesystem::create_directory(file);  // a path that no write can take
    w->click("host-layout-list");
    EXPECT_FALSE(read().prefs.grid_layout);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Saving preferences failed: Is a directory (os error 21)");
    // This is a change again, from list to grid, so it writes again, fails again and gives a
    // second notice.
    w->click("host-layout-layout-grid");
    EXPECT_EQ(notices.size(), 2u);

    // Removes the directory, which works only while it is empty, so the failed saves must have
    // left nothing inside it. The next save creates the file anew, and going back to the list
    // restores the default record.
    std::filesystem::remove(file);
    w->click("host-layout-list");
    EXPECT_EQ(notices.size(), 2u);
    EXPECT_EQ(load_ssh_prefs(file), SshPrefs{});
}

// The status column shows a host's tabs: connected when any tab is, else the last tab's state; no dot without a tab.
TEST_F(HostPageTest, StatusDotFollowsTheHostsTabs) {
    open({1440, 900});
    const DemoSeed demo = seed();
    ASSERT_GE(demo.hosts.size(), 2u);
    using K = TabStatus::Kind;
    // The order of the tabs matters. The first case has a refused tab after the connected one and
    // still shows connected; the last has a refused tab first and shows the state of the later
    // one.
    const struct {
        Uuid host;
        std::vector<TabStatus> tabs;
        int colour;  // theme colour of the dot
    } cases[] = {
        {demo.hosts[0], {TabStatus{K::Connected, {}}, TabStatus::disconnected("refused")}, 19},
        {demo.db_primary, {TabStatus::disconnected(""), TabStatus::disconnected("refused")}, 21},
        {demo.bastion, {TabStatus{K::Authenticating, {}}}, 26},
        {demo.hosts[1], {TabStatus::disconnected("refused"), TabStatus{K::VerifyingHostKey, {}}}, 22},
    };
    act([&](SshWorkspace& s, Window& win, Context<SshWorkspace>& cx) {
        for (const auto& c : cases)
            for (const TabStatus& st : c.tabs) {
                // Creates the tab and then sets its status by hand, so every state can be shown
                // without a server.
                const std::uint64_t id = s.new_terminal(c.host, "tab", std::nullopt, std::nullopt, win, cx);
                s.find_tab(id)->status = st;
            }
        // Returns to the host page, where the dots are drawn, before the window settles.
        s.show_view(SshView::Hosts, cx);
        return 0;
    });
    settle();
    const auto rows = read().grouped_hosts();
    // Turns a host id into its element id. The index runs over headers and hosts alike, matching
    // how the page numbers its rows.
    const auto row_of = [&](const Uuid& host) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (const auto* e = std::get_if<HostListEntry>(&rows[i]); e && e->id == host) return "ssh-host-row#" + std::to_string(i);
        ADD_FAILURE() << "no row";
        return std::string();
    };
    for (const auto& c : cases) {
        const auto dot = w->find(row_of(c.host) + " > ssh-host-status");
        ASSERT_TRUE(dot) << row_of(c.host);
        EXPECT_FLOAT_EQ(dot->bounds.size.width, 7);
        EXPECT_EQ(ui::testing::solid(dot->background), theme().color(c.colour)) << row_of(c.host);
    }
    EXPECT_FALSE(w->find(row_of(demo.hosts[2]) + " > ssh-host-status")) << "a host without tabs has no dot";
}

// The rows are built again exactly when a reload, the search, the vault choice or a group toggle changed them,
// and the index finds items by id after each reload.
TEST_F(HostPageTest, RowsAndIndexFollowTheItemsGeneration) {
    open({1440, 900});
    seed();
    // Everything runs inside one call on the workspace, so the steps follow each other directly
    // and each effect can be tied to the line that caused it.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        const std::uint64_t g = items_generation(s);
        // The cached list is compared by identity, not by content: the same pointer means nothing
        // was rebuilt. It is still read after the rebuild further down, so the old list must live
        // on while it is held here.
        const auto first = cached_host_rows(s);
        EXPECT_EQ(cached_host_rows(s), first) << "nothing changed: the same rows";

        vault::Host h;
        h.label = "   ";
        h.address = "10.9.9.9";
        const Uuid added = *s.vault->save_item_blocking(std::nullopt, *s.target_vault(), h);
        EXPECT_EQ(cached_host_rows(s), first) << "the vault changed, but the copy is reloaded only on its signal";
        s.reload_from_vault();
        EXPECT_EQ(items_generation(s), g + 1);
        const auto after = cached_host_rows(s);
        EXPECT_NE(after, first);
        // Exactly one row more: the new host has no group, and the Ungrouped header it falls under
        // was there already.
        EXPECT_EQ(after->size(), first->size() + 1);
        const auto at = item_position(s, added);
        EXPECT_TRUE(at && s.items[*at].first == added);
        EXPECT_FALSE(item_position(s, Uuid::random()));
        EXPECT_EQ(s.host_display_name(added), "10.9.9.9") << "a blank label shows the address";
        EXPECT_EQ(s.host_display_name(Uuid::random()), std::nullopt) << "no item, no name";
        // Saved to set a group apart from a host: a blank host label is replaced by the address,
        // but a group has nothing to fall back on.
        const Uuid nameless = *s.vault->save_item_blocking(
            std::nullopt, *s.target_vault(),
            vault::HostGroup{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        s.reload_from_vault();
        EXPECT_EQ(s.host_display_name(nameless), std::optional<std::string>("")) << "a group shows its name, even empty";

        s.input(SshField::HostFilter).update([&](ui::input::KelmoInput& in, Context<ui::input::KelmoInput>& icx) {
            in.set_text("db", icx);
        });
        // No reload happens here: the changed search text alone is enough to make the cached rows
        // out of date.
        const auto searched = cached_host_rows(s);
        EXPECT_LT(searched->size(), after->size());
        s.input(SshField::HostFilter).update([&](ui::input::KelmoInput& in, Context<ui::input::KelmoInput>& icx) {
            in.set_text("", icx);
        });
        // A copy, not a reference, because its key is used again after the toggles have replaced
        // the list it came from.
        const auto header = std::get<HostGroupHeader>(cached_host_rows(s)->front());
        s.toggle_host_group(header.key, cx);
        EXPECT_LT(cached_host_rows(s)->size(), after->size());
        s.toggle_host_group(header.key, cx);
        // Unfolding brings back the earlier size, although the nameless group was saved in
        // between: a group without hosts gets no header.
        EXPECT_EQ(cached_host_rows(s)->size(), after->size());
        return 0;
    });
}

// A double click on a row connects its host; a single click only selects it.
TEST_F(HostPageTest, DoubleClickConnects) {
    open({1440, 900});
    Uuid id;
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        // The account comes first, as it provides the vault that target_vault returns and the host
        // is saved into.
        EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        vault::Host h;
        h.label = "refusing";
        h.address = "127.0.0.1";
        h.port = 1;  // nothing listens: the attempt ends at once
        id = *s.vault->save_item_blocking(std::nullopt, *s.target_vault(), h);
        s.reload_from_vault();
        return 0;
    });
    settle();
    // The one host has no group, so there is no header and row 0 is the host itself.
    w->click("ssh-host-row#0");
    EXPECT_EQ(read().selected_host, id);
    EXPECT_TRUE(read().terminal_tabs.empty());
    // The second argument is the click count. The tab exists and the view has changed as soon as
    // the click returns, before the connection has an outcome.
    w->click("ssh-host-row#0", 2);
    ASSERT_EQ(read().terminal_tabs.size(), 1u);
    EXPECT_EQ(read().terminal_tabs[0].host_id, id);
    EXPECT_EQ(read().view, SshView::Terminal);
    // Waits for the attempt to end, for at most 30 seconds, so the test does not finish while it
    // is still running.
    ASSERT_TRUE(t->run_until([&] { return read().terminal_tabs[0].status.kind == TabStatus::Kind::Disconnected; },
                             std::chrono::seconds(30)));
}

// The selection moves from host to host and passes over headers: with nothing selected, one step
// down lands on row 1, as row 0 is a header. A step of -5 from the second host is cut off at the
// first and does not wrap round to the end.
TEST_F(HostPageTest, KeyboardMovesTheSelection) {
    open({1440, 900});
    seed();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.move_host_selection(1, cx);
        return 0;
    });
    auto rows = read().grouped_hosts();
    EXPECT_EQ(read().selected_host, std::get<HostListEntry>(rows[1]).id);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.move_host_selection(1, cx);
        s.move_host_selection(-5, cx);
        return 0;
    });
    EXPECT_EQ(read().selected_host, std::get<HostListEntry>(rows[1]).id) << "stops at the first host";
}

}  // namespace
}  // namespace kelmo::app::test
