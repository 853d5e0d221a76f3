#pragma once
// The scheduling state behind one spawned task, and the Waker that awaitables
// hand to whoever completes them. Every suspension of a task goes through its
// state so that wake-ups, cancellation and the executor's thread agree: only
// one thread touches a coroutine frame at a time, a wake-up that races with
// the suspension is never lost, and nothing resumes a cancelled task.
#include <coroutine>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/executor.h"

namespace kelmo::core {

namespace detail {
class TaskState;
}

// Wakes one suspended task: posts its resumption to the task's own executor.
// Copyable and thread-safe. Waking a finished or cancelled task, or waking
// twice for the same suspension, does nothing.
class Waker {
public:
    Waker() = default;
    // Returns false when the task is gone (finished, cancelled, or already
    // woken for this suspension).
    bool wake() const;
    bool valid() const { return state_ != nullptr; }

private:
    friend class detail::TaskState;
    Waker(std::shared_ptr<detail::TaskState> state, std::uint64_t token)
        : state_(std::move(state)), token_(token) {}
    std::shared_ptr<detail::TaskState> state_;
    std::uint64_t token_ = 0;
};

namespace detail {

// Marks the types a Task may co_await; anything else (for instance an Asio
// awaitable) would suspend behind the scheduler's back and is refused at
// compile time.
struct AwaitableTag {};

template <class A>
concept TaskAwaitable = requires { typename std::remove_cvref_t<A>::awaitable_tag; };

class TaskState : public std::enable_shared_from_this<TaskState> {
public:
    explicit TaskState(Executor& executor) : executor_(executor), life_(executor.life()) {}
    virtual ~TaskState();
    TaskState(const TaskState&) = delete;
    TaskState& operator=(const TaskState&) = delete;

    Executor& executor() const { return executor_; }

    // Called from an awaitable's await_suspend with the coroutine that is
    // suspending (possibly a nested task of this one). The returned Waker
    // resumes it later on this task's executor.
    Waker begin_suspend(std::coroutine_handle<> leaf);

    // Asks the task to stop: a suspended task's frame is destroyed now, a
    // running one's at its next suspension point. Safe from any thread,
    // including from inside the task itself.
    void abort();

    bool finished() const;  // completed or aborted

    // First scheduling of the root coroutine; the state takes ownership.
    void start(std::coroutine_handle<> root);

protected:
    // Called once, without the lock, when the root coroutine reached its
    // final suspension point and before its frame is destroyed.
    virtual void take_result(std::coroutine_handle<> root) = 0;
    // Called once, without the lock, after the frame is gone (completed or
    // aborted): tells whoever waits for the task.
    virtual void settle() = 0;

    mutable std::mutex mutex_;

private:
    friend class kelmo::core::Waker;
    enum class Phase { Idle, Scheduled, Running, Suspended, Done };

    bool wake(std::uint64_t token);
    void run();
    void post_run();
    void destroy_frame();

    Executor& executor_;
    std::shared_ptr<ExecutorLife> life_;  // posts through executor_ only while it exists
    Phase phase_ = Phase::Idle;
    std::coroutine_handle<> root_;
    std::coroutine_handle<> leaf_;
    std::uint64_t token_ = 0;
    bool woken_early_ = false;    // woken before run() saw the suspension end
    bool abort_requested_ = false;
};

}  // namespace detail
}  // namespace kelmo::core
