// The SSH side's standing tasks belong to the window that owns the start-up, never to a popout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ssh/ssh_workspace.h"
#include "app/workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace std::chrono_literals;

// A popout on the shared vault stays idle for five minutes with a one-minute auto-lock: the vault stays open.
// The start-up window's own idle tick is what locks it.
TEST_F(WorkspaceTest, APopoutNeverLocksTheSharedVaultWhenIdle) {
    contexts = {kube::demo_context(true)};  // nothing loading: no frames drawn while the clock runs
    open();
    const gui::Entity<SshWorkspace> main_ssh = read().ssh_workspace;
    main_ssh.update([](SshWorkspace& s, gui::Context<SshWorkspace>&) {
        EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        s.prefs.auto_lock_mins = 0;
    });
    PopoutTarget target;
    target.view = kube::ResourceKind::Pods;
    target.context = "kelmo-demo (sandbox)";
    target.name = "web-1";
    gui::Entity<Workspace> popout;
    auto second = t->open_window({680, 920}, [&](gui::Window& window, gui::App& app) {
        popout = app.new_entity<Workspace>([&](gui::Context<Workspace>& cx) {
            return Workspace::create(window, cx, WorkspaceInit{target, std::nullopt, false, deps()});
        });
        return gui::AnyView(popout);
    });
    popout.update([&](Workspace& x, gui::Context<Workspace>& cx) { x.start(second.window(), cx); });
    t->run_until_parked();
    const gui::Entity<SshWorkspace> popout_ssh = popout.read().ssh_workspace;
    ASSERT_EQ(popout_ssh.read().vault, main_ssh.read().vault) << "one vault handle for both windows";
    ASSERT_TRUE(std::holds_alternative<vault::StatusUnlocked>(popout_ssh.read().vault_status));
    popout_ssh.update([](SshWorkspace& s, gui::Context<SshWorkspace>&) { s.prefs.auto_lock_mins = 1; });
    std::vector<std::string> notices;
    const auto record = [&](const void* e) { notices.push_back(static_cast<const SshNotice*>(e)->text); };
    auto main_sub = t->app().subscribe_raw(main_ssh.id(), typeid(SshNotice), record);
    auto popout_sub = t->app().subscribe_raw(popout_ssh.id(), typeid(SshNotice), record);
    const auto unlocked = [&] { return std::holds_alternative<vault::StatusUnlocked>(main_ssh.read().vault->status()); };

    t->advance(5min);
    EXPECT_TRUE(unlocked()) << "the popout's idle time locks nothing";
    EXPECT_TRUE(notices.empty());

    main_ssh.update([](SshWorkspace& s, gui::Context<SshWorkspace>&) { s.prefs.auto_lock_mins = 1; });
    t->advance(11s);
    EXPECT_FALSE(unlocked()) << "the start-up window locks at its next tick";
    EXPECT_EQ(notices, std::vector<std::string>{"Locked after inactivity"});
}

}  // namespace
}  // namespace kelmo::app::test
