#pragma once
// Timers for tasks. The delay runs on an executor's clock (the test harness
// replaces it with a virtual one); the task resumes on its own executor.
//
//   co_await core::sleep_for(std::chrono::milliseconds(250));
#include <chrono>
#include <coroutine>

#include "core/task.h"

namespace kelmo::core {

class [[nodiscard]] SleepAwaiter {
public:
    using awaitable_tag = detail::AwaitableTag;
    // clock == nullptr: the awaiting task's own executor.
    SleepAwaiter(Executor* clock, std::chrono::milliseconds delay) : clock_(clock), delay_(delay) {}

    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        auto& state = detail::state_of(h);
        Waker w = state.begin_suspend(h);
        Executor& clock = clock_ ? *clock_ : state.executor();
        clock.post_after(delay_, [w = std::move(w)] { w.wake(); });
    }
    void await_resume() const noexcept {}

private:
    Executor* clock_;
    std::chrono::milliseconds delay_;
};

// Waits delay on executor's clock.
inline SleepAwaiter sleep(Executor& executor, std::chrono::milliseconds delay) {
    return SleepAwaiter(&executor, delay);
}
// Waits delay on the current task's executor.
inline SleepAwaiter sleep_for(std::chrono::milliseconds delay) { return SleepAwaiter(nullptr, delay); }

// Lets other work queued on the executor run first.
class [[nodiscard]] YieldAwaiter {
public:
    using awaitable_tag = detail::AwaitableTag;
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        detail::state_of(h).begin_suspend(h).wake();
    }
    void await_resume() const noexcept {}
};
inline YieldAwaiter yield_now() { return {}; }

// Executor& e = co_await core::this_executor();
class [[nodiscard]] ExecutorAwaiter {
public:
    using awaitable_tag = detail::AwaitableTag;
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        executor_ = &detail::state_of(h).executor();
        return false;  // never actually suspends
    }
    Executor& await_resume() const noexcept { return *executor_; }

private:
    Executor* executor_ = nullptr;
};
inline ExecutorAwaiter this_executor() { return {}; }

}  // namespace kelmo::core
