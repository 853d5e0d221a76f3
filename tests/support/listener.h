#pragma once
// A blocking TCP listener on 127.0.0.1 that serves each connection on its
// own thread; the base of the loopback test servers. stop() (or the
// destructor) wakes every blocked accept and read and joins the threads.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelmo::test {

class Listener {
public:
    using Serve = std::function<void(boost::asio::ip::tcp::socket&, std::size_t index)>;

    explicit Listener(Serve serve);
    ~Listener();

    std::uint16_t port() const { return port_; }
    std::size_t accepted() const;
    boost::asio::io_context& io() { return io_; }

    // Sockets made by a serve function that stop() must also wake.
    void track(int fd);
    void untrack(int fd);

    bool stopped() const;
    // Blocks until stop() or until pred holds (checked when notify() is called).
    void wait_stopped(const std::function<bool()>& pred = {});
    void notify();
    void stop();

private:
    void accept_loop();

    Serve serve_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::size_t accepted_ = 0;
    std::vector<int> fds_;
    std::vector<std::thread> threads_;
    std::thread accept_thread_;
};

}  // namespace kelmo::test
