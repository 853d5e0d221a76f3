/*
 * Runs posted functions and timers against a simulated clock that moves only through advance,
 * fire_next and set_now. One mutex guards the clock and both queues; it is released before a
 * callback runs, so callbacks can post more work.
 */
#include "gui/virtual_clock.h"

namespace kelmo::gui {

void VirtualClockExecutor::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(fn));
    }
    // Wakes wait_for_ready; timers do not, since that wait looks at the ready queue alone.
    cv_.notify_all();
}

void VirtualClockExecutor::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    if (delay.count() < 0) delay = std::chrono::milliseconds(0);
    std::lock_guard lock(mutex_);
    // The sequence number keeps keys unique and lets timers due at the same time fire in the order
    // they were posted.
    timers_.emplace(std::make_pair(now_ + delay, sequence_++), std::move(fn));
}

std::chrono::milliseconds VirtualClockExecutor::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool VirtualClockExecutor::run_one() {
    std::function<void()> fn;
    {
        std::lock_guard lock(mutex_);
        if (ready_.empty()) return false;
        fn = std::move(ready_.front());
        ready_.pop_front();
    }
    fn();
    return true;
}

void VirtualClockExecutor::run_until_parked() {
    while (run_one()) {
    }
}

void VirtualClockExecutor::advance(std::chrono::milliseconds by) {
    std::chrono::milliseconds target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + by;
    }
    for (;;) {
        // Ready work goes first, as it may add timers that fall due before the target. From 0,
        // advance(100) fires a timer at 30; if that posts another with a delay of 50, it fires at
        // 80, and the clock ends at 100.
        run_until_parked();
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            auto it = timers_.begin();
            if (it == timers_.end() || it->first.first > target) break;
            now_ = it->first.first;
            fn = std::move(it->second);
            timers_.erase(it);
        }
        fn();
    }
    {
        std::lock_guard lock(mutex_);
        now_ = target;
    }
    run_until_parked();
}

bool VirtualClockExecutor::fire_next(std::chrono::milliseconds until) {
    std::function<void()> fn;
    {
        std::lock_guard lock(mutex_);
        auto it = timers_.begin();
        if (it == timers_.end() || it->first.first > until) return false;
        // A timer can be overdue after set_now, which fires nothing itself; the clock must not
        // turn back for it.
        if (it->first.first > now_) now_ = it->first.first;
        fn = std::move(it->second);
        timers_.erase(it);
    }
    fn();
    return true;
}

void VirtualClockExecutor::set_now(std::chrono::milliseconds t) {
    std::lock_guard lock(mutex_);
    if (t > now_) now_ = t;
}

bool VirtualClockExecutor::wait_for_ready(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The limit is real time, not the simulated clock.
    return cv_.wait_for(lock, limit, [&] { return !ready_.empty(); });
}

std::size_t VirtualClockExecutor::pending_timers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

bool VirtualClockExecutor::has_ready() const {
    std::lock_guard lock(mutex_);
    return !ready_.empty();
}

}  // namespace kelmo::gui
