#pragma once
// Loopback TCP for the forward engines, as core tasks: a listener and
// connections whose operations all run on one strand each, so close() from
// any thread is safe while an operation is pending (it completes with an
// error). Buffers belong to the connection, so a task may be dropped while
// it waits. Private to kube/forward.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "core/task.h"

namespace kelmo::kube::detail {

class TcpConn {
public:
    struct Impl;
    explicit TcpConn(std::shared_ptr<Impl> impl);

    // Up to read_size bytes into the connection's own buffer (made at the
    // first read, given back at the end of the stream or a failure); empty
    // at the end of the stream. The view lasts until the next read.
    core::Task<Result<std::string_view>> read_some();
    // Reads into buf from `at` on (up to its size) and gives it back whole,
    // with the count read (0 at the end of the stream): a buffer used again
    // keeps its size, so it is never filled anew. The buffer travels with
    // the read, so the task may be dropped while it waits.
    struct Filled {
        std::string buf;
        std::size_t n = 0;
    };
    core::Task<Result<Filled>> read_filling(std::string buf, std::size_t at);
    // What the socket holds now, read into `into` without waiting: 0 when
    // nothing is at hand, at the end of the stream, on a failure or once
    // closed (a read above then tells which). Not while a read is going on.
    std::size_t read_now(char* into, std::size_t size);
    core::Task<Status> write_all(std::string bytes);
    // The pieces in order, in as few system calls as the socket takes.
    core::Task<Status> write_all(std::vector<std::string> pieces);
    // What the socket takes of bytes at once, without waiting: 0 when it is
    // full or closed, or while a write_all still goes on (never ahead of it).
    std::size_t write_now(std::string_view bytes);
    void set_no_delay();
    // TCP keepalive probes after `idle` without traffic: a client that has
    // gone whole then fails the socket (its reset), which gone() sees.
    void keep_alive(std::chrono::seconds idle);
    // The socket failed or was reset, or it was closed here.
    bool gone() const;
    void shutdown_send();
    void close();

private:
    std::shared_ptr<Impl> impl_;
};

class TcpListener {
public:
    struct Impl;
    // address is a dotted IPv4 text; port 0 lets the system choose. The
    // error carries the system's text; in_use tells address-in-use apart.
    struct BindError {
        bool in_use = false;
        std::string text;
    };
    // backlog 0 takes the system's largest.
    static std::variant<std::shared_ptr<TcpListener>, BindError> bind(const std::string& address, std::uint16_t port,
                                                                      int backlog = 0);
    explicit TcpListener(std::shared_ptr<Impl> impl);

    std::uint16_t port() const;
    std::string address() const;
    // read_size: the read buffer of each accepted connection.
    core::Task<Result<std::shared_ptr<TcpConn>>> accept(std::size_t read_size);
    void close();

private:
    std::shared_ptr<Impl> impl_;
};

// A connection to a loopback address (tests and the benchmark use it too).
core::Task<Result<std::shared_ptr<TcpConn>>> tcp_connect(std::string address, std::uint16_t port, std::size_t read_size);

}  // namespace kelmo::kube::detail
