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

// Six failed transfers: the four newest are drawn, oldest on top, none with "Show"; "x" dismisses one and
// the next older card comes back.
TEST_F(WorkspaceTest, TransferCardsShowTheFourNewest) {
    auto w = open({1200, 800});
    act([&](Workspace& x, auto& cx) {
        x.set_ssh_mode(cx, true);
        x.ssh_workspace.update([&](SshWorkspace& s, Context<SshWorkspace>& sc) {
            for (int i = 0; i < 6; ++i)
                sftp_transfer_list(s, sc).start("f" + std::to_string(i), false, "", {"/tmp/kelmo-none"},
                                                [](ssh::ProgressSender) -> core::Task<Status> {
                                                    co_return Error("refused");
                                                });
        });
    });
    const auto all_failed = [&] {
        const auto& list = read().ssh_workspace.read().sftp_transfers;
        if (!list || list->records().size() != 6) return false;
        for (const auto& r : list->records())
            if (!r.finished) return false;
        return true;
    };
    ASSERT_TRUE(t->run_until(all_failed, 30s));
    t->advance(400ms);
    w.draw();
    EXPECT_FALSE(w.find("sftp-tr-1"));
    EXPECT_FALSE(w.find("sftp-tr-2"));
    for (int id = 3; id <= 6; ++id) {
        ASSERT_TRUE(w.find("sftp-tr-" + std::to_string(id))) << id;
        EXPECT_FALSE(w.find("sftp-tr-show-" + std::to_string(id))) << "a failed download has no Show";
    }
    EXPECT_LT(w.bounds("sftp-tr-3")->origin.y, w.bounds("sftp-tr-6")->origin.y) << "the newest is lowest";
    EXPECT_TRUE(w.has_text("refused"));
    w.click("sftp-tr-x-6");
    t->advance(400ms);
    w.draw();
    EXPECT_FALSE(w.find("sftp-tr-6"));
    EXPECT_TRUE(w.find("sftp-tr-2"));
}

}  // namespace
}  // namespace kelmo::app::test
