// The workspace's vault-task list holds the tasks in flight, not every task
// ever started: both ways of starting one drop the finished handles first. A
// labelled task reports every way it can end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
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
    // The first look at the unlocked vault loads the organisations: that task ends first.
    redraw();
    ASSERT_TRUE(t->run_until(
        [&] { return std::ranges::all_of(read().vault_tasks, [](const auto& task) { return task.is_finished(); }); },
        std::chrono::seconds(10)));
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

// The two-factor steps run as labelled tasks: one whose operation ends without a result still says so.
TEST_F(SshWorkspaceTest, LabelledVaultTasksReportEveryEnd) {
    open({1440, 900});
    std::vector<std::string> toasts;
    auto sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                      [&](const void* e) { toasts.push_back(static_cast<const SshNotice*>(e)->text); });
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        return 0;
    });
    using Work = std::function<Status(vault::Vault&)>;
    const struct {
        const char* label;
        Work work;
        std::optional<std::string> toast;  // none: the success step ran
    } cases[] = {
        {"Turning on two-factor", [](vault::Vault&) -> Status { throw std::runtime_error("lost"); },
         "Turning on two-factor failed: the task was cancelled"},
        {"Starting two-factor setup", [](vault::Vault&) -> Status { return Error("refused").with_cause("by the server"); },
         "Starting two-factor setup failed: refused: by the server"},
        {"Turning on two-factor", [](vault::Vault&) -> Status { return {}; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        toasts.clear();
        bool succeeded = false;
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            spawn_labelled_vault_task(
                s, c.label, c.work, [&succeeded](SshWorkspace&, Status, Context<SshWorkspace>&) { succeeded = true; }, cx);
            return 0;
        });
        ASSERT_TRUE(t->run_until([&] { return succeeded || !toasts.empty(); }, std::chrono::seconds(10)));
        if (c.toast) EXPECT_EQ(toasts, std::vector<std::string>{*c.toast});
        else EXPECT_TRUE(succeeded && toasts.empty());
    }
    toasts.clear();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        s.vault.reset();
        spawn_labelled_vault_task(
            s, "Turning on two-factor", [](vault::Vault&) -> Status { return {}; },
            [](SshWorkspace&, Status, Context<SshWorkspace>&) {}, cx);
        return 0;
    });
    EXPECT_EQ(toasts, std::vector<std::string>{"Turning on two-factor failed: the vault isn't open"}) << "at once";
}

// An unlabelled task always reaches its completion, so the busy flag its caller set is cleared: with the
// result, with "the task was cancelled" when the work ends without one, and at once without a vault.
TEST_F(SshWorkspaceTest, VaultTasksAlwaysReachTheirCompletion) {
    open({1440, 900});
    using Work = std::function<Status(vault::Vault&)>;
    const struct {
        const char* name;
        Work work;
        bool vault;
        std::string error;  // empty: success
    } cases[] = {
        {"success", [](vault::Vault&) -> Status { return {}; }, true, ""},
        {"failure", [](vault::Vault&) -> Status { return Error("refused").with_cause("by the server"); }, true,
         "refused: by the server"},
        {"no result", [](vault::Vault&) -> Status { throw std::runtime_error("lost"); }, true, "the task was cancelled"},
        {"no vault", [](vault::Vault&) -> Status { return {}; }, false, "the vault isn't open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Status> got;
        bool at_once = false;
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            if (!c.vault) s.vault.reset();
            spawn_vault_task(s, c.work, [&got](SshWorkspace&, Status done, Context<SshWorkspace>&) { got = done; }, cx);
            at_once = got.has_value();
            return 0;
        });
        ASSERT_TRUE(t->run_until([&] { return got.has_value(); }, std::chrono::seconds(10)));
        EXPECT_EQ(at_once, !c.vault);
        if (c.error.empty()) EXPECT_TRUE(*got);
        else EXPECT_EQ(got->error().chain(), c.error);
    }
}

// Runtime work hands back its result, or "the task was cancelled" when an error escaped it.
TEST(RuntimeOutcome, TheWorkEndsWithAnOutcome) {
    const auto done = [](core::Task<Result<int>> work) {
        return core::block_on([](core::Task<Result<int>> w) -> core::Task<Result<int>> {
            auto outcome = runtime_outcome(std::move(w));
            co_return co_await std::move(outcome);
        }(std::move(work)));
    };
    const auto value = []() -> core::Task<Result<int>> { co_return 7; };
    const auto refused = []() -> core::Task<Result<int>> { co_return Error("refused"); };
    const auto thrown = []() -> core::Task<Result<int>> {
        throw std::runtime_error("lost");
        co_return 0;
    };
    EXPECT_EQ(*done(value()), 7);
    EXPECT_EQ(done(refused()).error().chain(), "refused");
    EXPECT_EQ(done(thrown()).error().chain(), "the task was cancelled");

    // The awaiting task dropped part-way: the work still runs to its end.
    auto [release_tx, release_rx] = core::oneshot<bool>();
    std::atomic<bool> finished{false};
    auto held = [](core::OneshotReceiver<bool> release, std::atomic<bool>* end) -> core::Task<Result<int>> {
        (void)co_await release;
        end->store(true);
        co_return 1;
    };
    {
        auto waiting = core::spawn(core::background_executor(),
                                   [](core::Task<Result<int>> w) -> core::Task<Result<int>> {
                                       auto outcome = runtime_outcome(std::move(w));
                                       co_return co_await std::move(outcome);
                                   }(held(std::move(release_rx), &finished)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        waiting.abort();
    }
    release_tx.send(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(finished) << "the runtime work outlives its waiter";
}

}  // namespace
}  // namespace kelmo::app::test
