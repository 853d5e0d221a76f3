// Every window of the program, popouts too, and the agent handling of each
// work on the one vault handle of the data folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "app/workspace/workspace_fixture.h"
#include "vault/vault.h"

namespace kelmo::app::test {
namespace {

class SharedVault : public WorkspaceTest {
protected:
    // A popout window next to the main one, in the same program.
    gui::Entity<Workspace> open_popout() {
        PopoutTarget target;
        target.view = kube::ResourceKind::Pods;
        target.context = "prod";
        target.name = "web-1";
        WorkspaceInit init{target, std::nullopt, false, deps()};
        gui::Entity<Workspace> popout;
        popout_window.emplace(t->open_window({680, 920}, [&](gui::Window& window, gui::App& app) {
            popout = app.new_entity<Workspace>(
                [&](gui::Context<Workspace>& cx) { return Workspace::create(window, cx, std::move(init)); });
            return gui::AnyView(popout);
        }));
        t->run_until_parked();
        return popout;
    }
    static std::optional<std::string> unlocked_email(const gui::Entity<Workspace>& w) {
        const auto& status = w.read().ssh_workspace.read().vault_status;
        if (const auto* u = std::get_if<vault::StatusUnlocked>(&status)) return u->email;
        return std::nullopt;
    }
    static void reload(const gui::Entity<Workspace>& w) {
        w.read().ssh_workspace.update([](SshWorkspace& s, gui::Context<SshWorkspace>&) { s.reload_from_vault(); });
    }

    std::optional<gui::TestWindow> popout_window;
};

TEST_F(SharedVault, TheMainWindowAPopoutAndTheirAgentsShareOneHandle) {
    [[maybe_unused]] auto main_window = open();
    const gui::Entity<Workspace> popout = open_popout();
    const auto handle = read().ssh_workspace.read().vault;
    ASSERT_TRUE(handle);
    EXPECT_EQ(popout.read().ssh_workspace.read().vault, handle);
    EXPECT_EQ(read().agents.backend->vault, handle);
    EXPECT_EQ(popout.read().agents.backend->vault, handle);

    // An account made in the popout is the main window's, unlocked as it is.
    auto made = popout.read().ssh_workspace.read().vault->create_local_account_blocking("Ada", "ada@example.com",
                                                                                        "correct horse battery");
    ASSERT_TRUE(made) << made.error().chain();
    reload(ws);
    EXPECT_EQ(unlocked_email(ws), "ada@example.com");

    // An item the main window saves is in the popout's list, and in the file.
    const auto personal = handle->vaults().at(0).id;
    vault::Host h;
    h.label = "saved in the main window";
    ASSERT_TRUE(read().ssh_workspace.read().vault->save_item_blocking(std::nullopt, personal, h));
    reload(popout);
    ASSERT_EQ(popout.read().ssh_workspace.read().items.size(), 1u);
    auto file = vault::read_store_file(dir);
    ASSERT_TRUE(file && *file);
    EXPECT_EQ((*file)->header.email, "ada@example.com");
    popout_window.reset();
}

}  // namespace
}  // namespace kelmo::app::test
