/*
 * Accepts loopback connections on one thread and serves each on its own, keeping the open
 * descriptors in a list. One mutex guards that list, the stop flag and the threads. Stopping sets
 * the flag, shuts the sockets down to wake blocked calls, then joins the accept thread before the
 * serving ones.
 */
#include "support/listener.h"

#include <algorithm>
#include <sys/socket.h>

namespace kelmo::test {
using boost::asio::ip::tcp;

Listener::Listener(Serve serve) : serve_(std::move(serve)) {
    tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.bind(ep);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accept_thread_ = std::thread([this] { accept_loop(); });
}

Listener::~Listener() { stop(); }

void Listener::accept_loop() {
    for (;;) {
        auto sock = std::make_shared<tcp::socket>(io_);
        boost::system::error_code ec;
        acceptor_.accept(*sock, ec);
        // The flag is read under the lock that stop() sets it under, so no connection is added
        // after stop() has walked fds_.
        std::unique_lock lock(mu_);
        if (stopping_) return;
        if (ec) continue;
        std::size_t index = accepted_++;
        fds_.push_back(sock->native_handle());
        threads_.emplace_back([this, sock, index] {
            serve_(*sock, index);
            // Untracked before the close, so stop() cannot shut down a reused descriptor number.
            untrack(sock->native_handle());
            boost::system::error_code ignored;
            sock->close(ignored);
        });
    }
}

std::size_t Listener::accepted() const {
    std::unique_lock lock(mu_);
    return accepted_;
}

void Listener::track(int fd) {
    std::unique_lock lock(mu_);
    fds_.push_back(fd);
    if (stopping_) ::shutdown(fd, SHUT_RDWR);
}

void Listener::untrack(int fd) {
    std::unique_lock lock(mu_);
    fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
}

bool Listener::stopped() const {
    std::unique_lock lock(mu_);
    return stopping_;
}

void Listener::wait_stopped(const std::function<bool()>& pred) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return stopping_ || (pred && pred()); });
}

void Listener::notify() {
    std::unique_lock lock(mu_);
    cv_.notify_all();
}

void Listener::stop() {
    {
        std::unique_lock lock(mu_);
        if (stopping_) return;
        stopping_ = true;
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
        cv_.notify_all();
    }
    // Once this thread is gone nothing adds to threads_, so the swap below takes them all.
    accept_thread_.join();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    std::vector<std::thread> threads;
    {
        std::unique_lock lock(mu_);
        threads.swap(threads_);
    }
    // Joined without the lock, which the serving threads need for untrack().
    for (auto& t : threads) t.join();
}

}  // namespace kelmo::test
