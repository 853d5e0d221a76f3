/*
 * Runs a receive loop on its own strand and queues what it reads for a consumer on another
 * executor. start() posts run(), which reads until the socket is dry (wait() arms the next run),
 * the queue is at its bound (take() posts the next run) or the stream ends or fails (finish()
 * records which). fd_mu_ guards the descriptor, mu_ the queue and the waiter. A waiter is called
 * after mu_ is released, so it may call back into take() or when_ready().
 */
#include "net/detail/socket_read_ahead.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/runtime.h"

namespace kelmo::net::detail {

namespace asio = boost::asio;

std::shared_ptr<SocketReadAhead> SocketReadAhead::open(int fd) {
    // Both descriptors share one socket: closing this one leaves the connection up, but an option
    // set through it, such as SO_RCVLOWAT, applies to fd too.
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return nullptr;
    return std::make_shared<SocketReadAhead>(duplicate);
}

SocketReadAhead::SocketReadAhead(int duplicate)
    : strand_(asio::make_strand(core::runtime())), descriptor_(strand_, duplicate), wake_timer_(strand_) {}

void SocketReadAhead::start() {
    asio::post(strand_, [self = shared_from_this()] { self->run(); });
}

void SocketReadAhead::run() {
    wake_timer_.cancel();
    for (;;) {
        std::unique_lock fd_lock(fd_mu_);
        if (stopped_) return;
        {
            std::lock_guard lock(mu_);
            // Checked and flagged under one lock, so a take() cannot drain the queue in between
            // and leave the reader paused for good. The bound may be passed by one read: just
            // under 2 MiB held, plus up to 256 KiB.
            if (held_ >= kAhead) {
                paused_ = true;
                return;
            }
        }
        if (!fill_ || used_ == kChunk) {
            fill_ = std::make_shared_for_overwrite<char[]>(kChunk);
            used_ = 0;
        }
        const auto n = ::recv(descriptor_.native_handle(), fill_.get() + used_, kChunk - used_, MSG_DONTWAIT);
        const int error = errno;
        // Released before wait(), which locks it again, and before a waiter runs.
        fd_lock.unlock();
        if (n > 0) {
            burst_ += static_cast<std::size_t>(n);
            commit(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && error == EINTR) continue;
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return wait();
        return finish(n == 0 ? 0 : error);
    }
}

void SocketReadAhead::wait() {
    // An idle stream keeps no buffer of its own.
    if (fill_ && fill_.use_count() == 1) fill_.reset();
    // A burst of 300 KiB asks for the bulk level, one of 40 KiB for a single byte. A pause at the
    // bound does not reset the count.
    const bool bulk = std::exchange(burst_, 0) >= kBulkBurst;
    std::lock_guard fd_lock(fd_mu_);
    if (stopped_) return;
    set_wake_level(bulk);
    if (bulk_wake_) {
        wake_timer_.expires_after(kBulkWakeAfter);
        wake_timer_.async_wait(asio::bind_executor(strand_, [self = shared_from_this()](boost::system::error_code ec) {
            if (ec) return;
            std::lock_guard fd_lock(self->fd_mu_);
            if (!self->stopped_) self->set_wake_level(false);
        }));
    }
    // The error is ignored: run() checks stopped_, and its recv reports a socket failure.
    descriptor_.async_wait(asio::posix::stream_descriptor::wait_read,
                           asio::bind_executor(strand_, [self = shared_from_this()](boost::system::error_code) {
                               self->run();
                           }));
}

void SocketReadAhead::set_wake_level(bool bulk) {
    if (bulk_wake_ == bulk) return;
    // Lowering it wakes a wait at once when bytes are in.
    const int level = bulk ? kBulkWake : 1;
    if (::setsockopt(descriptor_.native_handle(), SOL_SOCKET, SO_RCVLOWAT, &level, sizeof level) == 0) bulk_wake_ = bulk;
}

void SocketReadAhead::commit(std::size_t n) {
    std::function<void(bool)> ready;
    {
        std::lock_guard lock(mu_);
        // Adjoining reads share an entry: 1000 bytes, then 500, make one chunk 0..1500. Had the
        // first been taken already, the second gets its own, 1000..1500.
        if (!chunks_.empty() && chunks_.back().bytes == fill_ && chunks_.back().end == used_) {
            chunks_.back().end += n;
        } else {
            chunks_.push_back(Chunk{fill_, used_, used_ + n});
        }
        used_ += n;
        held_ += n;
        ready.swap(waiter_);
    }
    if (ready) ready(false);
}

void SocketReadAhead::finish(int failure) {
    std::function<void(bool)> ready;
    {
        std::lock_guard lock(mu_);
        if (failure == 0) ended_ = true;
        else failure_ = failure;
        ready.swap(waiter_);
    }
    if (ready) ready(false);
}

SocketReadAhead::Taken SocketReadAhead::take(char* into, std::size_t length) {
    Taken taken;
    bool resume = false;
    {
        std::lock_guard lock(mu_);
        while (length > 0 && !chunks_.empty()) {
            auto& c = chunks_.front();
            const std::size_t k = std::min(length, c.end - c.begin);
            std::memcpy(into, c.bytes.get() + c.begin, k);
            into += k;
            length -= k;
            taken.n += k;
            c.begin += k;
            if (c.begin == c.end) chunks_.pop_front();
        }
        held_ -= taken.n;
        // The call that takes the last bytes does not report the end; the next one does.
        if (taken.n == 0) {
            taken.ended = ended_;
            taken.failure = failure_;
        }
        // Resuming at half (1 MiB) spares a post for every small take; clearing the flag keeps it
        // to one post per pause.
        if (paused_ && held_ <= kAhead / 2) {
            paused_ = false;
            resume = true;
        }
    }
    if (resume) asio::post(strand_, [self = shared_from_this()] { self->run(); });
    return taken;
}

std::size_t SocketReadAhead::held() const {
    std::lock_guard lock(mu_);
    return held_;
}

void SocketReadAhead::when_ready(std::function<void(bool)> ready) {
    bool now = false, stopped = false;
    {
        // Checked and stored under the lock commit() and finish() use, so no wake falls in
        // between.
        std::lock_guard lock(mu_);
        stopped = done_stopping_;
        now = stopped || !chunks_.empty() || ended_ || failure_ != 0;
        if (!now) waiter_ = std::move(ready);
    }
    if (now) ready(stopped);
}

// False also covers a waiter already swapped out and about to run, so the caller must leave the
// completion to it.
bool SocketReadAhead::drop_waiter() {
    std::lock_guard lock(mu_);
    const bool had = static_cast<bool>(waiter_);
    waiter_ = nullptr;
    return had;
}

void SocketReadAhead::stop() {
    {
        std::lock_guard fd_lock(fd_mu_);
        // The socket's own reads (a teardown's) wait for a byte again.
        set_wake_level(false);
        stopped_ = true;
        boost::system::error_code ec;
        descriptor_.close(ec);
    }
    std::function<void(bool)> ready;
    {
        std::lock_guard lock(mu_);
        done_stopping_ = true;
        ready.swap(waiter_);
    }
    if (ready) ready(true);
}

}  // namespace kelmo::net::detail
