#pragma once
// Wakes one task when any of several channels may have something for it.
//
//   core::Doorbell bell;
//   rx_a.attach(bell);
//   rx_b.attach(bell);
//   for (;;) {
//       ... try_recv() on each, react to what is there ...
//       co_await bell.wait();
//   }
//
// A ring stays until the next wait takes it, so a send that lands between the
// checks and the wait is never lost. A wait may also end for something the
// checks already took: the caller checks again. One task waits at a time.
#include <chrono>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/task.h"

namespace kelmo::core {

namespace detail {
struct DoorbellState {
    std::mutex mutex;
    bool rung = false;
    Waker waiter;

    void ring();
};
}  // namespace detail

class Doorbell {
public:
    Doorbell() : state_(std::make_shared<detail::DoorbellState>()) {}
    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;
    // Channels may outlive the bell; a parked waiter must not stay reachable from them.
    ~Doorbell();

    // Safe from any thread.
    void ring() const { state_->ring(); }

    class [[nodiscard]] Awaiter {
    public:
        using awaitable_tag = detail::AwaitableTag;
        Awaiter(detail::DoorbellState& s, std::optional<std::chrono::milliseconds> limit) : s_(s), limit_(limit) {}
        bool await_ready() const {
            std::lock_guard lock(s_.mutex);
            return s_.rung;
        }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            auto& task = detail::state_of(h);
            Waker w = task.begin_suspend(h);
            {
                std::lock_guard lock(s_.mutex);
                if (!s_.rung) {
                    s_.waiter = w;
                    if (!limit_) return;
                } else {
                    limit_.reset();
                }
            }
            // Rung meanwhile, or the limit's timer: whichever wakes first wins.
            if (limit_) task.executor().post_after(*limit_, [w = std::move(w)] { w.wake(); });
            else w.wake();
        }
        // True when rung; false when the limit passed first.
        bool await_resume() {
            Waker stale;
            std::lock_guard lock(s_.mutex);
            stale = std::move(s_.waiter);
            return std::exchange(s_.rung, false);
        }

    private:
        detail::DoorbellState& s_;
        std::optional<std::chrono::milliseconds> limit_;
    };

    // co_await bell.wait(): returns once rung since the last wait (at once if it was).
    Awaiter wait() { return Awaiter(*state_, std::nullopt); }
    // The same, for at most limit on the task's executor clock; false when it passed.
    Awaiter wait_for(std::chrono::milliseconds limit) { return Awaiter(*state_, limit); }

    // What a channel keeps to ring this bell.
    const std::shared_ptr<detail::DoorbellState>& state() const { return state_; }

private:
    std::shared_ptr<detail::DoorbellState> state_;
};

}  // namespace kelmo::core
