// Work on the blocking pool that its waiter may do itself, and big lists cut
// into slices on it.
#include "kube/pool_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/blocking.h"
#include "kube/row_slices.h"

namespace kelmo::kube {
namespace {

// Every pool thread held up in a blocking call until released.
class HeldPool {
public:
    HeldPool() {
        for (unsigned i = 0; i < std::max(64u, 4 * std::thread::hardware_concurrency()); ++i)
            core::spawn_blocking(std::function<void()>([gate = gate_] {
                std::unique_lock lock(gate->mutex);
                gate->cv.wait(lock, [&] { return gate->released; });
            }));
    }
    ~HeldPool() { release(); }
    void release() {
        std::lock_guard lock(gate_->mutex);
        gate_->released = true;
        gate_->cv.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool released = false;
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST(PoolJob, TheWaiterDoesTheWorkWhenNoPoolThreadIsFree) {
    HeldPool held;
    std::thread::id ran_on;
    PoolJob job([&] { ran_on = std::this_thread::get_id(); });
    job.finish();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_TRUE(job.finished());
    // One nobody took is dropped unrun.
    bool ran = false;
    { PoolJob dropped([&] { ran = true; }); }
    held.release();
    EXPECT_FALSE(ran);
}

TEST(PoolJob, WhatTheWorkThrewIsThrownToTheWaiter) {
    PoolJob job([] { throw std::runtime_error("no row"); });
    EXPECT_THROW(job.finish(), std::runtime_error);
}

// Every entry is done exactly once, whatever the length; a big list is cut
// into several ranges; what a range threw reaches the caller once all ended.
TEST(RowSlices, EveryEntryOnceInAFewRangesAndThrowsReachTheCaller) {
    for (std::size_t count : {std::size_t(0), std::size_t(1), kRowsPerSlice - 1, kRowsPerSlice * 2 + 7,
                              kRowsPerSlice * kMostSlices * 3 + 1}) {
        std::vector<int> seen(count, 0);
        std::atomic<std::size_t> ranges = 0;
        in_slices(count, [&](std::size_t begin, std::size_t end) {
            ++ranges;
            for (std::size_t i = begin; i < end; ++i) ++seen[i];
        });
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), std::ptrdiff_t(count)) << count;
        const std::size_t expected = count == 0 ? 0 : std::clamp<std::size_t>(count / kRowsPerSlice, 1, kMostSlices);
        EXPECT_EQ(ranges.load(), expected) << count;
    }
    const std::size_t count = kRowsPerSlice * kMostSlices;
    std::atomic<std::size_t> done = 0;
    EXPECT_THROW(in_slices(count,
                           [&](std::size_t begin, std::size_t end) {
                               if (begin > 0) throw std::runtime_error("a row could not be built");
                               done += end - begin;
                           }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), count / kMostSlices);
}

}  // namespace
}  // namespace kelmo::kube
