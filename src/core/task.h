#pragma once
// Lazy coroutine tasks and the handles of spawned ones.
//
//   core::Task<int> answer() { co_await core::sleep_for(10ms); co_return 42; }
//   auto handle = core::spawn(core::foreground_executor(), answer());
//   ... elsewhere, inside another task:  std::optional<int> v = co_await handle;
//
// A Task does nothing until it is spawned or awaited by another task; an
// awaited task runs inline, on its parent's executor. Every resumption of a
// spawned task happens on the executor it was spawned on. Dropping the
// JoinHandle cancels the task: a parked task's frame (locals included) is
// destroyed at once, a running one's at its next suspension point, and it is
// never resumed again. Exceptions thrown inside a task reach the task that
// awaits it. One escaping a spawned task never ends the process: a task whose
// result can carry an error (a Result, a Status) yields the exception's text
// as that error; any other one is logged and joins as failed (as if aborted),
// and block_on rethrows it to its caller.
#include <condition_variable>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/executor.h"
#include "core/result.h"
#include "core/task_state.h"

namespace kelmo::core {

template <class T = void>
class Task;

namespace detail {

struct PromiseBase {
    TaskState* state = nullptr;  // the spawned task this coroutine belongs to
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            auto next = h.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { exception = std::current_exception(); }

    // Temporaries are moved into the frame; lvalues (a handle, a receiver)
    // are awaited through their operator co_await.
    template <TaskAwaitable A>
    std::remove_cvref_t<A> await_transform(A&& awaitable) requires(!std::is_lvalue_reference_v<A>)
    {
        return std::move(awaitable);
    }
    template <TaskAwaitable A>
    A& await_transform(A& awaitable) noexcept {
        return awaitable;
    }
};

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <class U = T>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
    T take() {
        if (exception) std::rethrow_exception(exception);
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void take() {
        if (exception) std::rethrow_exception(exception);
    }
};

// The state of the suspending coroutine's task, for awaitables.
template <class P>
TaskState& state_of(std::coroutine_handle<P> h) {
    static_assert(std::is_base_of_v<PromiseBase, P>, "only kelmo tasks can await this");
    return *h.promise().state;
}

// The text of an exception that escaped a task.
std::string escaped_exception_text(const std::exception_ptr& e);
// Logs an escaped exception that its task's result cannot carry.
void log_escaped_exception(const std::string& text);

// Results that hold an error of their own (Result<T>, Status).
template <class T>
inline constexpr bool carries_error = std::is_constructible_v<T, Error>;

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;
    using awaitable_tag = detail::AwaitableTag;

    Task() = default;
    explicit Task(Handle h) noexcept : h_(h) {}
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    ~Task() { reset(); }

    bool valid() const { return static_cast<bool>(h_); }

    // Awaiting a task runs it inline on the awaiting task's executor.
    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
        h_.promise().state = &detail::state_of(parent);
        h_.promise().continuation = parent;
        return h_;
    }
    T await_resume() { return h_.promise().take(); }

    // For spawn: hands the frame over.
    Handle release() noexcept { return std::exchange(h_, {}); }

private:
    void reset() {
        if (h_) std::exchange(h_, {}).destroy();
    }
    Handle h_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// What a join yields: the value, or nullopt when the task was aborted. For
// Task<void> a bool (true = completed).
template <class T>
struct JoinResult {
    using type = std::optional<T>;
};
template <>
struct JoinResult<void> {
    using type = bool;
};

template <class T>
class SpawnState final : public TaskState {
public:
    using Result = typename JoinResult<T>::type;
    using TaskState::TaskState;

    // Registers the joining task; returns false when already settled.
    bool set_joiner(Waker w) {
        std::lock_guard lock(mutex_);
        if (settled_) return false;
        joiner_ = std::move(w);
        return true;
    }
    bool settled() const {
        std::lock_guard lock(mutex_);
        return settled_;
    }
    Result take() {
        std::lock_guard lock(mutex_);
        return std::exchange(result_, Result{});
    }
    Result wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return settled_; });
        return std::exchange(result_, Result{});
    }
    // The exception that ended the task when its result could not carry it.
    std::exception_ptr failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }

protected:
    void take_result(std::coroutine_handle<> root) override {
        auto& p = std::coroutine_handle<Promise<T>>::from_address(root.address()).promise();
        if (p.exception) {
            std::string text = escaped_exception_text(p.exception);
            std::lock_guard lock(mutex_);
            if constexpr (carries_error<T>) {
                result_.emplace(T(Error(std::move(text))));
            } else {
                log_escaped_exception(text);
                failure_ = p.exception;
            }
            return;
        }
        std::lock_guard lock(mutex_);
        if constexpr (std::is_void_v<T>) {
            result_ = true;
        } else {
            result_.emplace(std::move(*p.value));
        }
    }
    void settle() override {
        Waker joiner;
        {
            std::lock_guard lock(mutex_);
            settled_ = true;
            joiner = std::move(joiner_);
        }
        cv_.notify_all();
        joiner.wake();
    }

private:
    Result result_{};
    std::exception_ptr failure_;
    bool settled_ = false;
    Waker joiner_;
    std::condition_variable cv_;
};

}  // namespace detail

// Cancels a task when dropped; the type-erased part of a JoinHandle.
class AbortHandle {
public:
    AbortHandle() = default;
    explicit AbortHandle(std::shared_ptr<detail::TaskState> s) : state_(std::move(s)) {}
    AbortHandle(AbortHandle&&) noexcept = default;
    AbortHandle& operator=(AbortHandle&& o) noexcept {
        if (this != &o) {
            abort();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~AbortHandle() { abort(); }

    void abort() {
        if (auto s = std::move(state_)) s->abort();
    }
    // Lets the task run on without a handle.
    void detach() { state_.reset(); }
    // True when the task completed or was aborted (or the handle is empty).
    bool is_finished() const { return !state_ || state_->finished(); }

protected:
    std::shared_ptr<detail::TaskState> state_;
};

template <class T = void>
class [[nodiscard]] JoinHandle : public AbortHandle {
public:
    using Result = typename detail::JoinResult<T>::type;
    using awaitable_tag = detail::AwaitableTag;

    JoinHandle() = default;
    explicit JoinHandle(std::shared_ptr<detail::SpawnState<T>> s)
        : AbortHandle(s), spawn_(std::move(s)) {}
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&& o) noexcept {
        if (this != &o) {
            AbortHandle::operator=(std::move(o));
            spawn_ = std::move(o.spawn_);
        }
        return *this;
    }
    ~JoinHandle() = default;

    void abort() {
        AbortHandle::abort();
        // keep spawn_ so that an await after abort yields "aborted"
    }
    void detach() {
        AbortHandle::detach();
        spawn_.reset();
    }

    // Blocks the calling thread until the task settles. Never call it on
    // the task's own executor thread.
    Result wait() {
        if (!spawn_) return Result{};
        return spawn_->wait();
    }
    // After the task settled: the exception that ended it, when its result
    // could not carry one (null when it completed, was aborted, or carried it).
    std::exception_ptr failure() const { return spawn_ ? spawn_->failure() : nullptr; }

    class Awaiter {
    public:
        explicit Awaiter(detail::SpawnState<T>* s) : s_(s) {}
        bool await_ready() const { return !s_ || s_->settled(); }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            Waker w = detail::state_of(h).begin_suspend(h);
            if (!s_->set_joiner(w)) w.wake();
        }
        Result await_resume() { return s_ ? s_->take() : Result{}; }

    private:
        detail::SpawnState<T>* s_;
    };
    // co_await handle: the value, or nullopt (false for void) if aborted.
    // Awaiting from a task on another executor is fine.
    Awaiter operator co_await() { return Awaiter(spawn_.get()); }

private:
    std::shared_ptr<detail::SpawnState<T>> spawn_;
};

// Starts task on executor (it first runs from a posted closure, never inline).
template <class T>
JoinHandle<T> spawn(Executor& executor, Task<T> task) {
    auto state = std::make_shared<detail::SpawnState<T>>(executor);
    auto h = task.release();
    h.promise().state = state.get();
    state->start(h);
    return JoinHandle<T>(std::move(state));
}

// Runs task on the runtime's workers and blocks until it finishes. For tests
// and command-line entry points; never call it on a runtime worker. Like an
// awaiting task, the caller gets what escaped the task.
template <class T>
T block_on(Task<T> task) {
    auto handle = spawn(background_executor(), std::move(task));
    [[maybe_unused]] auto result = handle.wait();
    if (auto e = handle.failure()) std::rethrow_exception(e);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace kelmo::core
