#pragma once
// Unbounded queues and one-shot values between the SSH library's tasks and
// their callers. Sends never wait and never fail the sender: a value sent to a
// queue whose receiver is gone is dropped. The queue ends for the receiver when
// every sender is gone.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kelmo::ssh {

namespace detail {

template <class T>
struct QueueState {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> items;
    int senders = 0;
    bool receiver_alive = true;
    // One waiting consumer callback: called (outside the lock) with the next
    // item, or with nothing when the queue has ended.
    std::function<void(std::optional<T>)> waiter;
    std::function<void()> notify;

    void deliver(std::unique_lock<std::mutex>& lock) {
        if (waiter && (!items.empty() || senders == 0)) {
            auto w = std::move(waiter);
            waiter = nullptr;
            std::optional<T> v;
            if (!items.empty()) {
                v = std::move(items.front());
                items.pop_front();
            }
            lock.unlock();
            w(std::move(v));
            return;
        }
        auto n = notify;
        lock.unlock();
        cv.notify_all();
        if (n) n();
    }
};

}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::QueueState<T>> s) : s_(std::move(s)) { add(); }
    Sender(const Sender& o) : s_(o.s_) { add(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) {
        release();
        s_ = std::move(o.s_);
        return *this;
    }
    ~Sender() { release(); }

    // Returns whether the value was taken (the receiver is still there).
    bool send(T value) const {
        if (!s_) return false;
        std::unique_lock lock(s_->mu);
        if (!s_->receiver_alive) return false;
        s_->items.push_back(std::move(value));
        s_->deliver(lock);
        return true;
    }
    bool valid() const { return s_ != nullptr; }
    bool receiver_alive() const {
        if (!s_) return false;
        std::lock_guard lock(s_->mu);
        return s_->receiver_alive;
    }
    void reset() {
        release();
        s_.reset();
    }

private:
    void add() {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        ++s_->senders;
    }
    void release() {
        if (!s_) return;
        std::unique_lock lock(s_->mu);
        if (--s_->senders == 0) s_->deliver(lock);
    }
    std::shared_ptr<detail::QueueState<T>> s_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::QueueState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        close();
        s_ = std::move(o.s_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    bool valid() const { return s_ != nullptr; }

    // The next value if one is waiting.
    std::optional<T> try_recv() {
        if (!s_) return std::nullopt;
        std::lock_guard lock(s_->mu);
        if (s_->items.empty()) return std::nullopt;
        T v = std::move(s_->items.front());
        s_->items.pop_front();
        return v;
    }
    // True when no value waits and every sender is gone.
    bool ended() const {
        if (!s_) return true;
        std::lock_guard lock(s_->mu);
        return s_->items.empty() && s_->senders == 0;
    }
    // Blocks up to `timeout` for the next value; nothing on time-out or end.
    std::optional<T> recv_for(std::chrono::milliseconds timeout) {
        if (!s_) return std::nullopt;
        std::unique_lock lock(s_->mu);
        s_->cv.wait_for(lock, timeout, [&] { return !s_->items.empty() || s_->senders == 0; });
        if (s_->items.empty()) return std::nullopt;
        T v = std::move(s_->items.front());
        s_->items.pop_front();
        return v;
    }
    // Calls cb once, from whichever thread completes it, with the next value or
    // with nothing when the queue has ended. One pending callback at a time.
    void async_recv(std::function<void(std::optional<T>)> cb) {
        std::unique_lock lock(s_->mu);
        s_->waiter = std::move(cb);
        s_->deliver(lock);
    }
    // Drops a pending async_recv callback.
    void cancel_recv() {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        s_->waiter = nullptr;
    }
    // Called after each send and at the end; for event-loop integration.
    void set_notify(std::function<void()> fn) {
        std::lock_guard lock(s_->mu);
        s_->notify = std::move(fn);
    }
    void close() {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        s_->receiver_alive = false;
        s_->waiter = nullptr;
        s_->notify = nullptr;
        s_->items.clear();
    }

private:
    std::shared_ptr<detail::QueueState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_queue() {
    auto s = std::make_shared<detail::QueueState<T>>();
    return {Sender<T>(s), Receiver<T>(s)};
}

// A one-shot value: a queue whose sender sends at most once.
template <class T>
class OneShotSender {
public:
    OneShotSender() = default;
    explicit OneShotSender(Sender<T> s) : s_(std::move(s)) {}
    bool send(T value) {
        bool ok = s_.send(std::move(value));
        s_.reset();
        return ok;
    }
    bool valid() const { return s_.valid(); }
    void reset() { s_.reset(); }

private:
    Sender<T> s_;
};

template <class T>
using OneShotReceiver = Receiver<T>;

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
    auto [s, r] = make_queue<T>();
    return {OneShotSender<T>(std::move(s)), std::move(r)};
}

// A single-value cell that a task publishes and readers look at.
template <class T>
class WatchCell {
public:
    void set(T v) {
        std::lock_guard lock(mu_);
        value_ = std::move(v);
        ++version_;
    }
    T get() const {
        std::lock_guard lock(mu_);
        return value_;
    }
    unsigned version() const {
        std::lock_guard lock(mu_);
        return version_;
    }

private:
    mutable std::mutex mu_;
    T value_{};
    unsigned version_ = 0;
};

}  // namespace kelmo::ssh
