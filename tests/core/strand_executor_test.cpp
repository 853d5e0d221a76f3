/*
 * Spawns tasks on one strand and counts any moment when two of them are running at once. It then
 * checks that posted closures and delayed ones both arrive, using a channel that the test thread
 * blocks on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "core/sleep.h"
#include "core/strand_executor.h"
#include "core/task.h"

namespace kelmo::core {
namespace {

std::atomic<int> g_inside{0}, g_overlaps{0};

Task<int> busy(StrandExecutor* strand, int rounds) {
    int sum = 0;
    for (int i = 0; i < rounds; ++i) {
        // Off the strand the result is -1, which the test rejects; otherwise each round adds 1000.
        if (!strand->running_in_this_thread()) co_return -1;
        if (++g_inside > 1) ++g_overlaps;
        for (int k = 0; k < 2000; ++k) sum += (k * 7) & 1;
        std::this_thread::yield();
        --g_inside;
        // Suspends after leaving the counted section, so other tasks can take their turn between
        // rounds.
        co_await sleep_for(std::chrono::milliseconds(0));
    }
    co_return sum;
}

TEST(StrandExecutor, TasksNeverRunAtOnceAndTimersFire) {
    StrandExecutor strand;
    std::vector<JoinHandle<int>> handles;
    for (int i = 0; i < 8; ++i) handles.push_back(spawn(strand, busy(&strand, 50)));
    for (auto& h : handles) {
        auto r = h.wait();
        ASSERT_TRUE(r);
        EXPECT_GE(*r, 0);
    }
    EXPECT_EQ(g_overlaps.load(), 0);

    auto [tx, rx] = channel<int>();
    strand.post_after(std::chrono::milliseconds(20), [tx] { tx.send(1); });
    strand.post([tx] { tx.send(0); });
    EXPECT_EQ(rx.recv_blocking(), 0);
    EXPECT_EQ(rx.recv_blocking(), 1);
}

}  // namespace
}  // namespace kelmo::core
