// The SSH side's palette entries: which exist, their order, what they do.
#include <gtest/gtest.h>

#include "app/ssh/commands/ssh_commands.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_state.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "app/ssh/tunnels/tunnel_run.h"
#include "app/ssh/snippets/snippets_page.h"
#include "app/ssh/tunnels/tunnel_sheet.h"
#include "app/ssh/ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using gui::Context;
using gui::Window;
namespace sp = ssh_palette;

// Checks the list of palette entries built from the workspace's state and the effect of running
// them. SetUp opens the window but creates no account, so a test that needs entries calls unlock()
// first and then adds items with store(). Entries are rebuilt from the current state on each call
// to ssh_command_entries(), so a test reads them again after a change. run() carries out one entry
// against the workspace, and the checks then look at the page, the sheet, the fields and the vault
// status.
class SshCommandsTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open();
    }
    // Creates a local account, which leaves the vault open, and reloads so that the workspace sees
    // it.
    void unlock() {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            return 0;
        });
    }
    // Saves into the first vault, so unlock() has to come before it. The reload makes the new item
    // visible to the entry list.
    vault::Uuid store(vault::VaultItem item) {
        vault::Uuid id;
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            id = *s.vault->save_item_blocking(std::nullopt, s.vault->vaults()[0].id, std::move(item));
            s.reload_from_vault();
            return 0;
        });
        return id;
    }
    void run(const SshPaletteItem& c) {
        act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            run_ssh_command(s, c, window, cx);
            return 0;
        });
    }
    // A readable line per entry.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : ssh_command_entries(read())) {
            // Entries with data become a word and their text. The rest print their position among
            // the variant's alternatives, such as "4", so adding or moving an alternative changes
            // the numbers expected in the order test.
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, sp::HostEntry>) out.push_back("host " + v.name + " " + v.detail);
                    else if constexpr (std::is_same_v<T, sp::ViewEntry>) out.push_back("view " + std::to_string(v.view));
                    else if constexpr (std::is_same_v<T, sp::SnippetEntry>) out.push_back("snippet " + v.name);
                    else if constexpr (std::is_same_v<T, sp::TunnelEntry>) out.push_back("tunnel " + v.name);
                    else out.push_back(std::to_string(e.index()));
                },
                e);
        }
        return out;
    }
};

// Port 0 is the default here and stands for no port given: the entry for "newer" shows none.
vault::Host host(std::string label, std::string address, std::string user = {}, std::uint16_t port = 0) {
    vault::Host h;
    h.label = std::move(label);
    h.address = std::move(address);
    h.username = std::move(user);
    h.port = port;
    return h;
}

// The fixture has made no account at this point, so the list is empty rather than filled with
// entries that cannot work.
TEST_F(SshCommandsTest, NoneWhileTheVaultIsNotOpen) { EXPECT_TRUE(ssh_command_entries(read()).empty()); }

TEST_F(SshCommandsTest, EntriesInTheirOrder) {
    unlock();
    store(host("never", "10.0.0.1"));
    const auto older = store(host("older", "10.0.0.2", "ops", 2222));
    store(host("  ", "blank.example", "", 22));
    const auto newer = store(host("newer", "10.0.0.4", "root"));
    vault::Snippet snippet;
    snippet.label = "uptime";
    store(snippet);
    vault::PortForward tunnel;
    tunnel.label = "db";
    store(tunnel);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        // The starting time is arbitrary; only the gap matters. "newer" was connected five minutes
        // later, so it comes before "older" although it was stored after it.
        const UtcTime t0{std::chrono::hours(1000)};
        s.prefs.last_connected[older] = t0;
        s.prefs.last_connected[newer] = t0 + std::chrono::minutes(5);
        return 0;
    });
    // Two entries without data come first, then the hosts that have been connected, latest first.
    std::vector<std::string> want = {"4", "5", "host newer root@10.0.0.4", "host older ops@10.0.0.2:2222"};
    // Hosts never connected follow in the vault's order; a blank label shows the address.
    for (const auto& [id, item] : read().items)
        if (const auto* h = std::get_if<vault::Host>(&item.item); h && h->address != "10.0.0.2" && h->address != "10.0.0.4")
            want.push_back(h->address == "10.0.0.1" ? "host never 10.0.0.1" : "host blank.example blank.example");
    // One entry for each page, in page order from 0 to 11.
    for (int v = 0; v <= 11; ++v) want.push_back("view " + std::to_string(v));
    for (std::string s : {"snippet uptime", "tunnel db", "6", "7", "8", "9", "10", "11", "12", "13"}) want.push_back(s);
    // Compares the whole list, so a new, missing or moved entry fails here and the expected list
    // has to change with it.
    EXPECT_EQ(names(), want);
}

TEST_F(SshCommandsTest, TunnelEntriesFollowTheirRuns) {
    unlock();
    vault::PortForward tunnel;
    tunnel.label = "db";
    const auto id = store(tunnel);
    // Finds the first tunnel entry in a freshly built list and returns a copy, or a default one
    // when there is none. Only one tunnel is stored, so the first is the right one.
    auto entry = [&] {
        for (const auto& e : ssh_command_entries(read()))
            if (const auto* t = std::get_if<sp::TunnelEntry>(&e)) return *t;
        return sp::TunnelEntry{};
    };
    EXPECT_FALSE(entry().running);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        // Gives the stored tunnel a run directly, without going through the palette, so that the
        // entry reads as running.
        preset_demo_tunnel_run(s, id);
        return 0;
    });
    // Without this the final check could pass for a tunnel that was never running.
    ASSERT_TRUE(entry().running);
    // Choosing a running tunnel stops it.
    const SshPaletteItem chosen(entry());
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        run_ssh_command(s, chosen, window, cx);
        return 0;
    });
    EXPECT_FALSE(entry().running);
}

TEST_F(SshCommandsTest, InviteOpensItsSheetOnlyForAChosenOrganisation) {
    unlock();
    auto invite = [&] {
        act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
            run_ssh_command(s, SshPaletteItem(sp::InviteMember{}), window, cx);
            return 0;
        });
    };
    // No organisation is chosen yet, so the command goes to the members page and stops there.
    invite();
    EXPECT_EQ(read().view, SshView::Members);
    EXPECT_FALSE(read().sheet.has_value());
    // The members page asked for the organisations; their (empty) answer comes first.
    ASSERT_TRUE(t->run_until([&] { return read().account && !read().account->org.orgs_loading; }, std::chrono::seconds(10)));
    // Done only after the pending answer has arrived, since a late one could replace the list
    // written here.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        // Leaves the members page, so that the next view check shows the command going there
        // again.
        s.show_view(SshView::Hosts, cx);
        // A loaded organisation list, so the members page asks for nothing.
        auto& org = org_state(s);
        org.orgs = {vault::Org{vault::Uuid::random(), "Acme", vault::OrgRole::Owner, 1, {}}};
        org.orgs_requested = true;
        org.selected = org.orgs[0].id;
        // A role left over from an earlier invitation. The command must put it back to Member, or
        // the next person would be invited as Admin by default.
        org.invite_role = vault::OrgRole::Admin;
        return 0;
    });
    invite();
    EXPECT_EQ(read().view, SshView::Members);
    EXPECT_EQ(read().sheet, OpenSheet{SshSheet::Invite});
    EXPECT_EQ(read().account->org.invite_role, vault::OrgRole::Member);
}

// The "new" commands open their forms empty, whatever the last form of the kind held.
TEST_F(SshCommandsTest, NewItemCommandsOpenEmptyForms) {
    unlock();
    vault::Host h = host("db", "10.0.0.5", "ops");
    const auto db = store(h);
    vault::Snippet snippet{"uptime", "uptime", {"ops"}};
    const auto snippet_id = store(snippet);
    // Every choice differs from what a new tunnel should start with: Dynamic instead of Local, a
    // host set, and the last flag true.
    vault::PortForward old{"socks", vault::ForwardKind::Dynamic, db, "127.0.0.1", 1080, "", 0, true};
    const auto tunnel_id = store(old);
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        // Opening the stored items fills the form fields, and closing the sheet does not clear
        // them, so old text is there for the commands to remove.
        open_snippet_sheet(s, snippet_id, window, cx);
        open_tunnel_sheet(s, tunnel_id, window, cx);
        // Written directly, because no stored item would fill the invitation field.
        s.set_field_text(SshField::InviteLink, "https://example.org/invite/old", cx);
        s.close_sheet(window, cx);
        return 0;
    });
    // Confirms that the old values are really present; otherwise finding empty fields later would
    // prove nothing.
    ASSERT_EQ(read().field_text(SshField::SnippetName), "uptime");
    ASSERT_EQ(read().field_text(SshField::TunnelName), "socks");
    ASSERT_TRUE(find_tunnel_sheet_state(read())->host);

    // Pairs each command with the sheet it opens and the fields that must then be empty.
    const struct {
        SshPaletteItem command;
        SshSheet sheet;
        std::vector<SshField> empty;
    } cases[] = {
        {sp::NewSnippet{}, SshSheet::Snippet, {SshField::SnippetName, SshField::SnippetCommand, SshField::SnippetTags}},
        {sp::NewTunnel{}, SshSheet::Tunnel,
         {SshField::TunnelName, SshField::TunnelBindAddress, SshField::TunnelLocalPort, SshField::TunnelTargetHost,
          SshField::TunnelTargetPort}},
        {sp::JoinOrganization{}, SshSheet::JoinOrganization, {SshField::InviteLink}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.sheet));
        run(c.command);
        ASSERT_TRUE(read().sheet);
        EXPECT_EQ(read().sheet->kind, c.sheet);
        // A sheet without an item creates a new one; with an item it would edit that one.
        EXPECT_FALSE(read().sheet->item);
        for (SshField f : c.empty) EXPECT_EQ(read().field_text(f), "") << static_cast<int>(f);
    }
    // The new tunnel's own choices: local, no host, not started on unlock.
    const TunnelSheetState* state = find_tunnel_sheet_state(read());
    // Checked before use, because the lookup returns a pointer that may be null. The state is read
    // after the loop, so it must outlive the tunnel sheet, which the join sheet has replaced by
    // then.
    ASSERT_TRUE(state);
    EXPECT_EQ(state->kind, vault::ForwardKind::Local);
    EXPECT_FALSE(state->host) << "no host chosen";
    EXPECT_FALSE(state->auto_start);
}

TEST_F(SshCommandsTest, RunningEntries) {
    unlock();
    // The entry holds its page as a single byte, hence the cast.
    run(sp::ViewEntry{static_cast<std::uint8_t>(SshView::KnownHosts)});
    EXPECT_EQ(read().view, SshView::KnownHosts);

    run(sp::NewSnippet{});
    EXPECT_EQ(read().view, SshView::Snippets);
    ASSERT_TRUE(read().sheet);
    EXPECT_EQ(read().sheet->kind, SshSheet::Snippet);
    EXPECT_FALSE(read().sheet->item) << "a new snippet";

    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.close_sheet(window, cx);
        // A leftover filter would hide a newly added host that does not match "zzz", so the new
        // host command has to clear it.
        s.set_field_text(SshField::HostFilter, "zzz", cx);
        return 0;
    });
    run(sp::NewHost{});
    EXPECT_EQ(read().view, SshView::Hosts);
    EXPECT_EQ(read().field_text(SshField::HostFilter), "") << "the host list shows everything";
    EXPECT_TRUE(read().host_draft) << "the editor opens on a new host";

    // Locking changes the workspace's status within the same call, so the checks need no wait.
    run(sp::LockVault{});
    EXPECT_TRUE(std::holds_alternative<vault::StatusLocked>(read().vault_status));
    // A locked vault gives the same empty list as having no account at all.
    EXPECT_TRUE(ssh_command_entries(read()).empty());
    run(sp::LockVault{});  // nothing left to lock
    EXPECT_TRUE(std::holds_alternative<vault::StatusLocked>(read().vault_status));
}

}  // namespace
}  // namespace kelmo::app::test
