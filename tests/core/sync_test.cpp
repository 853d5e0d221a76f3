/*
 * Tests the pieces that tasks use to work together: a watched value with its receivers, a set that
 * owns its tasks, an asynchronous mutex, and blocking work run off the executor. Most tests spawn
 * coroutines on a manual executor and step it from the test thread, so the order of events and the
 * virtual time are exact. Tests that involve background threads use run_until instead, which keeps
 * running closures until the tasks have finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/async_mutex.h"
#include "core/blocking.h"
#include "core/manual_executor.h"
#include "core/sleep.h"
#include "core/task_set.h"
#include "core/watch.h"

namespace kelmo::core {
namespace {

using namespace std::chrono_literals;
using testing::ManualExecutor;

TEST(Watch, ReceiversSeeTheLatestValueAndWaitForChanges) {
    ManualExecutor ex;
    auto [state, rx] = watch<std::string>("idle");
    std::vector<std::string> seen;
    // The lambda captures nothing and takes its state as parameters, because parameters are kept
    // in the coroutine frame while captures stay in the lambda object.
    auto follower = [](WatchReceiver<std::string> rx, std::vector<std::string>* seen) -> Task<> {
        while (co_await rx.changed()) seen->push_back(*rx.borrow());
        seen->push_back("end");
    };
    auto a = spawn(ex, follower(rx, &seen));
    ex.run_ready();
    EXPECT_TRUE(seen.empty());  // the initial value is not a change
    state.set("busy");
    state.set("done");  // coalesced: only the latest is read
    ex.run_ready();
    EXPECT_EQ(seen, (std::vector<std::string>{"done"}));
    state.modify([](std::string& s) { s += "!"; });
    EXPECT_FALSE(state.modify_if([](std::string&) { return false; }));
    ex.run_ready();
    { auto gone = std::move(state); }
    // With the owner gone changed() gives false, which ends the follower's loop and adds "end".
    ex.run_ready();
    EXPECT_EQ(seen, (std::vector<std::string>{"done", "done!", "end"}));

    // The last value stays readable after the owner is gone.
    EXPECT_EQ(*rx.borrow(), "done!");
    // The follower marked changes as seen on its own copy of the receiver; this one has not looked
    // yet.
    EXPECT_TRUE(rx.has_changed());
    rx.borrow_and_update();
    EXPECT_FALSE(rx.has_changed());
}

TEST(Watch, EveryWaitingReceiverIsWoken) {
    ManualExecutor ex;
    Watch<int> state(0);
    int woken = 0;
    auto waiter = [](WatchReceiver<int> rx, int* woken) -> Task<> {
        if (co_await rx.changed()) ++*woken;
    };
    TaskSet tasks;
    // Each task owns its receiver, so the count falls back to 0 once the finished frames are gone.
    for (int i = 0; i < 3; ++i) tasks.spawn(ex, waiter(state.subscribe(), &woken));
    ex.run_ready();
    EXPECT_EQ(state.receiver_count(), 3u);
    state.set(1);
    ex.run_ready();
    EXPECT_EQ(woken, 3);
    EXPECT_TRUE(tasks.empty());
    EXPECT_EQ(state.receiver_count(), 0u);
}

TEST(Watch, OwnerOnTheRuntimeReceiverOnAnotherExecutor) {
    ManualExecutor ui;
    auto [state, rx] = watch<int>(0);
    auto owner = [](Watch<int> state) -> Task<> {
        // Yielding every 8 updates lets the receiver run in between, so it may skip values but
        // must not see them go back. Updates 497 to 500 follow the last yield, and the owner ends
        // right after them, so 500 must still be delivered before the end is reported.
        for (int i = 1; i <= 500; ++i) {
            state.modify([i](int& v) { v = i; });
            if (i % 8 == 0) co_await yield_now();
        }
    };
    bool monotonic = true;
    int last = 0;
    // This coroutine uses its captures after suspending, so the lambda object has to outlive the
    // task; it is a local that lasts to the end of the test.
    auto follower = [&]() -> Task<> {
        while (co_await rx.changed()) {
            int v = *rx.borrow();
            monotonic = monotonic && v >= last;
            last = v;
        }
    };
    auto f = spawn(ui, follower());
    auto o = spawn(background_executor(), owner(std::move(state)));
    ASSERT_TRUE(ui.run_until([&] { return f.is_finished(); }));  // ends when the owner is dropped
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(last, 500);
}

TEST(TaskSet, DroppingTheSetAbortsEveryTask) {
    ManualExecutor ex;
    int finished = 0;
    auto body = [](int* finished, int ms) -> Task<> {
        co_await sleep_for(std::chrono::milliseconds(ms));
        ++*finished;
    };
    {
        TaskSet tasks;
        tasks.spawn(ex, body(&finished, 5));
        tasks.spawn(ex, body(&finished, 50));
        tasks.spawn(ex, body(&finished, 500));
        // The bodies start at time 0, when advance() first runs the ready closures, and set timers
        // for 5, 50 and 500 ms. Only the first is due by 10 ms.
        ex.advance(10ms);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(tasks.size(), 2u);  // finished ones are pruned
    }
    // Goes well past 50 and 500 ms, so a task that had survived the set would have been counted.
    ex.advance(1000ms);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(ex.pending_timers(), 0u);
}

// One holder, then waiters arriving in a known order on a single executor.
struct MutexScene {
    ManualExecutor ex;
    AsyncMutex mutex;
    std::vector<std::string> order;
    TaskSet tasks;

    // The guard lives in the coroutine frame across the sleep, so the lock is released when the
    // task ends or is aborted.
    Task<> user(std::string name, std::chrono::milliseconds hold) {
        auto guard = co_await mutex.lock();
        order.push_back(name);
        co_await sleep_for(hold);
    }
    // Runs the task up to its first wait before returning, so the order of start() calls is the
    // order in which the tasks reach the lock.
    JoinHandle<> start(std::string name, std::chrono::milliseconds hold = 10ms) {
        auto h = spawn(ex, user(std::move(name), hold));
        ex.run_ready();
        return h;
    }
};

TEST(AsyncMutex, WaitersAreServedInArrivalOrder) {
    MutexScene s;
    auto a = s.start("a");
    auto b = s.start("b");
    auto c = s.start("c");
    EXPECT_FALSE(s.mutex.try_lock().has_value());
    s.ex.advance(10ms);  // a releases; b gets it
    auto d = s.start("d");
    // b holds the lock from 10 to 20 ms, so at 15 ms it is still taken, with c and d queued.
    s.ex.advance(5ms);
    // The lock went straight to the queue: nobody barges in, not even try_lock.
    EXPECT_FALSE(s.mutex.try_lock().has_value());
    s.ex.advance(100ms);
    EXPECT_EQ(s.order, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_FALSE(s.mutex.is_locked());
    EXPECT_TRUE(s.mutex.try_lock().has_value());
}

TEST(AsyncMutex, CancelledWaitersLeaveTheQueue) {
    MutexScene s;
    auto a = s.start("a");
    auto b = s.start("b");
    auto c = s.start("c");
    b.abort();  // still queued
    s.ex.advance(100ms);
    EXPECT_EQ(s.order, (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(s.mutex.is_locked());
}

TEST(AsyncMutex, AWaiterCancelledAfterTheHandOverPassesTheLockOn) {
    MutexScene s;
    auto f = s.start("f");
    auto g = s.start("g");
    auto h = s.start("h");
    f.abort();  // its guard dies with the frame: g is handed the lock, not yet resumed
    g.abort();  // dies holding a lock it never used
    // h gets the lock only if g's end passes it on; otherwise h would never be recorded and the
    // mutex would stay locked.
    s.ex.advance(100ms);
    EXPECT_EQ(s.order, (std::vector<std::string>{"f", "h"}));
    EXPECT_FALSE(s.mutex.is_locked());
}

TEST(AsyncMutex, MutualExclusionUnderConcurrentUse) {
    AsyncMutex mutex;
    int counter = 0;  // plain int: the mutex is what protects it
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    constexpr int kTasks = 16;
    constexpr int kRounds = 300;
    auto worker = [&](int id) -> Task<> {
        for (int i = 0; i < kRounds; ++i) {
            auto guard = co_await mutex.lock();
            if (inside.fetch_add(1) != 0) overlap = true;
            // The read and the write are split around a possible suspension, so a second task
            // inside the lock would lose an increment and the total would miss 4800. Adding id
            // makes the tasks suspend in different rounds.
            int before = counter;
            if ((i + id) % 5 == 0) co_await yield_now();  // hold across a suspension
            counter = before + 1;
            inside.fetch_sub(1);
        }
    };
    std::vector<JoinHandle<>> handles;
    ManualExecutor ui;  // half of the tasks live on a "UI" executor
    for (int id = 0; id < kTasks; ++id) {
        handles.push_back(spawn(id % 2 ? background_executor() : static_cast<Executor&>(ui), worker(id)));
    }
    // The test thread must keep running the ui tasks here, since a background task may be waiting
    // for a lock that one of them holds.
    ASSERT_TRUE(ui.run_until([&] {
        for (auto& h : handles)
            if (!h.is_finished()) return false;
        return true;
    }));
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, kTasks * kRounds);
}

TEST(SpawnBlocking, ResultAndExceptionReachTheAwaitingTaskOnItsExecutor) {
    ManualExecutor ex;
    const auto ui_thread = std::this_thread::get_id();
    std::thread::id work_thread, resumed_thread;
    std::string caught;
    int value = 0;
    auto body = [&]() -> Task<> {
        value = co_await spawn_blocking([&] {
            work_thread = std::this_thread::get_id();
            return 6 * 7;
        });
        // Records where the coroutine continues: the work ran on another thread, but the task must
        // come back to the thread that drives its executor.
        resumed_thread = std::this_thread::get_id();
        try {
            co_await spawn_blocking([] { throw std::runtime_error("disk on fire"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        // Move-only work is fine. (Name such a lambda before the co_await:
        // g++ 12 destroys a temporary with moved captures twice there.)
        auto work = [p = std::make_unique<int>(5)] { return *p; };
        // 42 from the first call plus 5 from this one gives the 47 checked below.
        value += co_await spawn_blocking(std::move(work));
    };
    auto h = spawn(ex, body());
    ASSERT_TRUE(ex.run_until([&] { return h.is_finished(); }));
    EXPECT_EQ(value, 47);
    EXPECT_NE(work_thread, ui_thread);
    EXPECT_EQ(resumed_thread, ui_thread);
    EXPECT_EQ(caught, "disk on fire");
    // Outside a coroutine, wait() blocks the calling thread for the result.
    EXPECT_EQ(spawn_blocking([] { return 3; }).wait(), 3);
}

// Blocking work that hands a piece to a task of its own gets that task's result, or its failure as an error.
TEST(Blocking, WaitingForASecondBlockingTask) {
    // Runs the given work as a second blocking task, waited for from inside a first one.
    const auto outer = [](auto inner) { return spawn_blocking([inner] { return wait_blocking_task(inner); }).wait(); };
    std::thread::id inner_thread, outer_thread;
    const Result<int> fine = spawn_blocking([&] {
                                 outer_thread = std::this_thread::get_id();
                                 return wait_blocking_task([&]() -> Result<int> {
                                     inner_thread = std::this_thread::get_id();
                                     return 7;
                                 });
                             }).wait();
    ASSERT_TRUE(fine);
    EXPECT_EQ(*fine, 7);
    EXPECT_NE(inner_thread, outer_thread);
    const Result<int> failed = outer([]() -> Result<int> { return Error("generate key: no entropy"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "generate key: no entropy");
    // A thrown exception comes back as an error with "the task failed: " in front, while the
    // returned error above keeps its message unchanged.
    const Result<int> lost = outer([]() -> Result<int> { throw std::runtime_error("out of memory"); });
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().message(), "the task failed: out of memory");
}

}  // namespace
}  // namespace kelmo::core
