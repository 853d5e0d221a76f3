// The SSH workspace record as the workspace builds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/agents/agents_state.h"
#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/sftp/sftp_transfers.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/viewer/file_viewer.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace_actions.h"
#include "app/workspace/workspace_fixture.h"
#include "gui/dispatch.h"

namespace kelmo::app::test {
namespace {

TEST(SshView, Names) {
    EXPECT_EQ(parse_ssh_view("known_hosts"), SshView::KnownHosts);
    EXPECT_EQ(parse_ssh_view("org"), parse_ssh_view("members"));
    EXPECT_EQ(parse_ssh_view("ca"), SshView::Authority);
    EXPECT_FALSE(parse_ssh_view("Known_hosts"));
    EXPECT_FALSE(parse_ssh_view("onboarding"));
    EXPECT_EQ(ssh_view_title(SshView::Forwarding), "Port forwarding");
}

TEST_F(WorkspaceTest, SshWorkspaceRecord) {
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
    put(dir / "vault.json", "{not json");
    open();
    EXPECT_FALSE(read().ssh_workspace.read().vault);
    ASSERT_EQ(read().toasts.toasts().size(), 1u);
    EXPECT_TRUE(read().toasts.toasts().front().title.starts_with("Opening the vault failed: "))
        << read().toasts.toasts().front().title;
}

TEST_F(WorkspaceTest, SshDemoModeKeepsThePreferencesUntouched) {
    ScopedEnv demo("KELMO_SSH_DEMO", "1");
    open();
    const SshWorkspace& ssh = read().ssh_workspace.read();
    EXPECT_TRUE(ssh.demo);
    EXPECT_FALSE(ssh.prefs_path);
    EXPECT_EQ(ssh.data_directory, ssh_demo_directory());
    EXPECT_EQ(read().agents.backend->data_directory, ssh_demo_directory()) << "the agents share the demo folder";
}

// The demo's start-up switches, each through a whole workspace on the real demo vault: the page, its selection,
// the recent connections, the SFTP sample with its files, path input and transfers.
TEST_F(WorkspaceTest, SshDemoSwitchesSetTheStartingState) {
    ScopedEnv demo("KELMO_SSH_DEMO", "1");
    using Check = std::function<void(SshWorkspace&, gui::Context<SshWorkspace>&)>;
    const struct {
        const char* view;
        std::vector<std::pair<const char*, const char*>> env;
        Check check;
    } cases[] = {
        {"hosts", {},
         [](SshWorkspace& s, gui::Context<SshWorkspace>&) {
             ASSERT_TRUE(s.demo_seed);
             EXPECT_EQ(s.view, SshView::Hosts);
             EXPECT_EQ(s.selected_host, s.demo_seed->hosts.front()) << "api-1 is selected";
             std::vector<std::string> recent;
             for (const auto& [id, at] : s.prefs.last_connected)
                 for (const auto& [item_id, item] : s.items)
                     if (item_id == id) recent.push_back(std::get<vault::Host>(item.item).label);
             std::sort(recent.begin(), recent.end());
             EXPECT_EQ(recent, (std::vector<std::string>{"api-1", "bastion", "db-primary"}));
             const auto& last = s.prefs.last_connected;
             EXPECT_GT(last.at(s.demo_seed->hosts.front()), last.at(s.demo_seed->bastion)) << "minutes before hours";
             EXPECT_GT(last.at(s.demo_seed->bastion), last.at(s.demo_seed->db_primary)) << "hours before a day";
         }},
        {"sftp", {{"KELMO_SFTP_OPEN", "deploy.sh,nginx.conf"}, {"KELMO_SFTP_PATH", "/etc/nginx"}},
         [](SshWorkspace& s, gui::Context<SshWorkspace>& cx) {
             EXPECT_EQ(s.view, SshView::Sftp);
             ASSERT_TRUE(s.sftp);
             EXPECT_TRUE(s.sftp->editing_path);
             EXPECT_EQ(s.field_text(SshField::SftpPath), "/etc/nginx");
             const FileViewerState* files = find_file_viewer(s);
             ASSERT_TRUE(files);
             ASSERT_EQ(files->tabs.size(), 2u);
             EXPECT_EQ(files->tabs.back().name, "nginx.conf");
             std::vector<std::string> transfers;
             for (const SftpTransfer& r : sftp_transfer_list(s, cx).records()) transfers.push_back(r.name);
             EXPECT_EQ(transfers, (std::vector<std::string>{"release-2026.12.03.tar.gz", "3 items"}));
         }},
        {"sftp", {{"KELMO_SFTP_OPEN", "deploy.sh"}, {"KELMO_SFTP_CLOSE_AT", "+200"}},
         [](SshWorkspace& s, gui::Context<SshWorkspace>&) {
             const FileViewerState* files = find_file_viewer(s);
             EXPECT_TRUE(!files || files->tabs.empty()) << "the opened file was closed again";
             EXPECT_FALSE(s.sftp && s.sftp->editing_path);
         }},
    };
    for (const auto& c : cases) {
        // One demo folder per process (an earlier test may have removed it with its temporary folder): every case
        // starts from an empty one.
        ws = {};
        t.reset();
        std::filesystem::create_directories(ssh_demo_directory());
        for (const auto& entry : std::filesystem::directory_iterator(ssh_demo_directory()))
            std::filesystem::remove_all(entry.path());
        ScopedEnv view("KELMO_SSH_VIEW", c.view);
        std::vector<std::unique_ptr<ScopedEnv>> env;
        for (const char* name : {"KELMO_SFTP_OPEN", "KELMO_SFTP_PATH", "KELMO_SFTP_CLOSE_AT", "KELMO_SSH_CONNECT"})
            env.push_back(std::make_unique<ScopedEnv>(name, nullptr));
        for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
        gui::TestWindow w = open();
        const auto ssh = read().ssh_workspace;
        ASSERT_TRUE(t->run_until(
            [&] {
                t->advance(std::chrono::milliseconds(50));
                w.draw();
                return ssh.read().ready;
            },
            std::chrono::seconds(60)))
            << c.view;
        t->advance(std::chrono::milliseconds(400));
        w.draw();
        EXPECT_TRUE(read().toasts.toasts().empty()) << c.view << ": " << read().toasts.toasts().front().title;
        ssh.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& cx) { c.check(s, cx); });
    }
}

// The SSH tab keys of the window, pressed over the terminal page: they cycle, pick and close the terminal tabs.
TEST_F(WorkspaceTest, SshTabKeysCyclePickAndClose) {
    gui::TestWindow w = open();
    register_workspace_actions(gui::action_registry(t->app()));
    rebuild_keymap(t->app(), {});
    std::vector<std::uint64_t> tabs;
    act([&](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, true);
        x.ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& sc) {
            for (const char* name : {"one", "two", "three"})
                tabs.push_back(s.new_terminal(std::nullopt, name, std::nullopt, std::nullopt, w.window(), sc));
        });
    });
    w.draw();
    const auto ssh = [&]() -> const SshWorkspace& { return read().ssh_workspace.read(); };
    ASSERT_EQ(ssh().view, SshView::Terminal);
    ASSERT_EQ(ssh().active_tab, tabs[2]);
    const struct {
        const char* keys;
        std::vector<std::size_t> left;  // the tabs still open, by their first position
        std::size_t active;
    } steps[] = {
        {"ctrl-tab", {0, 1, 2}, 0}, {"ctrl-shift-tab", {0, 1, 2}, 2}, {"ctrl-shift-tab", {0, 1, 2}, 1},
        {"ctrl-3", {0, 1, 2}, 2},   {"ctrl-1", {0, 1, 2}, 0},
        {"ctrl-9", {0, 1, 2}, 0},  // fewer than nine tabs: nothing happens
        {"ctrl-shift-w", {1, 2}, 1}, {"ctrl-tab", {1, 2}, 2},
    };
    for (const auto& step : steps) {
        w.press(step.keys);
        w.draw();
        std::vector<std::uint64_t> left, open_tabs;
        for (std::size_t i : step.left) left.push_back(tabs[i]);
        for (const auto& tab : ssh().terminal_tabs) open_tabs.push_back(tab.id);
        EXPECT_EQ(open_tabs, left) << step.keys;
        EXPECT_EQ(ssh().active_tab, tabs[step.active]) << step.keys;
        for (const auto& tab : ssh().terminal_tabs)
            if (tab.id == tabs[step.active]) {
                EXPECT_TRUE(tab.terminal.read().focus_handle().is_focused(w.window())) << step.keys << ": it has the keys";
            }
    }
}

}  // namespace
}  // namespace kelmo::app::test
