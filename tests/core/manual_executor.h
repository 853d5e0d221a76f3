#pragma once
// A test executor driven by the test thread, with a virtual clock: posted
// closures run only from run_ready()/advance()/run_until(), so ordering is
// deterministic; posting is thread-safe so other threads can wake tasks.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/executor.h"

namespace kelmo::testing {

class ManualExecutor final : public core::Executor {
public:
    ManualExecutor() = default;
    ~ManualExecutor() override { retire_life(); }
    void post(std::function<void()> fn) override {
        // Notify under the lock: once the closure is visible the test thread
        // may finish and destroy this executor.
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(fn));
        cv_.notify_all();
    }
    void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        timers_.emplace(std::make_pair(now_ + delay, seq_++), std::move(fn));
    }

    // Runs queued closures (and those they post) until none is left.
    int run_ready() {
        int n = 0;
        while (auto fn = pop()) {
            fn();
            ++n;
        }
        return n;
    }

    // Moves the clock forward, firing due timers in time order.
    void advance(std::chrono::milliseconds by) {
        std::chrono::milliseconds target;
        {
            std::lock_guard lock(mutex_);
            target = now_ + by;
        }
        run_ready();
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex_);
                if (timers_.empty() || timers_.begin()->first.first > target) break;
                now_ = timers_.begin()->first.first;
                fn = std::move(timers_.begin()->second);
                timers_.erase(timers_.begin());
            }
            fn();
            run_ready();
        }
        std::lock_guard lock(mutex_);
        now_ = target;
    }

    // Runs closures as they arrive (possibly from other threads) until pred
    // holds; pred may also depend on other threads, so it is polled. The
    // long limit only keeps a broken test from hanging forever.
    bool run_until(const std::function<bool()>& pred) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            run_ready();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !ready_.empty(); });
        }
    }

    std::size_t pending_timers() const {
        std::lock_guard lock(mutex_);
        return timers_.size();
    }

private:
    std::function<void()> pop() {
        std::lock_guard lock(mutex_);
        if (ready_.empty()) return {};
        auto fn = std::move(ready_.front());
        ready_.pop_front();
        return fn;
    }

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> ready_;
    std::map<std::pair<std::chrono::milliseconds, std::uint64_t>, std::function<void()>> timers_;
    std::chrono::milliseconds now_{0};
    std::uint64_t seq_ = 0;
};

}  // namespace kelmo::testing
