#pragma once
// A channel for exactly one value, usable across threads.
//
//   auto [tx, rx] = core::oneshot<int>();
//   core::spawn_blocking([tx = std::move(tx)]() mutable { tx.send(42); });
//   std::optional<int> v = co_await rx;   // nullopt: the sender was dropped
//
// Dropping the sender without sending reads as closed. Dropping the receiver
// makes send() return false, so the producer can stop early.
#include <condition_variable>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/doorbell.h"
#include "core/task.h"
#include "core/try_recv.h"

namespace kelmo::core {

namespace detail {
template <class T>
struct OneshotState {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
    Waker waiter;
    std::shared_ptr<DoorbellState> bell;  // rung by the send or the sender's drop

    bool ready_locked() const { return value.has_value() || !sender_alive; }
};
}  // namespace detail

template <class T>
class OneshotSender {
public:
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& o) noexcept {
        if (this != &o) {
            close();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~OneshotSender() { close(); }

    // Delivers the value; false when the receiver is gone (or already sent).
    bool send(T value) {
        auto s = std::move(state_);
        if (!s) return false;
        Waker w;
        std::shared_ptr<detail::DoorbellState> bell;
        {
            std::lock_guard lock(s->mutex);
            s->sender_alive = false;
            if (!s->receiver_alive) return false;
            s->value.emplace(std::move(value));
            w = std::move(s->waiter);
            bell = std::move(s->bell);
        }
        s->cv.notify_all();
        w.wake();
        if (bell) bell->ring();
        return true;
    }

    // True once the receiver was dropped.
    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

private:
    void close() {
        auto s = std::move(state_);
        if (!s) return;
        Waker w;
        std::shared_ptr<detail::DoorbellState> bell;
        {
            std::lock_guard lock(s->mutex);
            s->sender_alive = false;
            w = std::move(s->waiter);
            bell = std::move(s->bell);
        }
        s->cv.notify_all();
        w.wake();
        if (bell) bell->ring();
    }
    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
public:
    using awaitable_tag = detail::AwaitableTag;

    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& o) noexcept {
        if (this != &o) {
            close();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~OneshotReceiver() { close(); }

    // The value, nothing yet, or closed (sender dropped, or value taken).
    TryRecv<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        if (state_->value) return TryRecv<T>::of(std::move(*take_locked()));
        return state_->sender_alive ? TryRecv<T>::empty() : TryRecv<T>::closed();
    }

    // Rings bell when the value arrives or the sender goes (at once when
    // either already happened), for a task that waits on several sources.
    void attach(const Doorbell& bell) {
        bool ready = false;
        {
            std::lock_guard lock(state_->mutex);
            state_->bell = bell.state();
            ready = state_->ready_locked();
        }
        if (ready) bell.ring();
    }

    // Blocks the calling thread; for non-task callers only.
    std::optional<T> wait() {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return state_->ready_locked(); });
        return take_locked();
    }

    class Awaiter {
    public:
        explicit Awaiter(OneshotReceiver& rx) : rx_(rx) {}
        bool await_ready() const {
            std::lock_guard lock(rx_.state_->mutex);
            return rx_.state_->ready_locked();
        }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            Waker w = detail::state_of(h).begin_suspend(h);
            {
                std::lock_guard lock(rx_.state_->mutex);
                if (!rx_.state_->ready_locked()) {
                    std::swap(rx_.state_->waiter, w);  // an older waiter leaves with w
                    return;
                }
            }
            w.wake();
        }
        std::optional<T> await_resume() {
            std::lock_guard lock(rx_.state_->mutex);
            return rx_.take_locked();
        }

    private:
        OneshotReceiver& rx_;
    };
    // co_await rx: the value, or nullopt when the sender was dropped.
    Awaiter operator co_await() { return Awaiter(*this); }

private:
    std::optional<T> take_locked() {
        std::optional<T> out = std::move(state_->value);
        state_->value.reset();
        state_->sender_alive = false;  // a oneshot yields once
        return out;
    }
    void close() {
        auto s = std::move(state_);
        if (!s) return;
        std::optional<T> dropped;
        Waker w;
        {
            std::lock_guard lock(s->mutex);
            s->receiver_alive = false;
            dropped = std::move(s->value);
            w = std::move(s->waiter);
        }
    }
    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
    auto s = std::make_shared<detail::OneshotState<T>>();
    return {OneshotSender<T>(s), OneshotReceiver<T>(s)};
}

}  // namespace kelmo::core
