// Every row of the profile menu, clicked in a headless window, against the
// real peers: the refresh lists the test API server again, the sync talks
// to the test vault service, the dock row starts a shell, the others open
// their window or change the vault.
#include <gtest/gtest.h>

#include "app/records/agents_state.h"
#include "app/dock/dock_tabs.h"
#include "app/ssh/account/account_state.h"
#include "app/ssh/modal/sheet_kind.h"
#include "app/ssh/ssh_workspace.h"
#include "app/workspace/server_workspace_fixture.h"
#include "support/vault_service.h"
#include "vault/account_ops.h"

namespace kelmo::app::test {
namespace {

constexpr const char* kShop = R"(
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop}
spec: {containers: [{name: web, image: "nginx:1.27"}]}
)";

class ProfileRowsTest : public ServerWorkspaceTest {
protected:
    void SetUp() override {
        ServerWorkspaceTest::SetUp();
        api.load(kShop);
    }
    void choose(gui::TestWindow& w, const char* row) {
        w.click("profile-btn");
        ASSERT_TRUE(w.find(row)) << row << "\n" << w.dump();
        w.click(row);
        EXPECT_EQ(read().open_popover, OpenPopover::None) << row << " closes the menu";
    }
    const SshWorkspace& ssh() { return read().ssh_workspace.read(); }
    // The SSH side's vault, trusting the service, with an account registered there (unlocked).
    void register_account(kelmo::test::VaultService& service) {
        with_ssh([&](SshWorkspace& s) {
            s.vault = std::make_shared<vault::Vault>(*vault::Vault::open(s.data_directory, {service.ca_pem()}));
            ASSERT_TRUE(
                vault::register_blocking(*s.vault, service.url(), "Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
        });
    }
    void with_ssh(const std::function<void(SshWorkspace&)>& f) {
        act([&](Workspace& x, auto&) { x.ssh_workspace.update([&](SshWorkspace& s, auto&) { f(s); }); });
    }
};

TEST_F(ProfileRowsTest, KubernetesRows) {
    auto w = open({1440, 900});
    ASSERT_TRUE(pump_until([&] { return !read().loading && read().snapshot.rows(kube::ResourceKind::Pods).size() == 1; }));

    // Refresh lists the cluster again.
    const auto listed = requests("GET", "/api/v1/pods");
    choose(w, "profile-refresh");
    ASSERT_TRUE(pump_until([&] { return requests("GET", "/api/v1/pods") > listed && !read().loading; }));

    // Terminal opens a shell tab in the dock, then hides and shows the dock.
    act([](Workspace& x, auto&) { x.settings.shell = "/bin/sh"; });
    choose(w, "profile-dock");
    ASSERT_TRUE(read().dock.tabs);
    ASSERT_EQ(read().dock.tabs->tabs.size(), 1u);
    EXPECT_EQ(read().dock.tabs->tabs.front().key, "kelmo:shell");
    EXPECT_FALSE(read().dock.tabs->collapsed);
    choose(w, "profile-dock");
    EXPECT_TRUE(read().dock.tabs->collapsed);
    EXPECT_EQ(read().dock.tabs->tabs.size(), 1u) << "a second click hides the dock, it opens no tab";
    choose(w, "profile-dock");
    EXPECT_FALSE(read().dock.tabs->collapsed);

    // Settings opens the settings window, Agents its page.
    choose(w, "profile-settings");
    EXPECT_TRUE(read().settings_state.settings_open);
    w.draw();
    EXPECT_TRUE(w.find("settings-search"));
    act([&](Workspace& x, auto& cx) { x.close_settings(w.window(), cx); });
    choose(w, "profile-agents");
    EXPECT_TRUE(read().agents.page_open);
}

TEST_F(ProfileRowsTest, AccountRowsAndSync) {
    kelmo::test::VaultService service;
    auto w = open({1440, 900});
    register_account(service);
    ASSERT_TRUE(std::holds_alternative<vault::StatusUnlocked>(ssh().vault_status));

    // In SSH mode the refresh row is "Sync": one pass with the vault service, told in a toast.
    act([](Workspace& x, auto& cx) { x.set_ssh_mode(cx, true); });
    // The first look at the unlocked vault syncs on its own, quietly; the row's pass comes after it.
    w.draw();
    ASSERT_TRUE(pump_until([&] {
        const auto* a = find_account_state(ssh());
        return a && a->synced_once && !a->syncing;
    }));
    w.click("profile-btn");
    EXPECT_EQ(w.text("profile-refresh"), "SyncCtrl+R");
    w.click("profile-refresh");
    ASSERT_TRUE(pump_until([&] {
        return !read().toasts.toasts().empty() && read().toasts.toasts().back().title == "Synced";
    })) << (read().toasts.toasts().empty() ? "" : read().toasts.toasts().back().title);
    bool pulled = false;
    for (const auto& r : service.requests()) pulled = pulled || r.path == "/api/v1/sync/pull";
    EXPECT_TRUE(pulled);

    // Sign out asks first, in SSH mode; Lock locks without changing the mode.
    act([](Workspace& x, auto& cx) { x.set_ssh_mode(cx, false); });
    choose(w, "profile-signout");
    EXPECT_TRUE(read().ssh_mode);
    ASSERT_TRUE(ssh().sheet);
    EXPECT_EQ(ssh().sheet->kind, SshSheet::SignOut);
    with_ssh([](SshWorkspace& s) { s.sheet.reset(); });
    act([](Workspace& x, auto& cx) { x.set_ssh_mode(cx, false); });
    choose(w, "profile-lock");
    EXPECT_FALSE(read().ssh_mode);
    EXPECT_TRUE(std::holds_alternative<vault::StatusLocked>(ssh().vault_status));
    // Locked: the row reads "Unlock" and only enters SSH mode.
    choose(w, "profile-signin");
    EXPECT_TRUE(read().ssh_mode);
    EXPECT_TRUE(std::holds_alternative<vault::StatusLocked>(ssh().vault_status));
}

TEST_F(ProfileRowsTest, ComingBackToTheWindowSyncsTheVault) {
    kelmo::test::VaultService service;
    auto w = open({1440, 900});
    register_account(service);
    const auto pulls = [&] {
        std::size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == "/api/v1/sync/pull";
        return n;
    };
    const auto before = pulls();
    w.window().set_active(false);
    w.window().set_active(true);
    ASSERT_TRUE(pump_until([&] { return pulls() > before; }));
}

}  // namespace
}  // namespace kelmo::app::test
