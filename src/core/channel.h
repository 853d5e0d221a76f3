#pragma once
// Unbounded multi-producer, single-consumer channel, usable across threads.
//
//   auto [tx, rx] = core::channel<Event>();
//   tx.send(ev);                                  // false once rx is gone
//   while (auto ev = co_await rx.recv()) { ... }  // nullopt: closed and drained
//
// Senders are copyable; the channel closes when the last sender is dropped
// (the receiver still drains what was sent) or when the receiver is dropped
// or closed (sends fail from then on, queued values are discarded).
#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/doorbell.h"
#include "core/task.h"
#include "core/try_recv.h"

namespace kelmo::core {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_open = true;
    Waker waiter;
    std::shared_ptr<DoorbellState> bell;  // rung on every send and on the close
    std::vector<std::function<void()>> on_receiver_closed;

    bool ready_locked() const { return !queue.empty() || senders == 0; }
};
}  // namespace detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Sender(const Sender& o) : state_(o.state_) {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Queues value; false when the receiver is gone.
    bool send(T value) const {
        if (!state_) return false;
        Waker w;
        std::shared_ptr<detail::DoorbellState> bell;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_open) return false;
            state_->queue.push_back(std::move(value));
            w = std::move(state_->waiter);
            if (state_->bell) bell = state_->bell;
        }
        state_->cv.notify_one();
        w.wake();
        if (bell) bell->ring();
        return true;
    }

    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_open;
    }

    // Runs fn once when the receiver is dropped or closed (at once if it
    // already is), on the thread that closes it. Producers that own a socket
    // use it to stop reading.
    void on_receiver_closed(std::function<void()> fn) const {
        if (!state_) return fn();
        {
            std::lock_guard lock(state_->mutex);
            if (state_->receiver_open) {
                state_->on_receiver_closed.push_back(std::move(fn));
                return;
            }
        }
        fn();
    }

private:
    void release() {
        auto s = std::move(state_);
        if (!s) return;
        Waker w;
        std::shared_ptr<detail::DoorbellState> bell;
        {
            std::lock_guard lock(s->mutex);
            if (--s->senders > 0) return;
            w = std::move(s->waiter);
            bell = std::move(s->bell);
        }
        s->cv.notify_all();
        w.wake();
        if (bell) bell->ring();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            close();
            discard();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~Receiver() {
        close();
        discard();
    }

    // The next value, nothing queued, or closed (no senders left and drained,
    // or this receiver closed).
    TryRecv<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty()) return TryRecv<T>::of(pop_locked());
        return state_->senders == 0 || !state_->receiver_open ? TryRecv<T>::closed()
                                                              : TryRecv<T>::empty();
    }

    // Rings bell on every send from now on and when the last sender goes
    // (at once when something is already there), for a task that waits on
    // several sources together. One bell per channel.
    void attach(const Doorbell& bell) {
        bool ready = false;
        {
            std::lock_guard lock(state_->mutex);
            state_->bell = bell.state();
            ready = state_->ready_locked();
        }
        if (ready) bell.ring();
    }

    class [[nodiscard]] RecvAwaiter {
    public:
        using awaitable_tag = detail::AwaitableTag;
        explicit RecvAwaiter(detail::ChannelState<T>& s) : s_(s) {}
        bool await_ready() const {
            std::lock_guard lock(s_.mutex);
            return s_.ready_locked() || !s_.receiver_open;
        }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            Waker w = detail::state_of(h).begin_suspend(h);
            {
                std::lock_guard lock(s_.mutex);
                if (!s_.ready_locked() && s_.receiver_open) {
                    std::swap(s_.waiter, w);
                    return;
                }
            }
            w.wake();
        }
        std::optional<T> await_resume() {
            std::lock_guard lock(s_.mutex);
            if (s_.queue.empty()) return std::nullopt;
            std::optional<T> out(std::move(s_.queue.front()));
            s_.queue.pop_front();
            return out;
        }

    private:
        detail::ChannelState<T>& s_;
    };

    // co_await rx.recv(): the next value, or nullopt once closed and drained.
    RecvAwaiter recv() { return RecvAwaiter(*state_); }

    // Blocks the calling thread; for non-task callers only.
    std::optional<T> recv_blocking() {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return state_->ready_locked() || !state_->receiver_open; });
        if (state_->queue.empty()) return std::nullopt;
        return pop_locked();
    }

    // Stops the channel: sends fail from now on; values already queued can
    // still be received.
    void close() {
        if (!state_) return;
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_open) return;
            state_->receiver_open = false;
            callbacks.swap(state_->on_receiver_closed);
        }
        for (auto& fn : callbacks) fn();
    }

private:
    // Queued values and a parked waiter die outside the lock: their
    // destructors may reach back into this channel.
    void discard() {
        if (!state_) return;
        std::deque<T> dropped;
        Waker w;
        std::shared_ptr<detail::DoorbellState> bell;
        std::lock_guard lock(state_->mutex);
        dropped.swap(state_->queue);
        w = std::move(state_->waiter);
        bell = std::move(state_->bell);
    }
    T pop_locked() {
        T v = std::move(state_->queue.front());
        state_->queue.pop_front();
        return v;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto s = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace kelmo::core
