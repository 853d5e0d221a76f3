// The SSH workspace record as the workspace builds it.
#include <gtest/gtest.h>

#include "app/records/demo_folder.h"
#include "app/ssh/sftp/sftp_browser.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/viewer/file_viewer.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace_actions.h"
#include "app/workspace/workspace_fixture.h"
#include "gui/dispatch.h"

namespace kelmo::app::test {
namespace {

// Names match exactly and by case: one capital letter makes "Known_hosts" unknown, and an unknown
// name yields an empty result, not a default view. Two names may share one view, as "org" and
// "members" do.
TEST(SshView, Names) {
    EXPECT_EQ(parse_ssh_view("known_hosts"), SshView::KnownHosts);
    EXPECT_EQ(parse_ssh_view("org"), parse_ssh_view("members"));
    EXPECT_EQ(parse_ssh_view("ca"), SshView::Authority);
    EXPECT_FALSE(parse_ssh_view("Known_hosts"));
    EXPECT_FALSE(parse_ssh_view("onboarding"));
    EXPECT_EQ(ssh_view_title(SshView::Forwarding), "Port forwarding");
}

TEST_F(WorkspaceTest, SshWorkspaceRecord) {
    // Set before open(), because the workspace picks its first view while it is being built.
    ScopedEnv view("KELMO_SSH_VIEW", "sftp");
    open();
    const SshWorkspace& ssh = read().ssh_workspace.read();
    EXPECT_EQ(ssh.view, SshView::Sftp);
    EXPECT_TRUE(read().ssh_mode) << "KELMO_SSH_VIEW opens SSH mode";
    EXPECT_TRUE(ssh.vault) << "no vault file: a vault without account";
    EXPECT_TRUE(std::holds_alternative<vault::StatusNoAccount>(ssh.vault_status));
    EXPECT_EQ(ssh.prefs_path, dir / "ssh-prefs.json");
    EXPECT_TRUE(ssh.input(SshField::MasterPassword).read().masked());
    EXPECT_TRUE(ssh.input(SshField::HostNotes).read().multi_line());
    EXPECT_FALSE(ssh.input(SshField::Answer1).read().masked()) << "answers are not masked";
    EXPECT_EQ(ssh.input(SshField::SftpPath).read().placeholder(), "/path/to/folder or file");
    EXPECT_EQ(ssh.next_tab_id, 1u);
    EXPECT_TRUE(read().toasts.empty());
}

TEST_F(WorkspaceTest, ADamagedVaultFileShowsOneToast) {
    // The file has to exist before open(). Unlike a missing file, which still gives a vault
    // without an account, unreadable content leaves the vault handle empty.
    put(dir / "vault.json", "{not json");
    open();
    EXPECT_FALSE(read().ssh_workspace.read().vault);
    // An ASSERT, since front() below needs at least one toast.
    ASSERT_EQ(read().toasts.toasts().size(), 1u);
    EXPECT_TRUE(read().toasts.toasts().front().title.starts_with("Opening the vault failed: "))
        << read().toasts.toasts().front().title;
}

TEST_F(WorkspaceTest, SshDemoModeKeepsThePreferencesUntouched) {
    ScopedEnv demo("KELMO_SSH_DEMO", "1");
    open();
    const SshWorkspace& ssh = read().ssh_workspace.read();
    EXPECT_TRUE(ssh.demo);
    // Demo mode leaves the path empty, while a normal start points it at ssh-prefs.json in the
    // data folder.
    EXPECT_FALSE(ssh.prefs_path);
    ASSERT_TRUE(ssh.demo_folder);
    EXPECT_EQ(ssh.data_directory, ssh.demo_folder->path());
    EXPECT_NE(ssh.data_directory, dir);
    EXPECT_EQ(read().agents.backend->data_directory, ssh.data_directory) << "the agents share the demo folder";
}

// The SSH tab keys of the window, pressed over the terminal page: they cycle, pick and close the terminal tabs.
TEST_F(WorkspaceTest, SshTabKeysCyclePickAndClose) {
    gui::TestWindow w = open();
    // Key presses reach the tab actions through the registry and the keymap, so both are filled
    // before the first press.
    register_workspace_actions(gui::action_registry(t->app()));
    rebuild_keymap(t->app(), {});
    std::vector<std::uint64_t> tabs;
    act([&](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, true);
        x.ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& sc) {
            // The tab keys act only once the vault is open.
            ASSERT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            // The ids are kept in creation order, so tabs[i] names the same terminal for the whole
            // test, even after others close. The last one created ends up active.
            for (const char* name : {"one", "two", "three"})
                tabs.push_back(s.new_terminal(std::nullopt, name, std::nullopt, std::nullopt, w.window(), sc));
        });
    });
    // Reads the record anew on each call, so no reference is held across the updates that key
    // presses cause.
    const auto ssh = [&]() -> const SshWorkspace& { return read().ssh_workspace.read(); };
    ASSERT_TRUE(t->run_until([&] { return ssh().ready; }));
    w.draw();
    ASSERT_EQ(ssh().view, SshView::Terminal);
    ASSERT_EQ(ssh().active_tab, tabs[2]);
    // Each row starts from the state the row before it left, so the order matters. From active 2,
    // ctrl-tab wraps to 0, ctrl-shift-tab wraps back to 2 and then steps to 1. Closing tab 0
    // leaves {1, 2} with 1 active, and the last ctrl-tab moves to 2.
    const struct {
        const char* keys;
        std::vector<std::size_t> left;  // the tabs still open, by their first position
        std::size_t active;
    } steps[] = {
        {"ctrl-tab", {0, 1, 2}, 0}, {"ctrl-shift-tab", {0, 1, 2}, 2}, {"ctrl-shift-tab", {0, 1, 2}, 1},
        {"ctrl-3", {0, 1, 2}, 2},   {"ctrl-1", {0, 1, 2}, 0},
        {"ctrl-9", {0, 1, 2}, 2},  // the ninth key picks the last tab, however many are open
        {"ctrl-1", {0, 1, 2}, 0},
        {"ctrl-shift-w", {1, 2}, 1}, {"ctrl-tab", {1, 2}, 2},
    };
    for (const auto& step : steps) {
        w.press(step.keys);
        w.draw();
        std::vector<std::uint64_t> left, open_tabs;
        for (std::size_t i : step.left) left.push_back(tabs[i]);
        // Collected in strip order, so the comparison checks the order of the tabs as well as
        // which ones are open.
        for (const auto& tab : ssh().terminal_tabs) open_tabs.push_back(tab.id);
        EXPECT_EQ(open_tabs, left) << step.keys;
        EXPECT_EQ(ssh().active_tab, tabs[step.active]) << step.keys;
        // Looked up by id, because positions in the strip shift once a tab has closed.
        for (const auto& tab : ssh().terminal_tabs)
            if (tab.id == tabs[step.active]) {
                EXPECT_TRUE(tab.terminal.read().focus_handle().is_focused(w.window())) << step.keys << ": it has the keys";
            }
    }

    // On the SFTP page with no file open there is no file strip: the keys step the terminal tabs.
    act([&](Workspace& x, auto&) {
        x.ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& sc) { s.show_view(SshView::Sftp, sc); });
    });
    w.draw();
    // The steps above ended on tabs[2] with {1, 2} open, so one step forward wraps to tabs[1]. It
    // also brings the terminal page back.
    w.press("ctrl-tab");
    EXPECT_EQ(ssh().active_tab, tabs[1]);
    EXPECT_EQ(ssh().view, SshView::Terminal);
    // With files open they step the files and leave the terminal tabs alone.
    act([&](Workspace& x, auto&) {
        x.ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& sc) {
            s.show_view(SshView::Sftp, sc);
            s.sftp.emplace(tabs[1], "api-1");
            demo_sftp_listing(*s.sftp, tabs[1], std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
            // Loops over a copy of the entries, so the loop stays valid even if opening a file
            // changes the listing.
            for (const auto& e : std::vector<ssh::SftpEntry>(s.sftp->entries))
                if (e.name == "deploy.sh" || e.name == "nginx.conf") open_file_tab(s, e, sc);
        });
    });
    // The viewer pointer is null until a viewer exists, hence the check before its tabs are
    // counted.
    ASSERT_TRUE(t->run_until([&] {
        const FileViewerState* v = find_file_viewer(ssh());
        return v && v->tabs.size() == 2;
    }));
    w.draw();
    // The test doesn't assume which file is active. With two files, (before + 1) % 2 is the other
    // one: 0 gives 1, and 1 gives 0.
    const std::size_t before = find_file_viewer(ssh())->active;
    w.press("ctrl-tab");
    EXPECT_EQ(find_file_viewer(ssh())->active, (before + 1) % 2);
    EXPECT_EQ(ssh().active_tab, tabs[1]);
    EXPECT_EQ(ssh().view, SshView::Sftp);
    // Stepping back makes the file at before active again, which the close check below relies on.
    w.press("ctrl-shift-tab");
    EXPECT_EQ(find_file_viewer(ssh())->active, before);
    // The close key closes the active file (unedited, so without asking) and no terminal tab.
    const std::uint64_t closed = find_file_viewer(ssh())->tabs[before].id;
    w.press("ctrl-shift-w");
    w.draw();
    ASSERT_TRUE(find_file_viewer(ssh()));
    ASSERT_EQ(find_file_viewer(ssh())->tabs.size(), 1u);
    // The remaining file sits at position 0 whichever one was closed, so only its id shows that
    // the right one went.
    EXPECT_NE(find_file_viewer(ssh())->tabs[0].id, closed);
    EXPECT_FALSE(ssh().sheet);
    // Still the two terminals left after the ctrl-shift-w step in the table.
    EXPECT_EQ(ssh().terminal_tabs.size(), 2u);
}

}  // namespace
}  // namespace kelmo::app::test
