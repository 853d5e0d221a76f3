// The SSH sidebar and the top bar's vault switcher, drawn alone in a headless window.
#include <gtest/gtest.h>

#include "app/ssh/demo/demo_data.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_state.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "app/ssh/sidebar/ssh_sidebar.h"
#include "ssh_fixture.h"
#include "ui/render_fn.h"

namespace kelmo::app::test {
namespace {

using namespace gui;

// Tests the sidebar's word search directly, then draws parts of the SSH workspace in a test window
// and compares what appears there with the workspace's state. Tests change that state by clicking
// elements, found by ids such as ssh-nav#6, or by writing to the workspace inside act(). After
// such a change, settle() or redraw() comes before checks that look at drawn elements, while state
// behind read() is sometimes checked straight after a click. The number in an ssh-nav id selects
// the page, so reordering pages affects many of these checks.
TEST(SidebarMatch, Words) {
    const struct {
        const char* query;
        const char* text;
        bool match;
    } cases[] = {
        {"", "", true},
        {" \t ", "anything", true},
        {"web prod", "Prod-Web server", true},
        {"web staging", "Prod-Web server", false},
        {"ab", "xaby", true},
        {"\u00c9T\u00c9", "\u00e9t\u00e9", false},
        {"web\u00a0prod", "prod web", true},
        {"web\u3000prod", "prod web", true},
        {"web\u3000nope", "prod web", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sidebar_match(c.query, c.text), c.match) << c.query << " / " << c.text;
}

// The 240 px column is part of the test: pill positions are compared as exact numbers, so they
// belong to this layout.
SshPiece sidebar_only() {
    return [](SshWorkspace& s, Window& w, Context<SshWorkspace>& c) {
        return AnyElement(div().size_full().flex_row().child(div().w(px(240)).h_full().child(s.render_sidebar(w, c))));
    };
}

class SidebarTest : public SshWorkspaceTest {};

TEST_F(SidebarTest, GroupsPillAndPages) {
    open({1000, 700}, sidebar_only());
    settle();
    for (const char* label : {"Connect", "Keychain", "Organization"}) EXPECT_TRUE(w->has_text(label)) << label;
    // Each row reads its link's name (then its count, if any); two are shorter than their pages' titles.
    const char* const pages[] = {"Hosts",       "Terminal", "Keys",    "Snippets",        "Port forwarding",
                                 "Known hosts", "SFTP",     "Members", "Vaults",          "Access policies",
                                 "Certificates",            "Audit log"};
    // Compares only the start of each row, because a count follows the name without a space, as in
    // "Hosts10".
    for (int page = 0; page < 12; ++page) {
        const auto text = w->text("ssh-nav#" + std::to_string(page));
        // Stops the test here when a row is missing, since the next line dereferences the
        // optional.
        ASSERT_TRUE(text) << page;
        EXPECT_TRUE(text->starts_with(pages[page])) << *text;
    }
    EXPECT_FALSE(w->has_text("Certificate authority"));
    // Gives the pill's offset in a group, or nothing when the group is not listed or holds no
    // selection. Comparing an empty optional with a number is false, so a missing pill fails the
    // position checks instead of reading as 0.
    auto pill_top = [&](std::size_t group) {
        for (const auto& g : read().sidebar_group_states(w->window()))
            if (g.index == group && g.has_selection) return std::optional<float>(g.pill_y);
        return std::optional<float>();
    };
    w->click("ssh-nav#6");
    settle();
    EXPECT_EQ(read().view, SshView::Sftp);
    EXPECT_EQ(pill_top(0), 88.5f);
    w->click("ssh-nav#11");
    settle();
    EXPECT_EQ(pill_top(2), 118.0f);
    EXPECT_FALSE(pill_top(0)) << "one pill, in the group of the page";

    // Collapsing the current page's group hides its entries and pill; the page stays.
    w->click("ssh-grp-hdr#2");
    settle();
    EXPECT_FALSE(w->find("ssh-nav#11"));
    EXPECT_FALSE(pill_top(2));
    EXPECT_EQ(read().view, SshView::Audit);
    // The second click on the same header opens the group again.
    w->click("ssh-grp-hdr#2");
    settle();
    EXPECT_TRUE(w->find("ssh-nav#11"));
    // An open group leaves no entry behind: the collection holds collapsed groups and nothing
    // else, so it is empty after a full round trip.
    EXPECT_EQ(read().collapsed_sidebar_groups.size(), 0u);
}

TEST_F(SidebarTest, CountsAndEditorClosesOnPageChange) {
    // The page is drawn beside the sidebar here, unlike in sidebar_only(), because this test also
    // opens the host editor.
    open({1000, 700}, [](SshWorkspace& s, Window& w, Context<SshWorkspace>& c) {
        return AnyElement(div()
                              .size_full()
                              .flex_row()
                              .child(div().w(px(240)).h_full().child(s.render_sidebar(w, c)))
                              .child(div().flex_1().h_full().child(s.render_page(w, c))));
    });
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        EXPECT_TRUE(seed_demo_vault_blocking(*s.vault, std::nullopt, {}));
        // The vault was filled directly, so the workspace has to reload before its counts and
        // lists can show the new items.
        s.reload_from_vault();
        s.new_host(w->window(), cx);
        return 0;
    });
    settle();
    EXPECT_EQ(w->text("ssh-nav#0").value_or(""), "Hosts10");
    EXPECT_EQ(w->text("ssh-nav#2").value_or(""), "Keys5") << "three keys and two identities";
    // Proves the draft exists before the click; otherwise the check after it would pass without
    // anything having been closed.
    ASSERT_TRUE(read().host_draft);
    w->click("ssh-nav#3");
    EXPECT_FALSE(read().host_draft) << "leaving the hosts page closes the editor";
    EXPECT_EQ(read().view, SshView::Snippets);
}

TEST_F(SidebarTest, TerminalMemberAndPolicyCounts) {
    open({1000, 700}, sidebar_only());
    // Turns a page's count label into a pair of text and attention flag that EXPECT_EQ can
    // compare. A page without a label gives an empty optional, which differs from a label reading
    // "0".
    auto label = [&](SshView v) {
        return act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            const auto c = s.section_count_label(v);
            return c ? std::optional<std::pair<std::string, bool>>({c->text, c->attention}) : std::nullopt;
        });
    };
    using L = std::optional<std::pair<std::string, bool>>;
    // A waiting host-key question without a tab gives no label.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        // One default-made entry is enough, since the label depends on the queue having something
        // in it.
        s.prompt_queue.emplace_back();
        return 0;
    });
    EXPECT_EQ(label(SshView::Terminal), L());
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        // Both tabs are opened without a host. With the question still queued, the label becomes
        // "2" with the attention flag set.
        s.new_terminal(std::nullopt, "a", std::nullopt, std::nullopt, window, cx);
        s.new_terminal(std::nullopt, "b", std::nullopt, std::nullopt, window, cx);
        return 0;
    });
    EXPECT_EQ(label(SshView::Terminal), L({"2", true}));
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        // Emptying the queue drops the attention flag but keeps the count, so the two are worked
        // out separately.
        s.prompt_queue.clear();
        return 0;
    });
    EXPECT_EQ(label(SshView::Terminal), L({"2", false}));

    // Before the test fills the member and policy lists these pages have no label at all, whereas
    // Forwarding shows "0" when it has no tunnels.
    EXPECT_EQ(label(SshView::Members), L());
    EXPECT_EQ(label(SshView::Policies), L());
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        auto& org = org_state(s);
        // Three members, of whom one is Accepted and two are Confirmed, give "1 to confirm" in
        // place of the total. Once the last one is confirmed, the label falls back to the plain
        // total, "3".
        org.members.resize(3);
        for (auto& m : org.members) m.status = vault::api::MemberStatus::Confirmed;
        org.members[1].status = vault::api::MemberStatus::Accepted;
        org.policies.resize(2);
        return 0;
    });
    EXPECT_EQ(label(SshView::Members), L({"1 to confirm", true}));
    EXPECT_EQ(label(SshView::Policies), L({"2", false}));
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        org_state(s).members[1].status = vault::api::MemberStatus::Confirmed;
        return 0;
    });
    EXPECT_EQ(label(SshView::Members), L({"3", false}));
    for (SshView v : {SshView::Sftp, SshView::Vaults, SshView::Authority, SshView::Audit}) EXPECT_EQ(label(v), L());

    // Forwarding: the stored tunnels, or how many run.
    EXPECT_EQ(label(SshView::Forwarding), L({"0", false}));
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        // The random ids belong to no stored tunnel, so the label moves from "0" stored to "2 on":
        // running tunnels are counted by their runs, not through the stored items.
        preset_demo_tunnel_run(s, vault::Uuid::random());
        preset_demo_tunnel_run(s, vault::Uuid::random());
        return 0;
    });
    EXPECT_EQ(label(SshView::Forwarding), L({"2 on", false}));
}

// Only entries other than the current page answer the pointer; a long label is cut while its count stays; the
// current Terminal entry, clicked again, gives the keys back to the active terminal.
TEST_F(SidebarTest, HoverLongLabelsAndTheCurrentTerminalEntry) {
    // The draw function captures this by reference, so a new value takes effect at the next redraw
    // without opening another window. It has to outlive every later draw.
    float width = 240;
    open({1200, 700}, [&](SshWorkspace& s, Window& window, Context<SshWorkspace>& c) {
        return AnyElement(div()
                              .size_full()
                              .flex_row()
                              .child(div().w(px(width)).h_full().child(s.render_sidebar(window, c)))
                              .child(div().flex_1().h_full().child(ws)));
    });
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        // Makes ssh-nav#0 the current entry, which the table below relies on.
        s.show_view(SshView::Hosts, cx);
        return 0;
    });
    settle();
    const struct {
        const char* entry;
        bool current;
    } entries[] = {{"ssh-nav#0", true}, {"ssh-nav#1", false}};
    for (const auto& e : entries) {
        SCOPED_TRACE(e.entry);
        // Read before the pointer moves: the current entry already has the full text colour, and
        // the other one is still faint.
        EXPECT_EQ(ui::testing::text_in(*w, e.entry)->text_color, e.current ? theme().text : theme().text_faint);
        w->move_mouse(w->bounds(e.entry)->center());
        redraw();
        // Under the pointer the other entry gains a subtle fill and the full text colour. The
        // current entry keeps a transparent background of its own.
        EXPECT_EQ(ui::testing::solid(w->find(e.entry)->background),
                  e.current ? gui::transparent_black() : theme().fill_subtle);
        EXPECT_EQ(ui::testing::text_in(*w, e.entry)->text_color, theme().text);
    }

    // Too narrow for "Port forwarding" and its count side by side, which forces the label to be
    // cut.
    width = 90;
    redraw();
    std::vector<FrameNode> texts;
    for (const auto& n : ui::testing::descendants(*w, "ssh-nav#4"))
        if (n.kind == "text") texts.push_back(n);
    ASSERT_EQ(texts.size(), 2u) << w->dump();
    // The node keeps the whole string even when it is drawn cut; the truncated flag is what tells
    // the two apart.
    EXPECT_EQ(texts[0].text, "Port forwarding");
    EXPECT_TRUE(texts[0].truncated);
    EXPECT_EQ(texts[1].text, "0");
    // The count must end inside the row, and the label must end before the count begins, so
    // neither runs over the other.
    EXPECT_LE(texts[1].bounds.right(), w->bounds("ssh-nav#4")->right());
    EXPECT_LE(texts[0].bounds.right(), texts[1].bounds.origin.x);
    EXPECT_LT(texts[0].bounds.size.height, 20) << "one line, no wrap";

    width = 240;
    const std::uint64_t tab = act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        const std::uint64_t id = s.new_terminal(std::nullopt, "a", std::nullopt, std::nullopt, window, cx);
        s.show_view(SshView::Terminal, cx);
        return id;
    });
    settle();
    auto focused = [&] {
        const TerminalTab* t = act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) { return s.find_tab(tab); });
        return t && t->terminal.read().focus_handle().is_focused(w->window());
    };
    act([&](SshWorkspace&, Window& window, Context<SshWorkspace>&) {
        // Takes the focus away first, so that the click below has something to give back.
        window.blur();
        return 0;
    });
    redraw();
    ASSERT_FALSE(focused());
    // Terminal is already the current page, so the view stays the same and the focus is the
    // visible effect.
    w->click("ssh-nav#1");
    redraw();
    EXPECT_EQ(read().view, SshView::Terminal);
    EXPECT_TRUE(focused());
}

TEST_F(SidebarTest, VaultSwitcher) {
    open({1000, 700}, [](SshWorkspace& s, Window& w, Context<SshWorkspace>& c) {
        return AnyElement(div().size_full().p(px(20)).child(s.render_vault_switcher(w, c)));
    });
    EXPECT_FALSE(w->find("ssh-vault-pill")) << "no account, no pill";
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        // The status is copied by hand because the account was made directly on the vault, not
        // through the workspace's own screens.
        s.vault_status = s.vault->status();
        s.reload_from_vault();
        return 0;
    });
    settle();
    ASSERT_TRUE(w->find("ssh-vault-pill"));
    EXPECT_TRUE(w->has_text("All vaults"));
    w->click("ssh-vault-pill");
    settle();
    ASSERT_TRUE(w->find("vault-all"));
    // The only vault at this point is the one that came with the new account; the pill shows it as
    // "Personal" once chosen.
    const vault::Uuid personal = read().vault->vaults().at(0).id;
    w->click("vault-" + personal.text());
    settle();
    EXPECT_EQ(read().vault_filter, personal);
    EXPECT_FALSE(read().dropdown);
    EXPECT_TRUE(w->has_text("Personal"));
    // This number goes up when the vault scope really changes, so comparing it before and after
    // shows whether a choice had any effect.
    const auto serial = read().host_reorg_serial;
    w->click("ssh-vault-pill");
    settle();
    w->click("vault-" + personal.text());
    EXPECT_EQ(read().host_reorg_serial, serial) << "the same scope changes nothing";
    // "All vaults" clears the scope once; with none set it only closes the menu.
    for (const bool scoped : {true, false}) {
        // Read again in each pass. The first pass clears a set scope and adds 1; the second finds
        // none and adds 0, yet the menu closes both times.
        const auto before = read().host_reorg_serial;
        w->click("ssh-vault-pill");
        settle();
        ASSERT_TRUE(read().dropdown);
        w->click("vault-all");
        settle();
        EXPECT_FALSE(read().dropdown);
        EXPECT_FALSE(read().vault_filter);
        EXPECT_EQ(read().host_reorg_serial, before + (scoped ? 1 : 0)) << scoped;
    }
    EXPECT_TRUE(w->has_text("All vaults"));
    w->click("ssh-vault-pill");
    settle();
    // The pill lies outside the open menu. If one press both dismissed the menu and toggled it,
    // the menu would open again and this check would fail.
    w->click("ssh-vault-pill");
    EXPECT_FALSE(read().dropdown) << "a press on the pill closes the open menu once";
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        // A random id matches no vault, so the pill cannot look up a name and falls back to the
        // plain word "Vault".
        s.set_vault_filter(vault::Uuid::random(), cx);
        return 0;
    });
    settle();
    EXPECT_TRUE(w->has_text("Vault")) << "a scope that is gone";
}

}  // namespace
}  // namespace kelmo::app::test
