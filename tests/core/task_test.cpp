/*
 * Runs coroutine tasks from spawn to destruction and checks what runs when, where a value or
 * exception ends up, and when a frame's locals die. Most tests drive a ManualExecutor by hand:
 * spawn queues the task, run_ready runs what is due, and advance moves a virtual clock, so sleeps
 * cost no real time. The others use block_on or background_executor, with real threads and the
 * real clock. Dropping a JoinHandle ends its task, so handles are kept in named locals or
 * detached. Tasks borrow the test's locals, which are declared before the handles so that they
 * outlive the frames.
 */
#include "core/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/oneshot.h"
#include "core/result.h"
#include "core/runtime.h"
#include "core/sleep.h"
#include "core/timeout.h"
#include "core/manual_executor.h"

namespace kelmo::core {
namespace {

using namespace std::chrono_literals;
using testing::ManualExecutor;

// Records its destruction, to see when a frame's locals die.
struct Witness {
    // Not owned: the log must outlive every frame that holds a Witness.
    std::vector<std::string>* log;
    std::string name;
    // The "~" tells a destruction from the lines a body logs itself.
    ~Witness() { log->push_back("~" + name); }
};

// Suspends once before it adds, so a caller can't get the sum without the clock moving.
Task<int> add_later(int a, int b) {
    co_await sleep_for(10ms);
    co_return a + b;
}

// Awaits its children one after the other: 1 + 2 = 3, then 3 + 10 = 13, after two sleeps of 10 ms,
// 20 ms in all.
Task<int> sum_of_children() {
    int x = co_await add_later(1, 2);
    int y = co_await add_later(x, 10);
    co_return y;
}

TEST(Task, SpawnRunsFromTheExecutorNotInline) {
    ManualExecutor ex;
    bool ran = false;
    // The pointer is a parameter rather than a capture: parameters are copied into the coroutine
    // frame, while captures stay in the lambda object.
    auto body = [](bool* ran) -> Task<> {
        *ran = true;
        // Without a co_ keyword the lambda would be an ordinary function, not a coroutine.
        co_return;
    };
    auto h = spawn(ex, body(&ran));
    EXPECT_FALSE(ran);
    ex.run_ready();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(h.is_finished());
}

TEST(Task, NestedAwaitsCompleteOnTheVirtualClock) {
    ManualExecutor ex;
    auto h = spawn(ex, sum_of_children());
    ex.run_ready();
    EXPECT_FALSE(h.is_finished());
    // Ends the first child's sleep; the parent then starts the second child, whose own 10 ms count
    // from here and end at 20 ms.
    ex.advance(10ms);
    EXPECT_FALSE(h.is_finished());  // the second child sleeps too
    ex.advance(10ms);
    EXPECT_TRUE(h.is_finished());

    // The joined task has already finished here, so the await must deliver a stored value instead
    // of waiting for a wake.
    std::optional<int> seen;
    auto joiner = [](JoinHandle<int>& h, std::optional<int>* out) -> Task<> { *out = co_await h; };
    auto j = spawn(ex, joiner(h, &seen));
    ex.run_ready();
    EXPECT_EQ(seen, 13);
}

TEST(Task, ExceptionReachesTheAwaitingTask) {
    ManualExecutor ex;
    auto failing = []() -> Task<int> {
        // Moves the throw past a suspension, so it happens in a resumed frame and not in the
        // child's first step.
        co_await yield_now();
        throw std::runtime_error("boom");
    };
    std::string caught;
    // Capturing by reference works because the lambda itself lives until the end of the test,
    // longer than the frame that reads its captures.
    auto parent = [&]() -> Task<> {
        try {
            co_await failing();
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
    };
    auto h = spawn(ex, parent());
    ex.run_ready();
    EXPECT_EQ(caught, "boom");
}

// An exception that leaves a spawned task ends that task alone: its result
// carries the text when it can hold an error, else the join sees a failure.
TEST(Task, AnExceptionLeavingASpawnedTaskEndsOnlyThatTask) {
    ManualExecutor ex;
    // The unreachable co_return is what makes this a coroutine; without it the call itself would
    // throw, before spawn got a task.
    auto throws_at_once = []() -> Task<Result<int>> { throw std::runtime_error("at once"); co_return 1; };
    auto throws_later = []() -> Task<Result<int>> {
        co_await yield_now();
        throw std::out_of_range("after a suspension");
        co_return 1;
    };
    // The awaited child returns a plain int and can't hold an error, so its exception passes
    // through the await into this task, whose Status can.
    auto throws_in_child = []() -> Task<Status> {
        auto child = []() -> Task<int> {
            co_await sleep_for(5ms);
            throw std::invalid_argument("from the awaited child");
            co_return 0;
        };
        auto running = child();
        co_await std::move(running);
        co_return Status{};
    };
    // An int has no what(), so the error gets a fixed text instead.
    auto throws_no_std = []() -> Task<Status> {
        co_await yield_now();
        throw 42;
        co_return Status{};
    };
    // Neither an int nor void can hold an error: these two cases keep the exception in the handle
    // and log it.
    auto plain_int = []() -> Task<int> {
        co_await yield_now();
        throw std::runtime_error("plain");
        co_return 1;
    };
    auto plain_void = []() -> Task<> {
        co_await yield_now();
        throw std::runtime_error("void");
    };

    ::testing::internal::CaptureStderr();
    auto a = spawn(ex, throws_at_once());
    auto b = spawn(ex, throws_later());
    auto c = spawn(ex, throws_in_child());
    auto d = spawn(ex, throws_no_std());
    auto e = spawn(ex, plain_int());
    auto f = spawn(ex, plain_void());
    auto healthy = spawn(ex, add_later(2, 3));
    // Starts the tasks as well as moving the clock; 20 ms covers the longest wait, the 10 ms in
    // add_later.
    ex.advance(20ms);
    const std::string logged = ::testing::internal::GetCapturedStderr();

    // Generic because the handles differ in type (Result<int> and Status). An empty wait() and a
    // successful result both give "(no error)", so neither can pass for an expected message.
    auto error_of = [](auto& handle) {
        auto r = handle.wait();
        return r && !r->ok() ? r->error().message() : std::string("(no error)");
    };
    EXPECT_EQ(error_of(a), "at once");
    EXPECT_EQ(error_of(b), "after a suspension");
    EXPECT_EQ(error_of(c), "from the awaited child");
    EXPECT_EQ(error_of(d), "an exception of an unknown type");
    EXPECT_EQ(a.failure(), nullptr);  // carried by the result, so nothing to rethrow

    // A failed join has no value to give: nullopt for a task with a value, false for one without.
    // The exception itself is kept in failure().
    EXPECT_EQ(e.wait(), std::nullopt);
    EXPECT_NE(e.failure(), nullptr);
    EXPECT_FALSE(f.wait());
    EXPECT_NE(f.failure(), nullptr);
    EXPECT_NE(logged.find("a task ended by an exception: plain"), std::string::npos) << logged;
    EXPECT_NE(logged.find("a task ended by an exception: void"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("at once"), std::string::npos) << "carried errors are not logged: " << logged;

    // The executor goes on with the others.
    EXPECT_EQ(healthy.wait(), 5);
    auto after = spawn(ex, add_later(1, 1));
    ex.advance(10ms);
    EXPECT_EQ(after.wait(), 2);
}

TEST(Task, AJoiningTaskSeesTheFailureOfOneThatThrew) {
    ManualExecutor ex;
    auto plain = []() -> Task<int> {
        co_await yield_now();
        throw std::runtime_error("gone");
        co_return 1;
    };
    ::testing::internal::CaptureStderr();
    auto h = spawn(ex, plain());
    // Starts with a value, so that nullopt at the end proves the joiner wrote it.
    std::optional<int> seen = 7;
    auto joiner = [](JoinHandle<int>& h, std::optional<int>* out) -> Task<> { *out = co_await h; };
    auto j = spawn(ex, joiner(h, &seen));
    ex.run_ready();
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, std::nullopt);
    // The joiner itself ends normally: the other task's exception isn't thrown again at its
    // co_await.
    EXPECT_TRUE(j.wait());
}

// Covers both ways out of block_on: a Result carries the exception's text as its error, while a
// plain int makes block_on throw the exception again with its type kept.
TEST(Task, BlockOnGivesTheCallerWhatEscapedTheTask) {
    auto with_result = []() -> Task<Result<std::string>> {
        co_await sleep_for(1ms);
        throw std::runtime_error("carried");
        co_return std::string();
    };
    auto r = block_on(with_result());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "carried");

    auto plain = []() -> Task<int> {
        co_await sleep_for(1ms);
        throw std::length_error("rethrown");
        co_return 1;
    };
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(block_on(plain()), std::length_error);
    (void)::testing::internal::GetCapturedStderr();
}

TEST(Task, DroppingTheHandleDestroysAParkedFrameAtOnce) {
    ManualExecutor ex;
    std::vector<std::string> log;
    auto body = [](std::vector<std::string>* log) -> Task<> {
        Witness outer{log, "outer"};
        auto child = [](std::vector<std::string>* log) -> Task<> {
            Witness inner{log, "inner"};
            // Parks the child, and with it the parent that awaits it; both frames now hold a live
            // Witness.
            co_await sleep_for(100ms);
            log->push_back("resumed");
        };
        co_await child(log);
        log->push_back("after child");
    };
    {
        auto h = spawn(ex, body(&log));
        // Needed so that both bodies reach their Witness; a task that never started would have no
        // locals to log.
        ex.run_ready();
        EXPECT_TRUE(log.empty());
    }
    // Innermost locals first, then the parent's; no resumption afterwards.
    EXPECT_EQ(log, (std::vector<std::string>{"~inner", "~outer"}));
    // Goes past the 100 ms deadline of the destroyed sleep, which must not resume anything.
    ex.advance(200ms);
    EXPECT_EQ(log.size(), 2u);
}

TEST(Task, AWakeAfterItsExecutorIsGoneNeitherResumesNorTouchesIt) {
    // A window or test app torn down while a worker still completes what its task awaits.
    std::vector<std::string> log;
    auto ex = std::make_unique<ManualExecutor>();
    auto [tx, rx] = oneshot<int>();
    auto body = [](std::vector<std::string>* log, OneshotReceiver<int> rx) -> Task<> {
        Witness w{log, "frame"};
        co_await rx;
        log->push_back("resumed");
    };
    {
        // The receiver moves into the frame, so the parked task owns the end it waits on.
        auto h = spawn(*ex, body(&log, std::move(rx)));
        ex->run_ready();
        // Destroys the executor while the handle still keeps the parked frame alive.
        ex.reset();
        // Joined at once, so the send and the wake it causes are over before the log is checked.
        std::thread([tx = std::move(tx)]() mutable { tx.send(1); }).join();
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"~frame"}));
}

TEST(Task, AbortWhileRunningTakesEffectAtTheNextSuspension) {
    ManualExecutor ex;
    std::vector<std::string> log;
    // Declared ahead of the spawn so the body can be given its address.
    JoinHandle<> self;
    auto body = [](JoinHandle<>* self, std::vector<std::string>* log) -> Task<> {
        Witness w{log, "local"};
        self->abort();  // e.g. the owner of the handle went away during this step
        log->push_back("still running");
        co_await yield_now();
        log->push_back("never");
    };
    // The body reads self only once run_ready starts it, and by then this assignment is done;
    // spawn doesn't run it inline.
    self = spawn(ex, body(&self, &log));
    ex.run_ready();
    EXPECT_EQ(log, (std::vector<std::string>{"still running", "~local"}));
    EXPECT_TRUE(self.is_finished());
}

TEST(Task, JoiningAnAbortedTaskYieldsNothing) {
    ManualExecutor ex;
    auto slow = []() -> Task<int> {
        // The clock never moves in this test, so only the abort can end this task.
        co_await sleep_for(1h);
        co_return 1;
    };
    auto h = spawn(ex, slow());
    ex.run_ready();
    h.abort();
    // Tells a join that resumed with nothing from one that never resumed.
    bool done = false;
    std::optional<int> got = 5;
    auto joiner = [&]() -> Task<> {
        got = co_await h;
        done = true;
    };
    auto j = spawn(ex, joiner());
    ex.run_ready();
    EXPECT_TRUE(done);
    EXPECT_EQ(got, std::nullopt);
}

TEST(Task, DetachedTaskRunsToTheEnd) {
    ManualExecutor ex;
    int steps = 0;
    auto body = [](int* steps) -> Task<> {
        for (int i = 0; i < 3; ++i) {
            co_await sleep_for(5ms);
            ++*steps;
        }
    };
    // The handle is a temporary: without detach it would die at the end of this statement and take
    // the task with it.
    spawn(ex, body(&steps)).detach();
    // One call has to stop at each deadline in turn, 5, 10 and 15 ms, since each sleep is set only
    // when the one before ends. A single jump to 15 ms would leave the second sleep due at 20 ms
    // and steps at 1.
    ex.advance(15ms);
    EXPECT_EQ(steps, 3);
}

TEST(Task, SleepsFireInDeadlineOrder) {
    ManualExecutor ex;
    std::vector<int> order;
    auto sleeper = [](std::vector<int>* order, int ms) -> Task<> {
        co_await sleep_for(std::chrono::milliseconds(ms));
        order->push_back(ms);
    };
    // Spawned in neither rising nor falling order, so the expected order can come only from the
    // deadlines.
    auto a = spawn(ex, sleeper(&order, 30));
    auto b = spawn(ex, sleeper(&order, 10));
    auto c = spawn(ex, sleeper(&order, 20));
    ex.advance(25ms);
    EXPECT_EQ(order, (std::vector<int>{10, 20}));
    ex.advance(5ms);
    EXPECT_EQ(order, (std::vector<int>{10, 20, 30}));
}

TEST(Task, ResumesOnItsOwnExecutorAfterAWakeFromAnotherThread) {
    ManualExecutor ex;  // stands in for the UI thread: driven by this thread
    const auto ui_thread = std::this_thread::get_id();
    std::vector<std::thread::id> seen;
    auto body = [&]() -> Task<int> {
        seen.push_back(std::this_thread::get_id());
        auto [tx, rx] = oneshot<int>();
        // The lambda isn't mutable, so a sender captured directly would be const inside it;
        // through the shared_ptr it can still be used, and the lambda stays copyable.
        spawn_background([tx = std::make_shared<OneshotSender<int>>(std::move(tx))] { tx->send(7); });
        // The value 7 arrives from a worker and the next task adds 1, giving 8. A lost value would
        // give 0 + 1 = 1, a failed join -1.
        auto v = co_await rx;
        seen.push_back(std::this_thread::get_id());
        // Joining a task that runs on the runtime's workers.
        auto worker = spawn(background_executor(), add_later(v.value_or(0), 1));
        auto w = co_await worker;
        seen.push_back(std::this_thread::get_id());
        co_return w.value_or(-1);
    };
    auto h = spawn(ex, body());
    // An assertion, because only this thread drives ex: if the task hasn't finished here, the
    // wait() below has nobody to run it.
    ASSERT_TRUE(ex.run_until([&] { return h.is_finished(); }));
    // One entry each for the start, the resumption after the oneshot and the one after the join.
    EXPECT_EQ(seen, (std::vector<std::thread::id>(3, ui_thread)));
    EXPECT_EQ(h.wait(), 8);
}

Task<Result<int>> parse_positive(int v) {
    co_await yield_now();
    if (v <= 0) co_return Error("not positive");
    co_return v;
}

Task<Result<int>> sum_positive(int a, int b) {
    // Each step binds the value or ends this coroutine with the error. For (2, -1), x becomes 2
    // and the second step returns "not positive", so the sum is never reached.
    KELMO_CO_TRY(x, co_await parse_positive(a));
    KELMO_CO_TRY(y, co_await parse_positive(b));
    co_return x + y;
}

TEST(Task, CoTryPropagatesTheFirstError) {
    EXPECT_EQ(*block_on(sum_positive(2, 3)), 5);
    auto failed = block_on(sum_positive(2, -1));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "not positive");
}

TEST(Task, WithTimeoutYieldsTheValueOrCancelsTheLateTask) {
    ManualExecutor ex;
    std::vector<std::string> log;
    auto slow = [](std::vector<std::string>* log, std::chrono::milliseconds d) -> Task<int> {
        Witness w{log, "slow"};
        co_await sleep_for(d);
        co_return 7;
    };
    std::vector<std::optional<int>> got;
    auto body = [&](std::chrono::milliseconds d) -> Task<> { got.push_back(co_await with_timeout(50ms, slow(&log, d))); };

    // 20 ms is within the limit of 50 ms and gives 7; the 80 ms of the next task is not and gives
    // nullopt.
    auto in_time = spawn(ex, body(20ms));
    ex.advance(100ms);
    auto too_late = spawn(ex, body(80ms));
    ex.advance(50ms);
    EXPECT_EQ(got, (std::vector<std::optional<int>>{7, std::nullopt}));
    EXPECT_EQ(log, (std::vector<std::string>{"~slow", "~slow"}));  // the late one died at the limit
    // Passes the moment the late sleep would have ended, to show that no second result arrives.
    ex.advance(100ms);
    EXPECT_EQ(got.size(), 2u);

    // Cancelling the waiting task cancels the inner one.
    auto waiting = spawn(ex, body(1000ms));
    ex.advance(10ms);
    waiting.abort();
    // The third "~slow" appears during abort() itself, without the executor running again.
    EXPECT_EQ(log.size(), 3u);
    ex.advance(2000ms);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(ex.pending_timers(), 0u);
}

// What a caller lends the task it limits; its destruction is seen from outside.
struct Lent {
    explicit Lent(std::shared_ptr<std::atomic<bool>> g) : gone(std::move(g)) {}
    // A copy would set the flag when it died, though the original was still in use.
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;
    ~Lent() { gone->store(true); }
    // Shared with the test, which reads it after the Lent itself has been destroyed.
    std::shared_ptr<std::atomic<bool>> gone;
    int uses = 0;
};

// Signals between the test's thread and the worker: the task sets entered and saw_gone, the test
// sets release.
struct LateSteps {
    std::atomic<bool> entered{false}, release{false}, saw_gone{false};
};

// In the middle of a step (on a worker) until released, then reads what it was lent.
Task<> late_borrower(Lent& lent, LateSteps* steps) {
    steps->entered.store(true);
    while (!steps->release.load()) std::this_thread::yield();
    steps->saw_gone.store(lent.gone->load());
    ++lent.uses;
    // The first suspension, and so the first point where the cancelled task can stop.
    co_await sleep_for(1h);
}

// Owns the Lent in its own frame and lends it by reference; it must not end while the borrower can
// still run.
Task<bool> lend_with_limit(std::shared_ptr<std::atomic<bool>> gone, LateSteps* steps) {
    auto lent = std::make_unique<Lent>(std::move(gone));
    auto limited = with_timeout(5ms, late_borrower(*lent, steps));
    co_return co_await std::move(limited);
}

TEST(Task, WithTimeoutReturnsOnlyOnceALateRunningTaskHasStopped) {
    // The late task is running when the limit passes: it goes on to its next suspension, and until
    // then it may still read what its caller lent it.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    LateSteps steps;
    auto h = spawn(background_executor(), lend_with_limit(gone, &steps));
    while (!steps.entered.load()) std::this_thread::yield();
    // Time for the limit to pass and for a caller that did not wait to end (and drop what it lent).
    const auto until = std::chrono::steady_clock::now() + 150ms;
    while (!gone->load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    // The 5 ms limit is long past, yet the lender is still waiting, because the borrower hasn't
    // reached a suspension.
    EXPECT_FALSE(gone->load());
    steps.release.store(true);
    // The outer optional says the task finished; the false inside it says the limit passed first.
    EXPECT_EQ(h.wait(), std::optional<bool>(false));
    EXPECT_FALSE(steps.saw_gone.load());
    EXPECT_TRUE(gone->load());
}

TEST(Task, BlockOnRunsOnTheRuntime) {
    EXPECT_EQ(block_on(sum_of_children()), 13);
}

TEST(Task, ConcurrentAbortsFromAnotherThreadNeverResumeOrLeak) {
    // Tasks ping-pong on the workers while this thread aborts them at random
    // moments; sanitizers catch a frame touched after destruction.
    std::atomic<int> alive{0};
    // Counts the frames that have started and not yet been destroyed. A task aborted before its
    // first step never counts.
    struct Counted {
        std::atomic<int>* n;
        explicit Counted(std::atomic<int>* n) : n(n) { ++*n; }
        ~Counted() { --*n; }
    };
    auto body = [](std::atomic<int>* alive) -> Task<> {
        Counted c(alive);
        // Never returns, so only an abort can end it.
        for (;;) co_await yield_now();
    };
    for (int round = 0; round < 200; ++round) {
        auto h = spawn(background_executor(), body(&alive));
        // Gives 0 to 6 yields, for example 2 in round 9, so that the aborts land at different
        // points of a task's start and run.
        for (int i = 0; i < round % 7; ++i) std::this_thread::yield();
        h.abort();
    }
    // Aborts of running tasks finish at their next suspension on a worker.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (alive.load() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(alive.load(), 0);
}

}  // namespace
}  // namespace kelmo::core
