// Reloading from the vault: the items in their order, and what a lock takes away.
#include <gtest/gtest.h>

#include "app/ssh/account/account_state.h"
#include "app/ssh/hosts/items_generation.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "core/oneshot.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using vault::Uuid;

// Leaves every test in the suite with an open window and a local account already created, so a
// test can call save() at once.
class VaultReloadTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open({1000, 700});
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            // The unlock test passes this same password to unlock_blocking, so the two literals
            // have to change together.
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            return 0;
        });
    }
};

TEST_F(VaultReloadTest, ItemsSortedByFoldedNameAcrossKinds) {
    // The four saves run in the order web2, B-snippet, Web, alpha, so a list kept in insertion
    // order fails. A plain byte comparison fails too: it would put the capitals of "B-snippet" and
    // "Web" ahead of "alpha".
    vault::Host h;
    h.label = "web2";
    save(h);
    save(vault::Snippet{"B-snippet", "true", {}});
    h.label = "Web";
    save(h);
    save(vault::HostGroup{"alpha", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    std::vector<std::string> names;
    for (const auto& [id, item] : read().items) {
        std::visit(
            [&](const auto& v) {
                // Takes whichever of label or name the item kind has. A kind with neither adds
                // nothing, and the comparison below then comes up short.
                if constexpr (requires { v.label; }) names.push_back(v.label);
                else if constexpr (requires { v.name; }) names.push_back(v.name);
            },
            item.item);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "B-snippet", "Web", "web2"}));
    // Without a vault handle a reload leaves everything as it was.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        // Read before the handle is dropped, so that the reload is the only thing between the two
        // readings.
        const auto generation = items_generation(s);
        s.vault.reset();
        s.reload_from_vault();
        EXPECT_EQ(s.items.size(), 4u);
        EXPECT_EQ(items_generation(s), generation);
        return 0;
    });
}

TEST_F(VaultReloadTest, LockingTakesAwayWhatNeedsTheKeys) {
    vault::Host h;
    h.label = "web";
    h.address = "web.invalid";
    const Uuid host = save(h);
    // The sender goes into the queued prompt and the receiver stays here, which lets the test see
    // how the prompt was answered once the queue has been emptied.
    auto [tx, rx] = core::oneshot<bool>();
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>& cx) {
        s.select_host(host, cx);
        s.open_host_menu(host, Point{10, 10}, cx);
        s.open_sheet(OpenSheet{SshSheet::Snippet}, window, cx);
        s.dropdown = SshDropdown{SshDropdownKind::TerminalSnippets};
        account_state(s).org.members.resize(2);
        PromptQueueEntry e;
        e.question.reply = std::make_shared<core::OneshotSender<bool>>(std::move(tx));
        s.prompt_queue.push_back(std::move(e));
        return 0;
    });
    // Without this the later check that the draft is gone would also pass if selecting the host
    // had never made one.
    ASSERT_TRUE(read().host_draft.has_value());

    // A reload that finds the vault still open changes none of it.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.reload_from_vault();
        return 0;
    });
    EXPECT_TRUE(read().sheet.has_value());
    EXPECT_EQ(read().prompt_queue.size(), 1u);

    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.vault->lock();
        s.reload_from_vault();
        return 0;
    });
    EXPECT_FALSE(read().host_draft.has_value());
    EXPECT_FALSE(read().selected_host.has_value());
    EXPECT_FALSE(read().sheet.has_value());
    // Checked next to sheet, so a sheet that was merely moved into its closing state still fails.
    EXPECT_FALSE(read().closing_sheet.has_value());
    EXPECT_FALSE(read().dropdown.has_value());
    EXPECT_FALSE(read().host_menu.has_value());
    EXPECT_TRUE(read().account->org.members.empty());
    EXPECT_TRUE(read().prompt_queue.empty());
    // Expects an actual false, not an empty optional: whoever waits on the prompt gets a refusal.
    EXPECT_EQ(rx.wait(), std::optional<bool>(false));
}

TEST_F(VaultReloadTest, UnlockingStartsAutoStartTunnelsOnce) {
    vault::Host h;
    h.label = "db";
    h.address = "db.invalid";
    const Uuid host = save(h);
    // The final true is auto_start. The second save changes only that flag and the label, so the
    // flag accounts for the different outcome.
    vault::PortForward f{"pg", vault::ForwardKind::Local, host, "127.0.0.1", 0, "127.0.0.1", 5432, true};
    const Uuid auto_tunnel = save(f);
    f.label = "manual";
    f.auto_start = false;
    const Uuid manual = save(f);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.vault->lock();
        s.reload_from_vault();
        return 0;
    });
    redraw();
    // The baseline: no run exists while locked, so the one found below began after the unlock.
    EXPECT_EQ(find_tunnel_run(read(), auto_tunnel), nullptr);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        EXPECT_TRUE(s.vault->unlock_blocking("correct-horse-battery"));
        s.reload_from_vault();
        return 0;
    });
    redraw();
    // Asks only that a run exists, not that it connected; names under .invalid never resolve.
    EXPECT_NE(find_tunnel_run(read(), auto_tunnel), nullptr);
    EXPECT_EQ(find_tunnel_run(read(), manual), nullptr);
}

}  // namespace
}  // namespace kelmo::app::test
