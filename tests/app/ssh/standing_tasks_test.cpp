// The SSH workspace's standing tasks on the harness's virtual clock.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "app/ssh/account/account_forms.h"
#include "app/ssh/hosts/items_generation.h"
#include "app/ssh/ssh_fixture.h"
#include "app/ssh/tasks/standing_tasks.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "app/ssh/vault_task.h"

namespace kelmo::app::test {
namespace {

using namespace std::chrono_literals;
using gui::Context;
using gui::Window;

TEST(IdleLock, WhenItIsDue) {
    struct Case {
        std::uint32_t mins;
        bool unlocked, demo;
        std::chrono::nanoseconds idle;
        bool due;
    };
    const Case cases[] = {
        {5, true, false, 300s, true},
        {5, true, false, 299s + 999ms, false},  // whole seconds count
        {5, true, false, 301s, true},
        {1, true, false, 60s, true},
        {0, true, false, 100h, false},  // never
        {5, false, false, 100h, false},  // already locked
        {5, true, true, 100h, false},    // demo mode
    };
    for (const auto& c : cases)
        EXPECT_EQ(idle_lock_due(c.mins, c.unlocked, c.demo, c.idle), c.due)
            << c.mins << " min, idle " << c.idle.count() << " ns";
}

class StandingTasksTest : public SshWorkspaceTest {
protected:
    void SetUp() override {
        SshWorkspaceTest::SetUp();
        open();
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
            EXPECT_TRUE(s.vault->create_local_account_blocking("Ada", "ada@example.org", "correct-horse-battery"));
            s.reload_from_vault();
            s.prefs.auto_lock_mins = 5;
            return 0;
        });
        sub = t->app().subscribe_raw(ws.id(), typeid(SshNotice),
                                     [&](const void* e) { notices.push_back(static_cast<const SshNotice*>(e)->text); });
    }
    bool unlocked() { return std::holds_alternative<vault::StatusUnlocked>(read().vault_status); }
    // Steps the clock a tick at a time and returns the seconds at the lock.
    std::optional<std::int64_t> lock_time(std::chrono::seconds limit) {
        const auto start = t->app().now();
        while (t->app().now() - start < limit) {
            t->advance(1000ms);
            if (!unlocked()) return std::chrono::duration_cast<std::chrono::seconds>(t->app().now() - start).count();
        }
        return std::nullopt;
    }
    // A second start-up window on the same vault whose SSH page draws nothing (as one showing Kubernetes).
    gui::TestWindow open_hidden_window(gui::Entity<SshWorkspace>& other) {
        auto blank = std::make_shared<SshPiece>(
            [](SshWorkspace&, Window&, Context<SshWorkspace>&) { return gui::AnyElement(gui::div()); });
        gui::TestWindow second = t->open_window({800, 600}, [&](Window& window, gui::App& app) {
            other = app.new_entity<SshWorkspace>(
                [&](Context<SshWorkspace>& cx) { return SshWorkspace::create(window, cx); });
            other.update([](SshWorkspace& s, Context<SshWorkspace>& cx) { s.apply_startup_view(cx); });
            return gui::AnyView(app.new_entity<SshHarness>(SshHarness{other, blank}));
        });
        t->run_until_parked();
        second.draw();
        return second;
    }
    std::vector<std::string> notices;
    gui::Subscription sub;
};

TEST_F(StandingTasksTest, InactivityLocksOnceAtTheFirstTickAfterTheMark) {
    const auto locked_at = lock_time(400s);
    ASSERT_TRUE(locked_at) << "never locked";
    EXPECT_GE(*locked_at, 300);
    EXPECT_LE(*locked_at, 311);
    EXPECT_TRUE(std::holds_alternative<vault::StatusLocked>(read().vault->status()));
    EXPECT_TRUE(read().items.empty()) << "the reload shows the locked vault";
    t->advance(120s);
    EXPECT_EQ(notices, (std::vector<std::string>{"Locked after inactivity"}));
}

TEST_F(StandingTasksTest, APressRenewsTheIdleTime) {
    t->advance(200s);
    w->mouse_down({500, 350});
    w->mouse_up({500, 350});
    const auto pressed = t->app().now();
    t->advance(200s);
    EXPECT_TRUE(unlocked()) << "200 s after the press";
    act([&](SshWorkspace& s, Window& window, Context<SshWorkspace>&) {
        s.focus_handle.focus(window);
        return 0;
    });
    t->advance(1s);
    w->press("escape");
    const auto typed = t->app().now();
    EXPECT_GE(read().last_activity, typed) << "a key counts too";
    EXPECT_GT(typed, pressed);
    t->advance(290s);
    EXPECT_TRUE(unlocked());
    ASSERT_TRUE(lock_time(30s));
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(StandingTasksTest, UnlockingStartsTheIdleTimeAfresh) {
    ASSERT_TRUE(lock_time(400s));
    // Long after the lock, the vault is unlocked without a key or press on the workspace.
    t->advance(20min);
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        EXPECT_TRUE(s.vault->unlock_blocking("correct-horse-battery"));
        s.reload_from_vault();
        return 0;
    });
    ASSERT_TRUE(unlocked());
    t->advance(30s);
    EXPECT_TRUE(unlocked()) << "the idle time before the unlock does not count";
    const auto relocked = lock_time(400s);
    ASSERT_TRUE(relocked);
    EXPECT_GE(*relocked, 300 - 30);
    EXPECT_EQ(notices.size(), 2u);
}

TEST_F(StandingTasksTest, NeverWithTheSettingAtZero) {
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.prefs.auto_lock_mins = 0;
        return 0;
    });
    t->advance(3h);
    EXPECT_TRUE(unlocked());
    EXPECT_TRUE(notices.empty());
}

TEST_F(StandingTasksTest, AVaultChangeElsewhereReloadsTheWorkspace) {
    EXPECT_TRUE(read().items.empty());
    vault::Host host;
    host.label = "db";
    host.address = "10.0.0.5";
    // Three changes before the watcher runs all show after it ran.
    t->run_until_parked();
    const std::uint64_t before = items_generation(read());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(read().vault->save_item_blocking(std::nullopt, read().vault->vaults()[0].id, host));
    t->run_until_parked();
    EXPECT_EQ(read().items.size(), 3u);
    EXPECT_EQ(items_generation(read()), before + 1) << "one reload for the three";
}

// Another copy of Kelmo on the data folder (a vault handle of its own, as a second process has) saves a host:
// the workspace takes vault.json in within one look at the file, without writing anything itself.
TEST_F(StandingTasksTest, AVaultFileAnotherCopyWroteIsTakenInWithoutAWriteHere) {
    const auto file = read().vault->with_state([](const vault::VaultState& st) { return st.dir; }) / "vault.json";
    vault::Vault other = *vault::Vault::open(file.parent_path());
    ASSERT_TRUE(other.unlock_blocking("correct-horse-battery"));
    vault::Host host;
    host.label = "from the other copy";
    ASSERT_TRUE(other.save_item_blocking(std::nullopt, other.vaults()[0].id, host));
    const auto written = std::filesystem::last_write_time(file);
    t->advance(kVaultFilePoll);
    ASSERT_TRUE(t->run_until([&] { return read().items.size() == 1; }, std::chrono::seconds(20)));
    const auto* shown = std::get_if<vault::Host>(&read().items.begin()->second.item);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->label, "from the other copy");
    EXPECT_EQ(std::filesystem::last_write_time(file), written) << "nothing was written here";
    redraw();
    EXPECT_TRUE(w->has_text("from the other copy"));
}

// A second window on the same vault whose SSH page is never drawn (it shows Kubernetes): after its idle lock,
// an unlock made in the first window starts its idle time afresh through its watcher's reload.
TEST_F(StandingTasksTest, AnUnlockInAnotherWindowRenewsTheIdleTimeOfAHiddenOne) {
    gui::Entity<SshWorkspace> other;
    std::optional<gui::TestWindow> second = open_hidden_window(other);
    ASSERT_EQ(other.read().vault, read().vault) << "one vault handle for both windows";
    std::vector<std::string> other_notices;
    auto other_sub = t->app().subscribe_raw(other.id(), typeid(SshNotice), [&](const void* e) {
        other_notices.push_back(static_cast<const SshNotice*>(e)->text);
    });
    // Only the hidden window locks when idle; the first stays in use.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        s.prefs.auto_lock_mins = 0;
        return 0;
    });
    other.update([](SshWorkspace& s, Context<SshWorkspace>&) { s.prefs.auto_lock_mins = 5; });
    const auto other_locked = [&] { return std::holds_alternative<vault::StatusLocked>(other.read().vault_status); };
    for (int i = 0; i < 400 && !other_locked(); ++i) t->advance(1000ms);
    ASSERT_TRUE(other_locked());
    ASSERT_EQ(other_notices, std::vector<std::string>{"Locked after inactivity"});
    const std::size_t locks_before = notices.size() + other_notices.size();
    // The real unlock completion in the first window, within one idle tick of the lock.
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        EXPECT_TRUE(s.vault->unlock_blocking("correct-horse-battery"));
        on_unlock_finished(s, Status{}, cx);
        return 0;
    });
    t->advance(60s);
    EXPECT_TRUE(std::holds_alternative<vault::StatusUnlocked>(other.read().vault_status));
    EXPECT_TRUE(unlocked()) << "neither window locks again at once";
    EXPECT_EQ(notices.size() + other_notices.size(), locks_before);
    EXPECT_GE(other.read().last_activity, t->app().now() - 61s);
    second.reset();
}

// A window whose start-up finds the vault unlocked already (another window opened it) follows that unlock at
// once, its SSH page never drawn: the auto-start forward starts.
TEST_F(StandingTasksTest, AStartOnAnUnlockedVaultFollowsTheUnlock) {
    vault::Host h;
    h.label = "nameless";
    h.address = "127.0.0.1";  // no user: the forward's plan fails at once, no network is touched
    const vault::Uuid host = save(h);
    const vault::Uuid forward =
        save(vault::PortForward{"db", vault::ForwardKind::Local, host, "", 6001, "127.0.0.1", 5432, true});
    EXPECT_FALSE(find_tunnel_run(read(), forward)) << "saving it starts nothing here";
    gui::Entity<SshWorkspace> other;
    std::optional<gui::TestWindow> second = open_hidden_window(other);
    EXPECT_TRUE(find_tunnel_run(other.read(), forward));
    other.update([](SshWorkspace& s, Context<SshWorkspace>&) { dispose_tunnel_runs(s); });
    second.reset();
}

// A clock set back (the last activity ahead of now) counts as no idle time, never as a huge one.
TEST_F(StandingTasksTest, IdleTimeWithTheLastActivityAhead) {
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>&) {
        const auto now = t->app().now();
        s.last_activity = now + 1h;
        EXPECT_EQ(idle_time(s, now), std::chrono::nanoseconds::zero());
        s.last_activity = now - 90s;
        EXPECT_EQ(idle_time(s, now), 90s);
        s.last_activity = now + 1h;
        return 0;
    });
    t->advance(20min);
    EXPECT_TRUE(unlocked());
    EXPECT_TRUE(notices.empty());
}

// Five reports queued before the pump first runs: only the newest is applied, once; with the channel still
// open a later report follows after 50 ms, and a channel already closed ends the pump after the newest.
TEST_F(StandingTasksTest, ProgressPumpAppliesTheNewestOfAQueue) {
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        std::vector<int> applied;
        std::optional<core::Sender<int>> sender;
        act([&](SshWorkspace&, Window&, Context<SshWorkspace>& cx) {
            auto [tx, rx] = core::channel<int>();
            for (int i = 1; i <= 5; ++i) tx.send(i);
            if (!closed) sender = std::move(tx);
            spawn_progress_pump(std::move(rx), [&applied](SshWorkspace&, int r, Context<SshWorkspace>&) {
                applied.push_back(r);
            }, cx);
            return 0;
        });
        t->run_until_parked();
        EXPECT_EQ(applied, std::vector<int>{5});
        if (sender) {
            sender->send(6);
            sender->send(7);
            t->advance(49ms);
            EXPECT_EQ(applied, std::vector<int>{5});
            t->advance(1ms);
            EXPECT_EQ(applied, (std::vector<int>{5, 7}));
            sender.reset();
        }
        t->advance(1s);
        EXPECT_EQ(applied.back(), closed ? 5 : 7) << "nothing after the channel closed";
    }
}

// A second copy within 1.6 s takes the mark; the redraw 1.6 s after it clears the mark with no other frame.
TEST_F(StandingTasksTest, TwoCopiesTheMarkFollowsTheSecond) {
    // The unlock's organisation load ends first: its redraw is not the copy's.
    redraw();
    ASSERT_TRUE(t->run_until([&] { return read().outcomes_awaited == 0; }, 30s));
    t->run_until_parked();
    int redraws = 0;
    auto seen = t->app().observe_entity(ws.id(), [&] { ++redraws; });
    const auto copy = [&](const char* key) {
        act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
            s.copy_with_feedback(key, std::string("text of ") + key, cx);
            return 0;
        });
    };
    const auto marked = [&](const char* key) { return read().copied_recently(key, t->app()); };
    copy("a");
    t->advance(1000ms);
    copy("b");
    EXPECT_TRUE(marked("b"));
    EXPECT_FALSE(marked("a"));
    EXPECT_EQ(t->clipboard().read_text(), "text of b");
    t->advance(1599ms);
    EXPECT_FALSE(marked("b")) << "1.5 s have passed";
    const int before = redraws;
    t->advance(2ms);
    EXPECT_EQ(redraws, before + 1) << "the second copy's redraw, 1.6 s after it";
}

// A vault operation's completion always runs once: at once without a vault handle, and as cancelled when an
// error escapes the work.
TEST_F(StandingTasksTest, VaultTaskOutcomesWithoutAResult) {
    std::vector<std::string> seen;
    const auto record = [&seen](SshWorkspace&, Status done, Context<SshWorkspace>&) {
        seen.push_back(done ? "ok" : done.error().message());
    };
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        spawn_vault_task(s, [](vault::Vault&) -> Status { throw std::runtime_error("boom"); }, record, cx);
        return 0;
    });
    ASSERT_TRUE(t->run_until([&] { return !seen.empty(); }, 30s));
    EXPECT_EQ(seen, std::vector<std::string>{"the task was cancelled"});
    seen.clear();
    act([&](SshWorkspace& s, Window&, Context<SshWorkspace>& cx) {
        auto handle = std::exchange(s.vault, nullptr);
        spawn_vault_task(s, [](vault::Vault&) -> Status { return {}; }, record, cx);
        EXPECT_EQ(seen, std::vector<std::string>{"the vault isn't open"}) << "inside the starting call";
        s.vault = std::move(handle);
        return 0;
    });
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace kelmo::app::test
