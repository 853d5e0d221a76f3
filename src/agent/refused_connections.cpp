/*
 * Sends a final line to a connected client, shuts down the write side, then reads and discards
 * what the client still sends until it closes, falls quiet or runs out of time. One free function
 * does this on the calling thread; the class hands descriptors to a single background thread that
 * polls them all. Callers queue a descriptor under the mutex and write a byte to a pipe, which
 * wakes the poll so that the thread collects the queue.
 */
#include "agent/refused_connections.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace kelmo::agent {

namespace {

// Reads what is there; false once the client closed or failed.
bool drop_pending(int fd) {
    std::array<char, 65536> buf;
    for (;;) {
        // MSG_DONTWAIT keeps this from blocking on a blocking socket once its buffer is empty; a
        // return of 0 is the client's close and ends in false below.
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace

void answer_and_read_out(int fd, std::string_view line, std::chrono::milliseconds patience,
                         std::chrono::milliseconds quiet) {
    (void)platform::write_all(fd, line);
    ::shutdown(fd, SHUT_WR);
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{fd, POLLIN, 0};
        // With 600 ms of patience left and a quiet limit of 1000, this waits 600; a timeout
        // returns 0 and ends the reading.
        const int n = ::poll(&p, 1, static_cast<int>(std::min(left, quiet).count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !drop_pending(fd)) return;
    }
}

RefusedConnections::RefusedConnections(std::chrono::milliseconds patience, std::chrono::milliseconds quiet)
    : patience_(patience), quiet_(quiet) {
    int ends[2];
    // Non-blocking at both ends: a full pipe can't stall a caller in answer, and the draining loop
    // in run ends when the pipe is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // then each is closed after its answer
    wake_read_ = platform::Fd(ends[0]);
    wake_write_ = platform::Fd(ends[1]);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        wake_write_.reset();
    }
}

RefusedConnections::~RefusedConnections() {
    {
        std::lock_guard lock(mutex_);
        // Set before the wake byte, so the woken thread finds it at the top of its loop.
        stopping_ = true;
    }
    if (wake_write_) (void)!::write(wake_write_.get(), "x", 1);
    if (thread_.joinable()) thread_.join();
}

void RefusedConnections::answer(platform::Fd fd, std::string_view line) {
    (void)platform::write_all(fd.get(), line);
    ::shutdown(fd.get(), SHUT_WR);
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        // Counts queued and polled connections together; returning here destroys `fd` instead of
        // queueing it.
        if (held_ >= kMostHeld) return;
        ++held_;
        const auto now = std::chrono::steady_clock::now();
        incoming_.push_back({std::move(fd), now + patience_, now + quiet_});
    }
    (void)!::write(wake_write_.get(), "x", 1);
}

void RefusedConnections::run() {
    std::vector<Held> held;
    std::vector<pollfd> polled;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            for (auto& h : incoming_) held.push_back(std::move(h));
            incoming_.clear();
        }
        const auto now = std::chrono::steady_clock::now();
        const auto before = held.size();
        std::erase_if(held, [&](const Held& h) { return h.until <= now || h.quiet_until <= now; });
        int wait_ms = -1;
        for (const auto& h : held) {
            const auto end = std::min(h.until, h.quiet_until);
            // The cast rounds down, so 0.4 ms left would give a zero timeout and a busy loop;
            // adding 1 makes it 1 ms.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
            wait_ms = wait_ms < 0 ? static_cast<int>(left) : std::min(wait_ms, static_cast<int>(left));
        }
        polled.assign(1, pollfd{wake_read_.get(), POLLIN, 0});
        for (const auto& h : held) polled.push_back(pollfd{h.fd.get(), POLLIN, 0});
        std::size_t gone = before - held.size();
        // After an expiry the poll is skipped for this pass, so the freed places are subtracted
        // from held_ before the thread can block.
        if (gone == 0) {
            if (::poll(polled.data(), polled.size(), wait_ms) < 0 && errno != EINTR) return;
            if (polled[0].revents) {
                std::array<char, 64> drain;
                while (::read(wake_read_.get(), drain.data(), drain.size()) > 0) {
                }
            }
            std::vector<Held> kept;
            kept.reserve(held.size());
            const auto read_at = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < held.size(); ++i) {
                // Slot 0 is the wake pipe, so held[i] matches polled[i + 1]; `held` must not
                // change between the poll and this loop.
                if (polled[i + 1].revents == 0) {
                    kept.push_back(std::move(held[i]));
                } else if (drop_pending(held[i].fd.get())) {
                    held[i].quiet_until = read_at + quiet_;
                    kept.push_back(std::move(held[i]));
                } else {
                    ++gone;
                }
            }
            held = std::move(kept);
        }
        if (gone > 0) {
            std::lock_guard lock(mutex_);
            held_ -= gone;
        }
    }
}

}  // namespace kelmo::agent
