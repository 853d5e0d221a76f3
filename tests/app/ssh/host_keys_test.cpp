// The host list's keys through the whole window in SSH mode: Down and Up move
// the selection, Enter connects the selected host, the new-host key opens
// the editor for a new host; none of them act under a sheet.
#include <gtest/gtest.h>

#include "app/ssh/ssh_workspace.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace_fixture.h"
#include "app/workspace/workspace_actions.h"
#include "gui/dispatch.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using vault::Uuid;

TEST_F(WorkspaceTest, SshHostListKeys) {
    auto w = open();
    register_workspace_actions(gui::action_registry(t->app()));
    rebuild_keymap(t->app(), {});
    std::vector<Uuid> hosts;
    act([&](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, true);
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            for (const char* name : {"alpha", "beta", "gamma"}) {
                vault::Host h;
                h.label = name;
                h.address = "127.0.0.1";
                h.port = 1;  // nothing listens: the connection fails at once
                h.username = "nobody";
                hosts.push_back(*s.vault->save_item_blocking(std::nullopt, *s.target_vault(), h));
            }
            s.reload_from_vault();
        });
    });
    ASSERT_TRUE(t->run_until([&] { return read().ssh_workspace.read().ready; }));
    // As after a click on the page: the SSH workspace holds the focus.
    read().ssh_workspace.read().focus_handle.focus(w.window());
    w.draw();
    const auto ssh = [&]() -> const SshWorkspace& { return read().ssh_workspace.read(); };
    ASSERT_EQ(ssh().view, SshView::Hosts);
    ASSERT_TRUE(w.press("down"));
    EXPECT_EQ(ssh().selected_host, std::optional<Uuid>(hosts[0]));
    w.press("down");
    w.press("down");
    w.press("down");
    EXPECT_EQ(ssh().selected_host, std::optional<Uuid>(hosts[2])) << "the last row stays selected";
    w.press("up");
    EXPECT_EQ(ssh().selected_host, std::optional<Uuid>(hosts[1]));

    // Under a sheet the keys belong to the sheet.
    act([&](Workspace& x, auto&) {
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>& sc) {
            s.open_sheet(OpenSheet{SshSheet::Snippet}, w.window(), sc);
        });
    });
    w.press("up");
    EXPECT_EQ(ssh().selected_host, std::optional<Uuid>(hosts[1]));
    act([&](Workspace& x, auto&) {
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>& sc) { s.close_sheet(w.window(), sc); });
    });
    t->advance(std::chrono::milliseconds(400));  // the sheet fades out
    read().ssh_workspace.read().focus_handle.focus(w.window());
    w.draw();

    w.press("enter");
    ASSERT_EQ(ssh().terminal_tabs.size(), 1u);
    EXPECT_EQ(ssh().terminal_tabs[0].host_id, std::optional<Uuid>(hosts[1]));
    act([&](Workspace& x, auto&) {
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>& sc) {
            s.show_view(SshView::Hosts, sc);
            s.close_host_editor(sc);
        });
    });
    w.draw();
    w.press("ctrl-n");
    ASSERT_TRUE(ssh().host_draft);
    EXPECT_FALSE(ssh().host_draft->host_id) << "a new host";
    act([&](Workspace& x, auto&) {
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>&) { s.terminal_tabs.clear(); });
    });
}

// The new-host key while a terminal holds the focus: its binding (Ctrl+Shift+N here) is the workspace's and
// wins over the terminal, leaving for the host list with an empty search and the focus in Label. The plain
// Ctrl+N form is bound only outside terminals, so there it stays the terminal's key (^N to the shell).
TEST_F(WorkspaceTest, SshNewHostFromAFocusedTerminal) {
    auto w = open();
    register_workspace_actions(gui::action_registry(t->app()));
    rebuild_keymap(t->app(), {});
    Uuid host;
    act([&](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, true);
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            vault::Host h;
            h.label = "alpha";
            h.address = "127.0.0.1";
            h.port = 1;  // nothing listens: the tab ends at once, its terminal stays
            h.username = "nobody";
            host = *s.vault->save_item_blocking(std::nullopt, *s.target_vault(), h);
            s.reload_from_vault();
        });
    });
    ASSERT_TRUE(t->run_until([&] { return read().ssh_workspace.read().ready; }));
    const auto ssh = [&]() -> const SshWorkspace& { return read().ssh_workspace.read(); };
    act([&](Workspace& x, auto&) {
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>& sc) {
            s.set_field_text(SshField::HostFilter, "alp", sc);
            s.connect_host(host, w.window(), sc);
        });
    });
    w.draw();
    ASSERT_EQ(ssh().view, SshView::Terminal);
    ASSERT_EQ(ssh().terminal_tabs.size(), 1u);
    w.click("ghostty-terminal-surface");
    const auto in_terminal = [&] {
        for (const auto& c : w.window().context_stack())
            if (c.contains("GhosttyTerminal")) return true;
        return false;
    };
    ASSERT_TRUE(in_terminal());

    w.press("ctrl-n");
    EXPECT_EQ(ssh().view, SshView::Terminal) << "the plain form is the terminal's";
    EXPECT_FALSE(ssh().host_draft);

    ASSERT_TRUE(w.press("ctrl-shift-n"));
    w.draw();
    EXPECT_EQ(ssh().view, SshView::Hosts);
    ASSERT_TRUE(ssh().host_draft);
    EXPECT_FALSE(ssh().host_draft->host_id) << "a new host";
    EXPECT_EQ(ssh().field_text(SshField::HostFilter), "");
    EXPECT_TRUE(ssh().input(SshField::HostLabel).read().focus_handle().is_focused(w.window()));
    act([&](Workspace& x, auto&) {
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>&) { s.terminal_tabs.clear(); });
    });
}

}  // namespace
}  // namespace kelmo::app::test
