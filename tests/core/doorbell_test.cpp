// The doorbell that lets one task wait on several channels together: what
// rings it, that a ring is never lost, and its time limit.
#include "core/doorbell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "core/manual_executor.h"
#include "core/oneshot.h"
#include "core/runtime.h"

namespace kelmo::core {
namespace {

using namespace std::chrono_literals;
using testing::ManualExecutor;

Task<> wait_once(Doorbell& bell, int* woken) {
    co_await bell.wait();
    ++*woken;
}

TEST(Doorbell, EveryAttachedSourceWakesTheWaiter) {
    // Each case does one thing to one of the attached ends; the clock never moves.
    struct Ends {
        Sender<int> tx;
        Receiver<int> rx;
        std::optional<OneshotSender<int>> once_tx;
        OneshotReceiver<int> once_rx;
    };
    const std::vector<std::pair<const char*, std::function<void(Ends&)>>> cases = {
        {"channel send", [](Ends& e) { e.tx.send(1); }},
        {"last sender dropped", [](Ends& e) { auto gone = std::move(e.tx); }},
        {"oneshot send", [](Ends& e) { e.once_tx->send(2); }},
        {"oneshot sender dropped", [](Ends& e) { e.once_tx.reset(); }},
    };
    for (const auto& [name, act] : cases) {
        SCOPED_TRACE(name);
        ManualExecutor ex;
        auto [tx, rx] = channel<int>();
        auto [once_tx, once_rx] = oneshot<int>();
        Ends ends{std::move(tx), std::move(rx), std::move(once_tx), std::move(once_rx)};
        Doorbell bell;
        ends.rx.attach(bell);
        ends.once_rx.attach(bell);
        int woken = 0;
        auto h = spawn(ex, wait_once(bell, &woken));
        ex.run_ready();
        ASSERT_EQ(woken, 0);  // parked: nothing has happened yet
        act(ends);
        ex.run_ready();
        EXPECT_EQ(woken, 1);
        EXPECT_TRUE(h.is_finished());
    }
}

TEST(Doorbell, ARingBeforeTheWaitIsKeptAndTakenOnce) {
    ManualExecutor ex;
    auto [tx, rx] = channel<int>();
    tx.send(7);
    Doorbell bell;
    rx.attach(bell);  // something is already there: rung at once
    int passes = 0;
    std::function<void()> between;
    // Checks the channel, then lets a send land before the wait, as a
    // producer on another thread may.
    auto body = [&]() -> Task<> {
        for (;;) {
            while (rx.try_recv().has_value()) {
            }
            ++passes;
            if (between) std::exchange(between, nullptr)();
            co_await bell.wait();
        }
    };
    auto h = spawn(ex, body());
    ex.run_ready();
    EXPECT_EQ(passes, 2);  // the ring of the attach ended the first wait at once
    between = [&] { tx.send(8); };
    tx.send(9);
    ex.run_ready();
    EXPECT_EQ(passes, 4);  // woken, then the send between check and wait kept the bell rung
    ex.run_ready();
    EXPECT_EQ(passes, 4);  // and parked again once it was taken
    EXPECT_FALSE(h.is_finished());
}

TEST(Doorbell, WaitForEndsAtTheLimitOrTheRing) {
    ManualExecutor ex;
    Doorbell bell;
    std::vector<bool> results;
    auto body = [&]() -> Task<> {
        results.push_back(co_await bell.wait_for(500ms));
        results.push_back(co_await bell.wait_for(500ms));
        results.push_back(co_await bell.wait());
    };
    auto h = spawn(ex, body());
    ex.run_ready();
    ex.advance(499ms);
    EXPECT_TRUE(results.empty());
    ex.advance(1ms);
    ASSERT_EQ(results, std::vector<bool>{false});
    bell.ring();
    ex.run_ready();
    ASSERT_EQ(results, (std::vector<bool>{false, true}));
    ex.advance(1000ms);  // the second wait's timer fires into the plain wait: no effect
    EXPECT_EQ(results.size(), 2u);
    bell.ring();
    ex.run_ready();
    EXPECT_EQ(results, (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(h.is_finished());
}

TEST(Doorbell, DroppingAParkedTaskLeavesNothingToWake) {
    ManualExecutor ex;
    auto [tx, rx] = channel<int>();
    int woken = 0;
    auto body = [&](Receiver<int> rx) -> Task<> {
        Doorbell bell;
        rx.attach(bell);
        co_await bell.wait();
        ++woken;
    };
    auto h = spawn(ex, body(std::move(rx)));
    ex.run_ready();
    h.abort();
    EXPECT_FALSE(tx.send(1));  // the receiver went with the frame
    ex.run_ready();
    EXPECT_EQ(woken, 0);
}

TEST(Doorbell, NoWakeUpIsLostAcrossThreads) {
    // Producers on their own threads feed three channels and a oneshot while
    // the waiter runs on the runtime; a lost ring would leave it parked with
    // values still queued.
    constexpr int kThreads = 6;
    constexpr int kEach = 3000;
    for (int round = 0; round < 20; ++round) {
        std::vector<Sender<int>> txs;
        std::vector<Receiver<int>> rxs;
        for (int c = 0; c < 3; ++c) {
            auto [tx, rx] = channel<int>();
            txs.push_back(std::move(tx));
            rxs.push_back(std::move(rx));
        }
        auto [done_tx, done_rx] = oneshot<int>();
        std::atomic<long> sum = 0;
        auto consume = [&](std::vector<Receiver<int>> rxs, OneshotReceiver<int> done) -> Task<> {
            Doorbell bell;
            for (auto& rx : rxs) rx.attach(bell);
            done.attach(bell);
            std::size_t closed = 0;
            bool finished = false;
            while (closed < rxs.size() || !finished) {
                bool any = false;
                closed = 0;
                for (auto& rx : rxs) {
                    auto v = rx.try_recv();
                    if (v.has_value()) sum += *v, any = true;
                    else if (v.is_closed()) ++closed;
                }
                if (!finished && !done.try_recv().is_empty()) finished = any = true;
                if (!any && (closed < rxs.size() || !finished)) co_await bell.wait();
            }
        };
        auto h = spawn(background_executor(), consume(std::move(rxs), std::move(done_rx)));
        std::vector<std::thread> producers;
        for (int t = 0; t < kThreads; ++t)
            producers.emplace_back([tx = txs[t % 3]] {
                for (int i = 1; i <= kEach; ++i) tx.send(i);
            });
        txs.clear();
        for (auto& p : producers) p.join();
        done_tx.send(0);
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (!h.is_finished() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(h.is_finished()) << "round " << round;
        EXPECT_EQ(sum.load(), static_cast<long>(kThreads) * kEach * (kEach + 1) / 2);
    }
}

}  // namespace
}  // namespace kelmo::core
