#pragma once
// A fair mutex for tasks: waiters get the lock in arrival order, handed over
// directly on unlock, so a newcomer never overtakes a queued waiter. A waiter
// whose task is cancelled leaves the queue (or passes the lock on when it had
// just been handed it). Usable from tasks on different executors.
//
//   auto guard = co_await mutex.lock();   // unlocked when guard is dropped
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "core/task.h"

namespace kelmo::core {

class AsyncMutex {
    struct Waiter {
        Waker waker;
        bool granted = false;
        bool gone = false;
    };

public:
    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;
    ~AsyncMutex();

    class [[nodiscard]] Guard {
    public:
        Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
        Guard& operator=(Guard&& o) noexcept {
            if (this != &o) {
                unlock();
                m_ = std::exchange(o.m_, nullptr);
            }
            return *this;
        }
        ~Guard() { unlock(); }
        void unlock() {
            if (auto* m = std::exchange(m_, nullptr)) m->unlock();
        }
        bool owns_lock() const { return m_ != nullptr; }

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* m) : m_(m) {}
        AsyncMutex* m_;
    };

    class [[nodiscard]] LockAwaiter {
    public:
        using awaitable_tag = detail::AwaitableTag;
        explicit LockAwaiter(AsyncMutex& m) : m_(&m) {}
        LockAwaiter(LockAwaiter&& o) noexcept
            : m_(std::exchange(o.m_, nullptr)), node_(std::move(o.node_)), acquired_(o.acquired_) {}
        LockAwaiter& operator=(LockAwaiter&&) = delete;
        ~LockAwaiter();

        bool await_ready() {
            acquired_ = m_->try_acquire();
            return acquired_;
        }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            enqueue(detail::state_of(h).begin_suspend(h));
        }
        Guard await_resume();

    private:
        // Queues behind the holder, or takes the lock freed meanwhile.
        void enqueue(Waker w);
        AsyncMutex* m_;
        std::shared_ptr<Waiter> node_;
        bool acquired_ = false;
        bool resumed_ = false;
    };

    // co_await m.lock() -> Guard.
    LockAwaiter lock() { return LockAwaiter(*this); }
    // Succeeds only when the mutex is free and nobody is queued.
    std::optional<Guard> try_lock();
    bool is_locked() const;

private:
    bool try_acquire();
    void unlock();

    mutable std::mutex mutex_;
    bool locked_ = false;
    std::deque<std::shared_ptr<Waiter>> queue_;
};

}  // namespace kelmo::core
