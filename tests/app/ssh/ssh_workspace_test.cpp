// The SSH workspace record as the workspace builds it.
#include <gtest/gtest.h>

#include "app/ssh/ssh_workspace.h"
#include "app/workspace/workspace_fixture.h"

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

}  // namespace
}  // namespace kelmo::app::test
