#pragma once
// A TLS socket's bytes read ahead of the TLS layer, by a reader on a strand of
// its own: a bulk stream's system calls (and, on loopback, the sender's side
// of TCP that a read's window update runs) then overlap decrypting what came
// before, where one strand did both in turn. Bounded: past kAhead the reader
// here stops and TCP holds the peer back, as before. Private to net.
//
//   auto ahead = SocketReadAhead::open(fd);  // none when the descriptor cannot be duplicated
//   ahead->start();
//   auto got = ahead->take(into, size);      // bytes, the end, a failure or none yet
//   ahead->when_ready(resume);                // resume(stopped) once there is something to take
//   ahead->stop();                           // before the socket is closed
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kelmo::net::detail {

class SocketReadAhead : public std::enable_shared_from_this<SocketReadAhead> {
public:
    static constexpr std::size_t kAhead = 2u << 20;
    static constexpr std::size_t kChunk = 256u << 10;
    // Past a burst of kBulkBurst before the socket ran dry, the next wait
    // asks the kernel to wake it once kBulkWake bytes are in, or after
    // kBulkWakeAfter (the stream's end, a slow peer): on loopback every
    // wake-up is the sender's to pay, one for each segment.
    static constexpr std::size_t kBulkBurst = 256u << 10;
    static constexpr int kBulkWake = 256 << 10;
    static constexpr std::chrono::microseconds kBulkWakeAfter{1000};

    // Reads a duplicate of `fd` (a non-blocking socket), waited for on the
    // runtime, so the socket's own context holds no operation of this one;
    // the duplicate is closed by stop(), before the socket is.
    static std::shared_ptr<SocketReadAhead> open(int fd);
    explicit SocketReadAhead(int duplicate);
    SocketReadAhead(const SocketReadAhead&) = delete;
    SocketReadAhead& operator=(const SocketReadAhead&) = delete;

    void start();

    // Bytes (n > 0); none with the peer's end (ended) or the system's error
    // (failure, an errno) once everything before them was taken; or none yet.
    struct Taken {
        std::size_t n = 0;
        bool ended = false;
        int failure = 0;
    };
    Taken take(char* into, std::size_t length);
    std::size_t held() const;

    // `ready` runs once, from whichever thread brings it: with false once
    // take() has something to say, with true once stopped. At once when
    // either holds already. One waiter at a time.
    void when_ready(std::function<void(bool stopped)> ready);
    // Forgets the waiter; true when there was one (it will not run).
    bool drop_waiter();

    // No system call on the socket once this returns; a waiter runs with true.
    void stop();

private:
    struct Chunk {
        std::shared_ptr<char[]> bytes;
        std::size_t begin = 0, end = 0;
    };
    void run();
    void wait();
    void set_wake_level(bool bulk);  // under fd_mu_
    void commit(std::size_t n);
    void finish(int failure);

    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    // Held over each system call and wait and by stop(): the duplicate is
    // not closed (and its number reused) under them.
    std::mutex fd_mu_;
    boost::asio::posix::stream_descriptor descriptor_;  // under fd_mu_
    bool stopped_ = false;                              // under fd_mu_

    // The reader's own, on strand_: the buffer it reads into, what it read
    // since its last wait, and the wait's time limit while woken for bulk.
    std::shared_ptr<char[]> fill_;
    std::size_t used_ = 0;
    std::size_t burst_ = 0;
    boost::asio::steady_timer wake_timer_;
    bool bulk_wake_ = false;  // under fd_mu_: SO_RCVLOWAT is kBulkWake

    mutable std::mutex mu_;  // after fd_mu_ where both are held
    std::deque<Chunk> chunks_;
    std::size_t held_ = 0;
    bool paused_ = false;  // at the bound: take() starts the reader again
    bool ended_ = false;
    int failure_ = 0;
    bool done_stopping_ = false;  // stopped_, as the queue's side sees it
    std::function<void(bool)> waiter_;
};

}  // namespace kelmo::net::detail
