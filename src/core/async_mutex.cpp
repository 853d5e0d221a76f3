#include "core/async_mutex.h"

#include <cstdio>
#include <cstdlib>

namespace kelmo::core {

AsyncMutex::~AsyncMutex() {
    std::lock_guard lock(mutex_);
    for (const auto& w : queue_) {
        if (!w->gone) {
            std::fputs("kelmo: AsyncMutex destroyed while tasks wait for it\n", stderr);
            std::abort();
        }
    }
}

bool AsyncMutex::try_acquire() {
    std::lock_guard lock(mutex_);
    if (locked_ || !queue_.empty()) return false;
    locked_ = true;
    return true;
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    if (!try_acquire()) return std::nullopt;
    return Guard(this);
}

bool AsyncMutex::is_locked() const {
    std::lock_guard lock(mutex_);
    return locked_;
}

void AsyncMutex::unlock() {
    Waker next;
    {
        std::lock_guard lock(mutex_);
        while (!queue_.empty()) {
            auto w = std::move(queue_.front());
            queue_.pop_front();
            if (w->gone) continue;
            w->granted = true;  // the lock stays held, now on its behalf
            next = std::move(w->waker);
            break;
        }
        if (!next.valid()) locked_ = false;
    }
    // If that task dies before it runs, its awaiter passes the lock on.
    next.wake();
}

void AsyncMutex::LockAwaiter::enqueue(Waker w) {
    {
        std::lock_guard lock(m_->mutex_);
        if (m_->locked_ || !m_->queue_.empty()) {
            node_ = std::make_shared<Waiter>();
            node_->waker = std::move(w);
            m_->queue_.push_back(node_);
            return;
        }
        m_->locked_ = true;
        acquired_ = true;
    }
    w.wake();
}

AsyncMutex::Guard AsyncMutex::LockAwaiter::await_resume() {
    resumed_ = true;
    node_.reset();
    return Guard(m_);
}

AsyncMutex::LockAwaiter::~LockAwaiter() {
    if (!m_ || resumed_) return;
    // The task was cancelled while suspended here.
    bool owns = acquired_;
    Waker dropped;
    if (node_) {
        std::lock_guard lock(m_->mutex_);
        if (node_->granted) {
            owns = true;
        } else {
            node_->gone = true;
            dropped = std::move(node_->waker);
        }
    }
    if (owns) m_->unlock();
}

}  // namespace kelmo::core
