// The SFTP transfer cards in the whole window: bottom right, 18 px above the
// window's lower edge, and lifted above the toast stack while toasts show.
#include <gtest/gtest.h>

#include <chrono>

#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/sftp/sftp_transfers.h"
#include "app/ssh/ssh_workspace.h"
#include "app/workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using namespace std::chrono_literals;

TEST_F(WorkspaceTest, TransferCardsStandAboveTheToasts) {
    auto w = open({1200, 800});
    act([&](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, true);
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>& sc) {
            // A transfer that fails at once: its card stays until dismissed.
            sftp_transfer_list(s, sc).start("backup.tar", false, "/srv", {},
                                            [](ssh::ProgressSender) -> core::Task<Status> {
                                                co_return Error("the link went away");
                                            });
        });
    });
    const auto finished = [&] {
        const auto& list = read().ssh_workspace.read().sftp_transfers;
        return list && !list->records().empty() && list->records().back().finished;
    };
    ASSERT_TRUE(t->run_until(finished, 30s));
    w.draw();
    const auto cards = [&] {
        auto b = w.bounds("sftp-transfers");
        EXPECT_TRUE(b);
        return b ? b->origin.y + b->size.height : 0.0f;
    };
    EXPECT_NEAR(cards(), 800 - 18, 0.5f) << "no toast: 18 px above the lower edge";

    act([&](Workspace& x, auto& cx) { x.show_toast(cx, "Copied ssh command"); });
    t->advance(400ms);  // the stack's height settles
    w.draw();
    const auto toasts = w.bounds("kelmo-toasts");
    ASSERT_TRUE(toasts);
    ASSERT_GT(toasts->size.height, 1.0f);
    EXPECT_NEAR(cards(), toasts->origin.y - 8, 0.5f) << "8 px above the stack's top";
    EXPECT_NEAR(toasts->origin.y + toasts->size.height, 800 - 18, 0.5f);
}

}  // namespace
}  // namespace kelmo::app::test
