// The SSH workspace's operations: their foreground tasks are detached, only a
// count of the outcomes still awaited remains; completions run in the order
// the outcomes arrive and never for a workspace that is gone. A labelled task
// reports every way it can end.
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
using namespace std::chrono_literals;
// Every ending reaches a completion as an error, so an outcome type must be able to carry one.
static_assert(TaskOutcome<Status> && TaskOutcome<Result<vault::Uuid>>);
static_assert(!TaskOutcome<int> && !TaskOutcome<bool>);

using Start = std::function<void(SshWorkspace&, Context<SshWorkspace>&, std::function<void()> work, int& done)>;

// A latch a blocking-pool thread waits on; gives up after a minute.
struct Latch {
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
    void release() const { open->store(true); }
    void wait() const {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!open->load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    }
};

TEST_F(SshWorkspaceTest, OperationsLeaveOnlyACountOfOutcomesAwaited) {
    open({1440, 900});
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        s.reload_from_vault();
        return 0;
    });
    // The first look at the unlocked vault loads the organisations: that task ends first.
    redraw();
    const auto idle = [&] { return read().outcomes_awaited == 0; };
    ASSERT_TRUE(t->run_until(idle, 10s));
    const struct {
        const char* name;
        Start start;
    } ways[] = {
        {"spawn_vault_task",
         [](SshWorkspace& s, Context<SshWorkspace>& cx, std::function<void()> work, int& done) {
             spawn_vault_task(
                 s, [work](vault::Vault&) -> Result<int> { work(); return 1; },
                 [&done](SshWorkspace&, Result<int> n, Context<SshWorkspace>&) { done += *n; }, cx);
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
        for (int i = 1; i <= 6; ++i) {
            start([] {});
            ASSERT_TRUE(t->run_until(idle, 10s));
        }
        EXPECT_EQ(done, 6);
        Latch latch;
        start([latch] { latch.wait(); });
        start([] {});
        EXPECT_GE(read().outcomes_awaited, 1u) << "the held one is still awaited";
        latch.release();
        ASSERT_TRUE(t->run_until(idle, 10s));
        EXPECT_EQ(done, 8);
    }
}

// The pattern's own edge cases on the real vault: a later operation that ends first completes first, and a
// workspace released while a host is saved leaves the host stored with no completion and no message.
TEST_F(SshWorkspaceTest, CompletionsFollowTheOutcomesAndSkipAGoneWorkspace) {
    open({1440, 900});
    std::vector<std::string> toasts;
    auto sub = collect_notices(toasts);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
        s.reload_from_vault();
        return 0;
    });
    redraw();
    ASSERT_TRUE(t->run_until([&] { return read().outcomes_awaited == 0; }, 10s));
    const std::shared_ptr<vault::Vault> vault = read().vault;
    const vault::Uuid vault_id = *read().target_vault();
    const auto host = [](const char* label) {
        vault::Host h;
        h.label = label;
        h.address = "10.0.0.9";
        return h;
    };
    const auto stored = [&](const std::string& label) {
        for (const auto& [id, item] : vault->items())
            if (const auto* h = std::get_if<vault::Host>(&item.item); h && h->label == label) return true;
        return false;
    };

    // The first save waits until the second has been delivered.
    std::vector<std::string> order;
    Latch first_may_end;
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        for (const char* label : {"first", "second"}) {
            const bool held = std::string(label) == "first";
            spawn_vault_task(
                s,
                [=](vault::Vault& v) {
                    if (held) first_may_end.wait();
                    return v.save_item_blocking(std::nullopt, vault_id, host(label));
                },
                [&order, label](SshWorkspace&, Result<vault::Uuid> saved, Context<SshWorkspace>&) {
                    EXPECT_TRUE(saved) << label;
                    order.emplace_back(label);
                },
                cx);
        }
        return 0;
    });
    ASSERT_TRUE(t->run_until([&] { return !order.empty(); }, 30s));
    EXPECT_EQ(order, std::vector<std::string>{"second"});
    first_may_end.release();
    ASSERT_TRUE(t->run_until([&] { return order.size() == 2; }, 30s));
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));

    // Released mid-save.
    bool completed = false;
    bool released = false;
    Latch save_may_end;
    auto gone = t->app().observe_release(ws.id(), [&] { released = true; });
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        spawn_vault_task(
            s,
            [=](vault::Vault& v) {
                save_may_end.wait();
                return v.save_item_blocking(std::nullopt, vault_id, host("kept"));
            },
            [&completed](SshWorkspace&, Result<vault::Uuid>, Context<SshWorkspace>&) { completed = true; }, cx);
        return 0;
    });
    toasts.clear();
    ASSERT_TRUE(t->app().close_window(w->id()));
    w.reset();
    ws = {};
    t->run_until_parked();
    ASSERT_TRUE(released) << "nothing else holds the workspace";
    save_may_end.release();
    ASSERT_TRUE(t->run_until([&] { return stored("kept"); }, 30s)) << "the work runs to its end";
    t->run_until([] { return false; }, 200ms);  // the outcome reaches the foreground and is dropped there
    EXPECT_FALSE(completed);
    EXPECT_TRUE(toasts.empty());
}

// The two-factor steps run as labelled tasks: one whose operation ends without a result still says so.
TEST_F(SshWorkspaceTest, LabelledVaultTasksReportEveryEnd) {
    open({1440, 900});
    std::vector<std::string> toasts;
    auto sub = collect_notices(toasts);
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
