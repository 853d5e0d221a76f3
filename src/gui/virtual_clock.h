#pragma once
// A foreground executor on a virtual clock for the test harness: posted
// closures run when the test drains them, delayed ones when the test
// advances the clock past their due time. Closures may be posted from any
// thread (background work finishing); they run on the test's thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "core/executor.h"

namespace kelmo::gui {

class VirtualClockExecutor final : public core::Executor {
public:
    VirtualClockExecutor() = default;
    // Background work still running wakes its tasks through the life, which drops them from now on.
    ~VirtualClockExecutor() override { retire_life(); }
    void post(std::function<void()> fn) override;
    void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;

    // Virtual time since the start.
    std::chrono::milliseconds now() const;
    // Runs one ready closure; false when none is ready.
    bool run_one();
    // Runs ready closures until none is left (timers stay pending).
    void run_until_parked();
    // Moves the clock forward, running timers in due order (and whatever they
    // post) as their time comes.
    void advance(std::chrono::milliseconds by);
    // Fires the earliest timer due at or before `until` (moving the clock
    // to its time); false when none is due.
    bool fire_next(std::chrono::milliseconds until);
    // Moves the clock to `t` when it is later than now.
    void set_now(std::chrono::milliseconds t);
    // Waits up to `limit` of real time for a closure to be posted (work on
    // other threads finishing). True when one is ready.
    bool wait_for_ready(std::chrono::milliseconds limit);
    std::size_t pending_timers() const;
    bool has_ready() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> ready_;
    // (due, sequence) keeps timers of the same due time in posting order.
    std::map<std::pair<std::chrono::milliseconds, std::uint64_t>, std::function<void()>> timers_;
    std::chrono::milliseconds now_{0};
    std::uint64_t sequence_ = 0;
};

}  // namespace kelmo::gui
