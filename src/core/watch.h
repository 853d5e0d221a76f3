#pragma once
// A watched value: one owner sets it, any number of receivers read the
// latest value and wait for the next change. Usable across threads.
//
//   auto [state, rx] = core::watch<Status>(Status::Idle);
//   state.set(Status::Busy);                       // owner side
//   while (co_await rx.changed()) show(*rx.borrow_and_update());
//
// changed() yields false once the owner is gone and nothing newer is left.
// Don't hold a borrow across a co_await: it keeps the owner from writing.
#include <coroutine>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "core/task.h"

namespace kelmo::core {

namespace detail {
template <class T>
struct WatchState {
    explicit WatchState(T v) : value(std::move(v)) {}
    std::shared_mutex value_mutex;
    T value;
    std::mutex mutex;  // below: version, flags, waiters
    std::uint64_t version = 0;
    bool owner_alive = true;
    std::size_t receivers = 0;
    std::vector<Waker> waiters;
};
}  // namespace detail

// Read access to the current value; holds a shared lock while alive.
template <class T>
class WatchBorrow {
public:
    WatchBorrow(std::shared_lock<std::shared_mutex> lock, const T& v) : lock_(std::move(lock)), v_(&v) {}
    const T& operator*() const { return *v_; }
    const T* operator->() const { return v_; }

private:
    std::shared_lock<std::shared_mutex> lock_;
    const T* v_;
};

template <class T>
class WatchReceiver;

// The owner side.
template <class T>
class Watch {
public:
    explicit Watch(T initial) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
    Watch(Watch&&) noexcept = default;
    Watch& operator=(Watch&& o) noexcept {
        if (this != &o) {
            close();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~Watch() { close(); }

    void set(T v) {
        modify([&](T& cur) { cur = std::move(v); });
    }
    // Changes the value in place and wakes every waiting receiver.
    template <class F>
    void modify(F&& fn) {
        std::vector<Waker> waiters;
        {
            std::unique_lock write(state_->value_mutex);
            fn(state_->value);
            std::lock_guard lock(state_->mutex);
            ++state_->version;
            waiters.swap(state_->waiters);
        }
        for (auto& w : waiters) w.wake();
    }
    // Like modify, but only wakes receivers when fn returns true.
    template <class F>
    bool modify_if(F&& fn) {
        std::vector<Waker> waiters;
        {
            std::unique_lock write(state_->value_mutex);
            if (!fn(state_->value)) return false;
            std::lock_guard lock(state_->mutex);
            ++state_->version;
            waiters.swap(state_->waiters);
        }
        for (auto& w : waiters) w.wake();
        return true;
    }

    WatchBorrow<T> borrow() const {
        std::shared_lock read(state_->value_mutex);
        return WatchBorrow<T>(std::move(read), state_->value);
    }
    WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }
    std::size_t receiver_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->receivers;
    }

private:
    void close() {
        if (!state_) return;
        std::vector<Waker> waiters;
        {
            std::lock_guard lock(state_->mutex);
            state_->owner_alive = false;
            waiters.swap(state_->waiters);
        }
        for (auto& w : waiters) w.wake();
        state_.reset();
    }
    std::shared_ptr<detail::WatchState<T>> state_;
};

template <class T>
class WatchReceiver {
public:
    explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> s) : state_(std::move(s)) {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
        seen_ = state_->version;
    }
    WatchReceiver(const WatchReceiver& o) : WatchReceiver(o.state_) { seen_ = o.seen_; }
    WatchReceiver(WatchReceiver&& o) noexcept : state_(std::move(o.state_)), seen_(o.seen_) {}
    WatchReceiver& operator=(WatchReceiver o) noexcept {
        std::swap(state_, o.state_);
        std::swap(seen_, o.seen_);
        return *this;
    }
    ~WatchReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        --state_->receivers;
    }

    WatchBorrow<T> borrow() const {
        std::shared_lock read(state_->value_mutex);
        return WatchBorrow<T>(std::move(read), state_->value);
    }
    // Borrows and marks the current version as seen.
    WatchBorrow<T> borrow_and_update() {
        std::shared_lock read(state_->value_mutex);
        {
            std::lock_guard lock(state_->mutex);
            seen_ = state_->version;
        }
        return WatchBorrow<T>(std::move(read), state_->value);
    }
    bool has_changed() const {
        std::lock_guard lock(state_->mutex);
        return state_->version != seen_;
    }

    class [[nodiscard]] ChangedAwaiter {
    public:
        using awaitable_tag = detail::AwaitableTag;
        explicit ChangedAwaiter(WatchReceiver& rx) : rx_(&rx) {}
        bool await_ready() const {
            std::lock_guard lock(rx_->state_->mutex);
            return ready_locked();
        }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            Waker w = detail::state_of(h).begin_suspend(h);
            {
                std::lock_guard lock(rx_->state_->mutex);
                if (!ready_locked()) {
                    rx_->state_->waiters.push_back(std::move(w));
                    return;
                }
            }
            w.wake();
        }
        // True when a newer value is there (now marked seen); false when
        // the owner is gone and nothing newer is left.
        bool await_resume() {
            std::lock_guard lock(rx_->state_->mutex);
            if (rx_->state_->version == rx_->seen_) return false;
            rx_->seen_ = rx_->state_->version;
            return true;
        }

    private:
        bool ready_locked() const {
            return rx_->state_->version != rx_->seen_ || !rx_->state_->owner_alive;
        }
        WatchReceiver* rx_;
    };
    // co_await rx.changed(): waits for a value newer than the last one seen.
    ChangedAwaiter changed() { return ChangedAwaiter(*this); }

private:
    std::shared_ptr<detail::WatchState<T>> state_;
    std::uint64_t seen_ = 0;
};

template <class T>
std::pair<Watch<T>, WatchReceiver<T>> watch(T initial) {
    Watch<T> w(std::move(initial));
    auto rx = w.subscribe();
    return {std::move(w), std::move(rx)};
}

}  // namespace kelmo::core
