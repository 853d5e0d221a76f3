// The command palette: the entries for each query form, rows and
// identities, the overlay's sizes, and running entries from the keyboard.
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "app/workspace/key_bindings.h"
#include "core/siphash.h"
#include "app/workspace/palette_entries.h"
#include "app/workspace/popout_target.h"
#include "kube/demo/demo_snapshot.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_actions.h"
#include "gui/dispatch.h"
#include "ui/render_fn.h"
#include "ui/theme.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using std::chrono::milliseconds;
namespace p = palette;

// Tests the palette from its plain functions up to the keyboard: plurals, row texts and
// identities, then the entries a query lists, then the drawn overlay and what running an entry
// does. PaletteTest supplies a workspace with three contexts, and its helpers write palette_query
// and read palette_entries back, so query checks need no open overlay. Identity links the parts,
// since entries with an equal id are listed once. Tests that press keys must first register the
// actions, rebuild the keymap and focus the workspace, then draw before pressing.
TEST(Palette, Pluralize) {
    // A final y changes to ies after a consonant but not after a vowel, as in Gateway. Endpoints
    // already ends in a single s and stays, whereas the double s of Ingress takes es. A lone y and
    // an empty name are handled without looking before the start of the text.
    for (auto [in, out] : std::vector<std::pair<const char*, const char*>>{{"Ingress", "Ingresses"},
                                                                          {"Policy", "Policies"},
                                                                          {"Gateway", "Gateways"},
                                                                          {"Endpoints", "Endpoints"},
                                                                          {"Box", "Boxes"},
                                                                          {"Patch", "Patches"},
                                                                          {"y", "ies"},
                                                                          {"", "s"}})
        EXPECT_EQ(pluralize(in), out) << in;
}

TEST(Palette, RowsAndIdentities) {
    // The interval and the version that the live and update rows quote.
    const PaletteRowFacts facts{30, "0.1.0"};
    EXPECT_EQ(palette_row(p::ContextEntry{"dev", "", 3}, facts).detail, "context #3");
    EXPECT_EQ(palette_row(p::ToggleLive{}, facts).detail, "Poll cluster every 30 seconds");
    EXPECT_EQ(palette_row(p::CheckUpdates{}, facts).detail, "Kelmo 0.1.0");
    // The detail is the namespace and the first eight characters of the key: 0123456789 is cut to
    // 01234567.
    EXPECT_EQ(palette_row(p::ResourceEntry{"0123456789", "web", "default", ResourceKind::Pods}, facts).detail,
              "default \u00b7 01234567");
    EXPECT_EQ(palette_row(p::PopoutEntry{"k", "node-1", std::nullopt, ResourceKind::Nodes}, facts).detail,
              "Open in popout window");
    kube::ApiResourceEntry gw{"gateway.networking.k8s.io", "v1", "Gateway", "gateways", "gateway", {"gtw"}, {}, true};
    // The title is the plural of the kind, while the detail joins the plural resource name to its
    // group and adds the short name.
    const auto api = palette_row(p::ApiKindEntry{gw}, facts);
    EXPECT_EQ(api.title, "Gateways");
    EXPECT_EQ(api.detail, "gateways.gateway.networking.k8s.io \u00b7 gtw");

    const p::ResourceEntry r{"uid", "web", "default", ResourceKind::Pods};
    const p::PopoutEntry o{"uid", "web", "default", ResourceKind::Pods};
    // The two entries carry the same fields and differ only in kind, so the kind has to take part
    // in the hash; a pod and its popout twin would otherwise collapse into one row.
    EXPECT_NE(palette_item_id(r), palette_item_id(o));
    EXPECT_EQ(palette_item_id(r), palette_item_id(p::ResourceEntry{r}));
    // A host's row carries the host's own icon; a name outside the icon set draws the server.
    for (auto [icon, shown] : std::vector<std::pair<const char*, const char*>>{
             {"os-ubuntu", "os-ubuntu"}, {"database", "database"}, {"server", "server"}, {"no-such-icon", "server"}}) {
        const auto row = ssh_palette_row(ssh_palette::HostEntry{"web", "root@web", icon, {}});
        EXPECT_EQ(row.icon, shown) << icon;
        EXPECT_EQ(row.title, "Connect to web");
        EXPECT_EQ(row.section, "HOST");
    }
    // Secrets and Helm releases share a view id, so one identity.
    EXPECT_EQ(palette_item_id(p::ViewEntry{ResourceKind::Secrets}), palette_item_id(p::ViewEntry{ResourceKind::HelmReleases}));
}

// An identity hashes the fields that name its entry and nothing else: two
// entries that differ there keep rows of their own, while an entry whose
// other texts change (a tunnel that starts, a host's new address) keeps its
// row, and one API type in two versions is one entry.
TEST(PaletteRows, IdentitiesHashTheNamingFields) {
    using namespace ssh_palette;
    kube::ApiResourceEntry gw{"gateway.networking.k8s.io", "v1", "Gateway", "gateways", "gateway", {"gtw"}, {"list"}, true};
    // Works on a copy of gw, so each change is measured against the same base and none leaks into
    // the next pair.
    auto api = [&](auto change) {
        auto e = gw;
        change(e);
        return PaletteItem{p::ApiKindEntry{e}};
    };
    const Id one{1}, two{2};
    // The first pair is one context listed at two positions, and the position alone separates
    // them. In the snippet and tunnel pair both name and id agree, so it is the type of the entry
    // that tells them apart.
    const std::vector<std::pair<PaletteItem, PaletteItem>> distinct = {
        {p::ContextEntry{"prod", "https://a", 0}, p::ContextEntry{"prod", "https://a", 1}},
        {p::ContextEntry{"prod", "https://a", 0}, p::ContextEntry{"prd", "https://a", 0}},
        {p::SshEntry{HostEntry{"web", "root@web", "server", one}}, p::SshEntry{HostEntry{"web", "root@web", "server", two}}},
        {p::SshEntry{SnippetEntry{"uptime", one}}, p::SshEntry{SnippetEntry{"uptime", two}}},
        {p::SshEntry{TunnelEntry{"db", one, false}}, p::SshEntry{TunnelEntry{"db", two, false}}},
        {p::SshEntry{SnippetEntry{"x", one}}, p::SshEntry{TunnelEntry{"x", one, false}}},
        {api([](auto&) {}), api([](auto& e) { e.plural = "gates"; })},
        {api([](auto&) {}), api([](auto& e) { e.group = "gateway.example.com"; })},
    };
    for (std::size_t i = 0; i < distinct.size(); ++i)
        EXPECT_NE(palette_item_id(distinct[i].first), palette_item_id(distinct[i].second)) << i;
    // Each pair changes just the fields that are left out of the hash: a context's server, the
    // display texts of an SSH entry with the same id, a tunnel's running flag, and everything
    // about an API type but its plural and group.
    const std::vector<std::pair<PaletteItem, PaletteItem>> same = {
        {p::ContextEntry{"prod", "https://a", 0}, p::ContextEntry{"prod", "https://b", 0}},
        {p::SshEntry{HostEntry{"web", "root@web", "server", one}}, p::SshEntry{HostEntry{"db", "me@db", "os-ubuntu", one}}},
        {p::SshEntry{SnippetEntry{"uptime", one}}, p::SshEntry{SnippetEntry{"df", one}}},
        {p::SshEntry{TunnelEntry{"db", one, false}}, p::SshEntry{TunnelEntry{"pg", one, true}}},
        {api([](auto&) {}), api([](auto& e) { e.version = "v1beta1"; })},
        {api([](auto&) {}), api([](auto& e) {
             e.kind = "Gate";
             e.singular = "gw";
             e.short_names = {};
             e.verbs = {"list", "delete"};
             e.namespaced = false;
         })},
    };
    for (std::size_t i = 0; i < same.size(); ++i)
        EXPECT_EQ(palette_item_id(same[i].first), palette_item_id(same[i].second)) << i;
    // The bytes themselves: the tag, then the type key as a text (0xFF after it).
    EXPECT_EQ(palette_item_id(api([](auto&) {})),
              core::SipHasher13().write_u8(0xC8).write_str("gateways.gateway.networking.k8s.io").finish());
    // An SSH entry writes two tag bytes before its id, and the name and the running flag go in
    // nowhere. A change in a tag or in the order of the writes gives the row a new identity.
    EXPECT_EQ(palette_item_id(p::SshEntry{TunnelEntry{"db", one, true}}),
              core::SipHasher13().write_u8(0x64).write_u8(0x03).write(one).finish());
}

// Fixture with two named clusters ahead of the demo one; the positions checked in the empty query
// count on these three.
class PaletteTest : public WorkspaceTest {
protected:
    // The contexts are assigned after the base has set up, so nothing done there can replace them.
    void SetUp() override {
        WorkspaceTest::SetUp();
        contexts = {context_named("prod-eu"), context_named("staging"), kube::demo_context(true)};
    }
    // Sets the query field directly, without the input and without opening the overlay. The text
    // stays in the workspace afterwards, which matters to a test that goes on to type.
    std::vector<PaletteItem> entries_for(std::string q) {
        act([&](Workspace& x, auto&) { x.palette_query = q; });
        return read().palette_entries();
    }
    // Rows are built with default facts, which is enough because only the titles are compared.
    std::vector<std::string> titles_for(std::string q) {
        std::vector<std::string> out;
        for (const auto& e : entries_for(std::move(q))) out.push_back(palette_row(e, {}).title);
        return out;
    }
};

TEST_F(PaletteTest, Queries) {
    open();
    const auto& ns = read().snapshot.namespace_names;
    ASSERT_GE(ns.size(), 3u);

    // Without a query the order is fixed: the mode switch at 0, the views from 1 to 34, then
    // commands from 35, the three contexts from 44 to 46, All Namespaces at 47 and the namespaces
    // after it. That makes 48 entries plus one per namespace, and a new view or command shifts
    // every index behind it.
    auto empty = titles_for("");
    ASSERT_GT(empty.size(), 40u);
    EXPECT_EQ(empty[0], "Switch to SSH");
    EXPECT_EQ(empty[1], "Overview");
    EXPECT_EQ(empty[29], "Argo CD");
    EXPECT_EQ((std::vector<std::string>(empty.begin() + 30, empty.begin() + 36)),
              (std::vector<std::string>{"API Resources", "Xray", "Checks", "Permissions", "Port Forwards",
                                        "Toggle Light / Dark Theme"}));
    EXPECT_EQ(empty[44], "prod-eu");
    EXPECT_EQ(empty[47], "All Namespaces");
    EXPECT_EQ(empty.size(), 48 + ns.size()) << "no rows and no SSH entries without a query";

    auto pods = entries_for("pods");
    ASSERT_FALSE(pods.empty());
    EXPECT_EQ(palette_row(pods[0], {}).title, "Pods") << "the top hit";
    // Counted over the whole result, so that a view which matches in more than one way is still
    // listed once.
    int pods_views = 0;
    for (const auto& e : pods)
        if (auto* v = std::get_if<p::ViewEntry>(&e); v && v->kind == ResourceKind::Pods) ++pods_views;
    EXPECT_EQ(pods_views, 1);

    // Checks has neither a p nor an o in its title, so the command form must match on more than
    // titles.
    auto colon_po = titles_for(":po");
    ASSERT_GE(colon_po.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(colon_po.begin(), colon_po.begin() + 3)),
              (std::vector<std::string>{"Pods", "Checks", "Permissions"}));

    auto colon_ns = entries_for(":ns");
    ASSERT_EQ(colon_ns.size(), ns.size() + 1);
    EXPECT_EQ(palette_row(colon_ns[0], {}).title, "All Namespaces");
    // Starts at 2 to compare namespaces with each other and leave the fixed first entry out.
    // Shorter names come first, and equal lengths are allowed.
    for (std::size_t i = 2; i < colon_ns.size(); ++i)
        EXPECT_LE(palette_row(colon_ns[i - 1], {}).title.size(), palette_row(colon_ns[i], {}).title.size());

    for (const auto& t : titles_for("ns kube")) {
        EXPECT_NE(t, "All Namespaces");
        EXPECT_NE(t.find("kube"), std::string::npos);
    }
    EXPECT_EQ(titles_for("ns a").front(), "All Namespaces");
    // x and xray are the same command. It offers just the kinds that have such a view, so nodes
    // finds nothing even though Nodes is a view.
    EXPECT_EQ(titles_for("x deploy"), std::vector<std::string>{"Xray Deployments"});
    EXPECT_TRUE(titles_for("xray nodes").empty());
    EXPECT_EQ(titles_for("xray sets"), (std::vector<std::string>{"Xray StatefulSets", "Xray DaemonSets"}));
    EXPECT_EQ(titles_for("ctx prod"), std::vector<std::string>{"prod-eu"});

    // Helm Releases has the same id as Secrets, and when both match, the one listed first is kept.
    auto secrets = titles_for("secrets");
    EXPECT_EQ(std::count(secrets.begin(), secrets.end(), "Secrets"), 1);
    EXPECT_EQ(std::count(secrets.begin(), secrets.end(), "Helm Releases"), 0) << "same identity as Secrets";
    // A resource hit comes with its popout twin.
    const auto& pod = read().snapshot.rows(ResourceKind::Pods).front();
    auto hits = entries_for(pod.name);
    // The twin is recognised by its key, which is the row's id, not by its title, which other rows
    // might share.
    const bool has_popout = std::any_of(hits.begin(), hits.end(), [&](const PaletteItem& e) {
        auto* o = std::get_if<p::PopoutEntry>(&e);
        return o && o->key == pod.id;
    });
    EXPECT_TRUE(has_popout);

    // Two words search no rows: the whole query is matched against names and namespaces.
    ASSERT_TRUE(pod.ns);
    for (const auto& e : entries_for(pod.name + " " + *pod.ns))
        EXPECT_FALSE(std::holds_alternative<p::ResourceEntry>(e) || std::holds_alternative<p::PopoutEntry>(e));

    // At most 24 extras, here every one an API type, in catalogue order.
    act([](Workspace& x, auto&) {
        x.kb.api_resources.clear();
        for (int i = 0; i < 30; ++i)
            x.kb.api_resources.push_back(kube::make_catalogue_entry(
                "toys.example", "v1", fmt::format("Gizmo{}", i), fmt::format("gizmos{}", i), {}, true));
    });
    const auto toys = entries_for("toys");
    ASSERT_EQ(toys.size(), 24u);
    for (std::size_t i = 0; i < toys.size(); ++i) {
        const auto* api = std::get_if<p::ApiKindEntry>(&toys[i]);
        ASSERT_TRUE(api) << i;
        EXPECT_EQ(api->resource.plural, fmt::format("gizmos{}", i));
    }

    // The SSH side: the way back, its own entries (none while the vault is locked), then theme and sidebar.
    act([](Workspace& x, auto&) { x.ssh_mode = true; });
    EXPECT_EQ(titles_for(""), (std::vector<std::string>{"Switch to Kubernetes", "Toggle Light / Dark Theme",
                                                         "Toggle Sidebar Rail"}));
    EXPECT_EQ(titles_for("theme"), std::vector<std::string>{"Toggle Light / Dark Theme"});
    // The same text lists namespaces on the Kubernetes side; here it is an ordinary query that
    // matches nothing.
    EXPECT_TRUE(titles_for(":ns").empty()) << "no command forms on the SSH side";
    act([](Workspace& x, auto&) { x.ssh_mode = false; });

    // With the SSH side turned off the mode switch is left out, so another entry moves up to the
    // front.
    act([](Workspace& x, auto&) { x.kube_only = true; });
    EXPECT_NE(titles_for("").front(), "Switch to SSH");
}

TEST_F(PaletteTest, OverlaySizesAndEmptyText) {
    auto w = open();
    act([&](Workspace& x, auto& cx) { x.open_palette(w.window(), cx); });
    // Gives the opening animation time to end, so that the sizes are read at rest.
    t->advance(milliseconds(300));
    ASSERT_TRUE(w.find("palette-modal")) << w.dump();
    // 36 rows of 36 pixels make a list 1296 high inside a results box of 410, so the rest is
    // reached by scrolling.
    EXPECT_FLOAT_EQ(w.bounds("palette-list")->size.height, 36 * 36);
    EXPECT_FLOAT_EQ(w.bounds("palette-results")->size.height, 410);
    const std::string tree = w.dump();
    std::size_t rows = 0;
    // Counts the row elements in the dumped tree. Each search resumes one character past the last
    // hit, which keeps it from finding the same row forever.
    for (auto at = tree.find("#pal-item#"); at != std::string::npos; at = tree.find("#pal-item#", at + 1)) ++rows;
    EXPECT_EQ(rows, 36u) << "the first 36 of " << read().palette_entries().size();
    EXPECT_FLOAT_EQ(w.bounds("palette-modal")->size.width, 580);

    // The query is set behind the input's back, so the generation is raised and the view notified
    // by hand to get the new text drawn.
    act([](Workspace& x, auto& cx) {
        x.palette_query = "zzzz-nothing";
        ++x.palette_query_generation;
        cx.notify();
    });
    t->advance(milliseconds(400));
    EXPECT_TRUE(w.has_text("No matching clusters, views, or resources."));
    EXPECT_FLOAT_EQ(w.bounds("palette-results")->size.height, 64);

    // A press on the scrim closes it; one in the box does not.
    w.click("palette-query");
    EXPECT_TRUE(read().palette_open);
    // The box is 580 wide in the middle of the window, so a point 5 pixels from the left edge
    // falls on the scrim.
    w.click_at({5, 800});
    EXPECT_FALSE(read().palette_open);
}

TEST_F(PaletteTest, KeysRunAnEntry) {
    auto w = open();
    register_workspace_actions(gui::action_registry(t->app()));
    rebuild_keymap(t->app(), {});
    act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });
    w.draw();
    ASSERT_TRUE(w.press("ctrl-shift-k"));
    w.draw();
    // The text goes to the palette's input without a focus call in between, so opening the palette
    // must have moved focus there.
    w.type_text("deploy");
    EXPECT_EQ(read().palette_query, "deploy");
    EXPECT_EQ(read().palette_selection, 0u);
    EXPECT_TRUE(w.press("enter"));
    EXPECT_FALSE(read().palette_open);
    EXPECT_EQ(read().view, ResourceKind::Deployments) << "the top hit ran";

    act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });
    w.press("ctrl-k");
    w.draw();
    w.type_text(":ns");
    w.press("down");
    EXPECT_EQ(read().palette_selection, 1u);
    // The entry is taken before Enter, as running it closes the palette. All Namespaces sits at 0,
    // so one Down lands on the first real namespace, and std::get would throw if the entry were of
    // another type.
    const auto second = read().palette_entries().at(1);
    w.press("enter");
    EXPECT_EQ(read().namespace_selection, std::get<p::NamespaceEntry>(second).name);

    // Nothing listed: Enter runs nothing and the palette stays.
    act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });
    w.press("ctrl-k");
    w.draw();
    w.type_text("zzqxv-none");
    // Makes sure the list is truly empty, so that what follows tests Enter on nothing and not on
    // some chance match.
    ASSERT_TRUE(read().palette_entries().empty());
    const auto view = read().view;
    const auto ns = read().namespace_selection;
    w.press("enter");
    EXPECT_TRUE(read().palette_open);
    EXPECT_EQ(read().view, view);
    EXPECT_EQ(read().namespace_selection, ns);
}

// Down stops on the last drawn row, and Enter runs that row: the marker and
// the entry that runs never part, however long the list.
TEST_F(PaletteTest, KeysStayOnDrawnRows) {
    auto w = open();
    register_workspace_actions(gui::action_registry(t->app()));
    rebuild_keymap(t->app(), {});
    act([&](Workspace& x, auto&) { x.focus_handle.focus(w.window()); });
    w.draw();
    ASSERT_TRUE(w.press("ctrl-shift-k"));
    w.draw();
    constexpr std::size_t kDrawn = 36;
    const auto entries = read().palette_entries();
    // The list has to be clearly longer than what is drawn, or stopping at its end would look the
    // same as stopping at the last drawn row.
    ASSERT_GT(entries.size(), kDrawn + 4);
    // One Down per entry is more than enough to run past row 35 if the selection were bounded by
    // the full list.
    for (std::size_t i = 0; i < entries.size(); ++i) w.press("down");
    EXPECT_EQ(read().palette_selection, kDrawn - 1);
    // Lets the marker finish moving; its place is then measured against the list, so 35 rows of 36
    // pixels put it 1260 below the list's top however far the list has scrolled.
    t->advance(milliseconds(300));
    const auto list = w.bounds("palette-list");
    const auto marker = w.bounds("palette-marker");
    ASSERT_TRUE(list && marker);
    EXPECT_FLOAT_EQ(marker->origin.y - list->origin.y, 35 * 36.f) << "on the last drawn row";

    const auto last_drawn = entries[kDrawn - 1];
    // Entry 35 of the empty query is the theme toggle, whose effect is easy to see. Moving it in
    // the list means choosing another check here.
    ASSERT_TRUE(std::holds_alternative<p::ToggleTheme>(last_drawn)) << palette_row(last_drawn, {}).title;
    const bool dark = ui::KelmoTheme::global(t->app()).dark;
    // The contexts come right after the drawn rows' range, at 44 and on, so a selection that ran
    // too far could switch the cluster; the index would show it.
    const std::size_t context = read().context_index;
    w.press("enter");
    EXPECT_FALSE(read().palette_open);
    EXPECT_NE(ui::KelmoTheme::global(t->app()).dark, dark) << "the highlighted row ran";
    EXPECT_EQ(read().context_index, context) << "no entry past the drawn rows ran";
}

TEST_F(PaletteTest, UpAndEscapeAtTheEdges) {
    auto w = open();
    register_workspace_actions(gui::action_registry(t->app()));
    rebuild_keymap(t->app(), {});
    act([&](Workspace& x, auto& cx) {
        // The second row is selected, not the first, because on the first a leaked Up would have
        // nowhere to go and stay unnoticed.
        x.set_view(cx, ResourceKind::Pods);
        x.select_resource(cx, x.visible_rows().at(1)->id);  // a leaked Up would move it
        x.focus_handle.focus(w.window());
    });
    const auto selected = read().selected_key;
    ASSERT_TRUE(selected);
    w.draw();
    ASSERT_TRUE(w.press("ctrl-shift-k"));
    w.draw();
    // Each press in turn: the palette's state and the table's selection after it.
    const struct {
        const char* key;
        bool palette_open;
        bool row_selected;
    } steps[] = {
        {"up", true, true},        // already on the first entry: it stays there
        {"escape", false, true},   // the palette closes first, the row stays selected
        {"escape", false, false},  // then the selection goes
    };
    // Focus is not touched between the presses, so the second Escape also proves that closing the
    // palette hands the keys back to the workspace.
    for (const auto& s : steps) {
        w.press(s.key);
        w.draw();
        EXPECT_EQ(read().palette_open, s.palette_open) << s.key;
        EXPECT_EQ(read().palette_selection, 0u) << s.key;
        EXPECT_EQ(read().selected_key, s.row_selected ? selected : std::nullopt) << s.key;
    }
}

// What running an entry does for the kinds with a rule of their own.
// One API type that the catalogue holds in two versions is one palette
// entry: the identity is its type key.
TEST_F(PaletteTest, OneTypeInTwoVersionsIsOneEntry) {
    open();
    kube::ApiResourceEntry v1{"example.com", "v1", "Gadget", "gadgets", "gadget", {"gd"}, {"list"}, true};
    auto beta = v1;
    beta.version = "v1beta1";
    // Both versions have the same plural and group and thus the same id. The order matters: v1 is
    // first in the catalogue and is the one that must remain.
    act([&](Workspace& x, auto&) { x.kb.api_resources = {v1, beta}; });
    std::size_t kinds = 0;
    for (const auto& e : entries_for("gadget"))
        if (const auto* a = std::get_if<p::ApiKindEntry>(&e)) {
            ++kinds;
            EXPECT_EQ(a->resource.version, "v1") << "the first one listed stays";
        }
    EXPECT_EQ(kinds, 1u);
}

TEST_F(PaletteTest, RunningEntries) {
    auto w = open();
    // Marks the palette open without drawing it, so that the check for closing cannot pass on a
    // palette that was closed all along.
    auto run = [&](PaletteItem item) {
        act([&](Workspace& x, auto& cx) {
            x.palette_open = true;
            x.run_palette_item(std::move(item), w.window(), cx);
        });
        EXPECT_FALSE(read().palette_open) << "running an entry closes the palette";
    };
    auto last_toast = [&] { return read().toasts.toasts().empty() ? std::string() : read().toasts.toasts().back().title; };

    // A row gone since the list was built: a toast, no window.
    const std::size_t windows = t->app().windows().size();
    // The id is in no snapshot row, so the toast must take the name from the entry itself.
    run(p::PopoutEntry{"gone-uid", "ghost-7", "default", ResourceKind::Pods});
    EXPECT_EQ(last_toast(), "Couldn't find ghost-7");
    EXPECT_EQ(t->app().windows().size(), windows);

    // The theme entry flips the look but stores nothing.
    const bool dark = ui::KelmoTheme::global(t->app()).dark;
    const ThemePref stored = read().settings.theme;
    run(p::ToggleTheme{});
    EXPECT_NE(ui::KelmoTheme::global(t->app()).dark, dark);
    // The second run restores the look, which is global and would carry over to other tests. The
    // stored preference stays the same throughout, unlike with the ctrl-shift-l key, which saves
    // it.
    run(p::ToggleTheme{});
    EXPECT_EQ(ui::KelmoTheme::global(t->app()).dark, dark);
    EXPECT_EQ(read().settings.theme, stored);

    // A pod from the nodes view: the view byte changes without a view switch's resets.
    act([](Workspace& x, auto& cx) {
        x.set_view(cx, ResourceKind::Nodes);
        x.sort.key = SortKey::Key::Status;
        x.sort_ascending = false;
        x.group_by = kube::GroupBy::of(kube::GroupBy::Tag::Status);
        x.group_by_label = "Status";
    });
    const auto& pod = read().snapshot.rows(ResourceKind::Pods).at(1);
    run(p::ResourceEntry{pod.id, pod.name, pod.ns, ResourceKind::Pods});
    EXPECT_EQ(read().view, ResourceKind::Pods);
    EXPECT_EQ(read().selected_key, pod.id);
    EXPECT_EQ(read().sort.key, SortKey::Key::Status);
    EXPECT_FALSE(read().sort_ascending);
    EXPECT_EQ(read().group_by_label, "Status");

    // An SSH entry in a Kubernetes-only window explains and stays.
    act([](Workspace& x, auto&) { x.kube_only = true; });
    run(p::SshEntry{ssh_palette::NewHost{}});
    EXPECT_FALSE(read().ssh_mode);
    EXPECT_EQ(last_toast(), "SSH is off: Kubernetes-only is on in Settings");
}


// A popout window shows one object: its palette offers nothing that takes the
// object away (views, contexts, namespaces, the mode switch), and what it does
// offer keeps an object in the window.
TEST_F(PaletteTest, APopoutOffersOnlyWhatKeepsItsObject) {
    // The target needs a pod's name before there is a window, so the rows come from a snapshot
    // built here. The comparison of other.id further down relies on the window's demo data having
    // the same ids.
    const auto demo = kube::demo::demo_snapshot();
    const auto& pod = demo.rows(ResourceKind::Pods).at(1);
    const auto& other = demo.rows(ResourceKind::Pods).at(2);
    PopoutTarget target;
    target.view = ResourceKind::Pods;
    target.context = "kelmo-demo (sandbox)";
    target.ns = pod.ns;
    target.name = pod.name;
    // Set before open, so that the workspace is created as a popout and not as the main window.
    main_window = false;
    auto w = open({680, 920}, target);
    register_workspace_actions(gui::action_registry(t->app()));
    rebuild_keymap(t->app(), {});
    // The rest is about a popout that has found its object; one still looking for it could list
    // different entries.
    ASSERT_TRUE(read().popout_resolved);

    EXPECT_EQ(titles_for(""), (std::vector<std::string>{"Toggle Light / Dark Theme", "Refresh Cluster Snapshot",
                                                         "Toggle Live Auto-Refresh", "Show Welcome Tour", "Settings"}));
    // Tries the bare query, the command forms and plain words that would find views, contexts or
    // the mode switch in a main window. Whatever comes back must be one of the seven harmless
    // types.
    for (const char* q : {"", "ssh", "nodes", ":no", ":", "ns", "ns kube", "ctx", "x deploy", "prod", "sidebar"})
        for (const auto& e : entries_for(q))
            EXPECT_TRUE((std::holds_alternative<p::ToggleTheme>(e) || std::holds_alternative<p::RefreshCluster>(e) ||
                         std::holds_alternative<p::ToggleLive>(e) || std::holds_alternative<p::ResourceEntry>(e) ||
                         std::holds_alternative<p::WelcomeTour>(e) || std::holds_alternative<p::OpenSettings>(e) ||
                         std::holds_alternative<p::PopoutEntry>(e)))
                << q << ": " << palette_row(e, {}).title;
    const auto found = entries_for(other.name);
    ASSERT_GE(found.size(), 2u);
    // Order matters for Enter, which runs the first entry: that shows the pod in this window,
    // while the second would open another one.
    EXPECT_TRUE(std::holds_alternative<p::ResourceEntry>(found[0]));
    EXPECT_TRUE(std::holds_alternative<p::PopoutEntry>(found[1]));

    // Typed and run from the keys: the window shows the chosen pod, not a "no longer exists" card.
    act([&](Workspace& x, auto&) {
        // The queries above left their last text in the field, and typing has to start from an
        // empty one.
        x.palette_query.clear();
        x.focus_handle.focus(w.window());
    });
    w.draw();
    ASSERT_TRUE(w.press("ctrl-k"));
    w.draw();
    ASSERT_TRUE(read().palette_open);
    w.type_text(other.name);
    w.press("enter");
    EXPECT_FALSE(read().palette_open);
    EXPECT_FALSE(read().ssh_mode);
    EXPECT_EQ(read().selected_key, other.id);
    // The inspector and the missing-object card are looked up in the drawn tree, so the window is
    // drawn again after the selection changed.
    w.draw();
    EXPECT_FALSE(w.find("popout-gone")) << w.dump();
    EXPECT_TRUE(w.find("inspector"));
}

}  // namespace
}  // namespace kelmo::app::test
