#pragma once
// A loopback TCP peer for the fuzz targets of the HTTP and WebSocket
// readers: each connection's request head is read, then `answer` gives the
// bytes it is answered with, and the connection is closed after them, so a
// reader that waits for more sees the end at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kelmo::fuzz {

class RawPeer {
public:
    // The request head (through its blank line) in, the answer's bytes out.
    using Answer = std::function<std::string(const std::string& head)>;

    RawPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 64);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& scheme, const std::string& path) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    void set_answer(Answer answer) {
        std::lock_guard lock(mu_);
        answer_ = std::move(answer);
    }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            // One thread a connection: a client may open one ahead of its request.
            std::thread([this, fd] { answer_on(fd); }).detach();
        }
    }

    void answer_on(int fd) {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < (1u << 20)) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            head.append(buf, static_cast<std::size_t>(n));
        }
        Answer answer;
        {
            std::lock_guard lock(mu_);
            answer = answer_;
        }
        const std::string bytes = answer ? answer(head) : std::string();
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        // Until the reader is done: what it still sends is dropped.
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        ::close(fd);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mu_;
    Answer answer_;
};

}  // namespace kelmo::fuzz
