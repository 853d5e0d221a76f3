#pragma once
// Blocking loopback TCP clients and HTTP targets for the forward tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "support/test_server.h"

namespace kelmo::kube::test_peer {

// One connection to 127.0.0.1:port with a 5 s receive limit; fd is -1 when
// the connection was refused.
class Client {
public:
    explicit Client(std::uint16_t port, const char* address = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(std::string_view data) {
        while (!data.empty()) {
            const auto n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(std::size_t(n));
        }
        return true;
    }
    void shutdown_send() { ::shutdown(fd_, SHUT_WR); }
    // Exactly n bytes, or fewer when the peer ended or the limit passed.
    std::string read_exactly(std::size_t n) {
        std::string out;
        char buf[16384];
        while (out.size() < n) {
            const auto got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0) break;
            out.append(buf, std::size_t(got));
        }
        return out;
    }
    // Everything until the peer closes (or the limit passes).
    std::string read_all() {
        std::string out;
        char buf[16384];
        for (;;) {
            const auto got = ::recv(fd_, buf, sizeof buf, 0);
            if (got <= 0) break;
            out.append(buf, std::size_t(got));
        }
        return out;
    }
    // True when the peer closed the connection (no byte came).
    bool closed_by_peer() {
        char c;
        return ::recv(fd_, &c, 1, 0) == 0;
    }
    // Ended from the other side, reset or closed, within `waits` receive
    // timeouts: a loaded machine may be slow to end it, while a connection
    // that is carried never ends (nor sends, when the client sent nothing).
    bool ended_by_peer(int waits) {
        char c;
        for (int i = 0; i < waits; ++i) {
            const auto got = ::recv(fd_, &c, 1, 0);
            if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
            if (got > 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
        }
        return false;
    }

private:
    int fd_ = -1;
};

// Whether this process holds a listening TCP socket at address:port, read from
// its descriptors and the kernel's socket table. A connection attempt instead
// could reach another test process's listener: every process leases forward
// addresses from 127.77.0.1 up, so a freed address is soon bound elsewhere,
// and the probe would both fail this check and start a connection in that
// process's test.
inline bool listens_here(std::uint16_t port, const char* address = "127.0.0.1") {
    std::set<std::string> inodes;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    in_addr want{};
    ::inet_pton(AF_INET, address, &want);
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const auto colon = local.find(':');
        if (state != "0A" || colon == std::string::npos || !inodes.contains(inode)) continue;
        // The address is the raw network-order word printed in hex; the port is in host order.
        if (std::stoul(local.substr(0, colon), nullptr, 16) == want.s_addr &&
            std::stoul(local.substr(colon + 1), nullptr, 16) == port)
            return true;
    }
    return false;
}

// A listening TCP socket on a free loopback port; the port is written to `port`.
inline int listen_on_loopback(std::uint16_t& port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, backlog);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// A loopback TCP server that reads each connection to its end and only
// then answers "read N bytes" and closes it: a peer that needs to see the
// end of its input.
class EofTarget {
public:
    EofTarget() {
        fd_ = listen_on_loopback(port_, 16);
        thread_ = std::thread([this] {
            for (;;) {
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;  // closed: the target is going
                std::thread([c] {
                    char buf[4096];
                    std::size_t total = 0;
                    for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;) total += std::size_t(n);
                    const std::string answer = "read " + std::to_string(total) + " bytes";
                    (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                    ::close(c);
                }).detach();
            }
        });
    }
    ~EofTarget() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    EofTarget(const EofTarget&) = delete;
    EofTarget& operator=(const EofTarget&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// A plain HTTP server on loopback whose "/" answers with body.
inline std::unique_ptr<test::TestServer> http_target(std::string body) {
    test::ServerOptions options;
    options.tls = false;
    auto server = std::make_unique<test::TestServer>(options);
    server->on("GET", "/", [body](const test::ServerRequest&) { return test::ServerResponse::text(body); });
    return server;
}

inline std::string http_get(std::uint16_t port, const char* address = "127.0.0.1") {
    Client c(port, address);
    if (!c.connected()) return "refused";
    c.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return c.read_all();
}

}  // namespace kelmo::kube::test_peer
