// The workspace's vault-task list holds the tasks in flight, not every task
// ever started: both ways of starting one drop the finished handles first.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "app/ssh/vault_task.h"
#include "ssh_fixture.h"

namespace kelmo::app::test {
namespace {

using namespace gui;
using Start = std::function<void(SshWorkspace&, Context<SshWorkspace>&, std::function<void()> work, int& done)>;

TEST_F(SshWorkspaceTest, VaultTaskListKeepsOnlyTasksInFlight) {
    open({1440, 900});
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        s.reload_from_vault();
        return 0;
    });
    const struct {
        const char* name;
        Start start;
    } ways[] = {
        {"spawn_vault_task",
         [](SshWorkspace& s, Context<SshWorkspace>& cx, std::function<void()> work, int& done) {
             spawn_vault_task(
                 s, [work](vault::Vault&) { work(); return 1; },
                 [&done](SshWorkspace&, int n, Context<SshWorkspace>&) { done += n; }, cx);
         }},
        {"run_vault_task",
         [](SshWorkspace& s, Context<SshWorkspace>& cx, std::function<void()> work, int& done) {
             s.run_vault_task("Saving the snippet", std::nullopt,
                              [work, &done](vault::Vault&) -> Status { work(); ++done; return {}; }, cx);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        int done = 0;
        auto start = [&](std::function<void()> work) {
            act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
                way.start(s, cx, std::move(work), done);
                return 0;
            });
        };
        auto all_finished = [&] {
            for (const auto& task : read().vault_tasks)
                if (!task.is_finished()) return false;
            return true;
        };
        for (int i = 1; i <= 6; ++i) {
            start([] {});
            EXPECT_LE(read().vault_tasks.size(), 1u) << "after task " << i;
            ASSERT_TRUE(t->run_until(all_finished, std::chrono::seconds(10)));
        }
        EXPECT_EQ(done, 6);
        // A task still running keeps its handle while a new one starts.
        auto release = std::make_shared<std::atomic<bool>>(false);
        start([release] {
            while (!release->load()) std::this_thread::yield();
        });
        start([] {});
        EXPECT_EQ(read().vault_tasks.size(), 2u) << "the running task is kept";
        release->store(true);
        ASSERT_TRUE(t->run_until(all_finished, std::chrono::seconds(10)));
        EXPECT_EQ(done, 8);
    }
}

}  // namespace
}  // namespace kelmo::app::test
