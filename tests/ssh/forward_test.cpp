/*
 * Starts local, remote and dynamic (SOCKS) forwards through an sshd fixture and checks both the
 * bytes they carry and the events they report. Small loopback servers play the target, while curl
 * or raw sockets play the client. A forward's handle has an event queue and a stop channel: Watch
 * drains the queue into a list, and tests wait on that list for a listening address, a connection
 * count or the end. The usual order is to start, wait for the address (listen port 0 asks for a
 * free one), pass data, send stop and wait for the end event.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "ssh/forward/forward.h"
#include "ssh/sftp_fixture.h"

namespace kelmo::ssh::test {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 at a free port; the port goes to `port`.
int listen_on_loopback(uint16_t& port) {
    // The address is zeroed, so the port is 0 and the kernel picks a free one at bind. getsockname
    // then reads back which. The caller owns the returned descriptor.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A loopback HTTP server answering every request with "hello".
class HttpServer {
public:
    // The socket is already listening when the constructor returns, so a client may connect at
    // once, even if the thread has not reached accept yet.
    HttpServer() {
        fd_ = listen_on_loopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    // The shutdown wakes a thread blocked in accept, which then fails and ends the loop. Joining
    // without it could wait forever.
    ~HttpServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    void serve() {
        // Connections are served one after the other on this single thread, which is enough for
        // one curl at a time.
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            // Collects the request up to the blank line that ends its headers, or until the client
            // stops sending. The request is not looked at, and a body is not waited for.
            std::string req;
            char buf[1024];
            ssize_t n;
            while (req.find("\r\n\r\n") == std::string::npos && (n = ::read(c, buf, sizeof buf)) > 0) req.append(buf, size_t(n));
            const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
            (void)!::write(c, reply.data(), reply.size());
            ::close(c);
        }
    }
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A loopback server that echoes what it reads on each connection and closes it at the client's EOF.
class EchoServer {
public:
    EchoServer() {
        fd_ = listen_on_loopback(port_);
        acceptor_ = std::thread([this] { serve(); });
    }
    // The order matters. The acceptor is joined first, so no connection or worker can be added
    // afterwards. Shutting the connections down then ends the workers' reads, and only after the
    // workers are joined are the descriptors closed, so that no worker can touch a number that has
    // been reused.
    ~EchoServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (int c : open_) ::shutdown(c, SHUT_RDWR);
        }
        for (auto& t : workers_) t.join();
        for (int c : open_) ::close(c);
    }
    uint16_t port() const { return port_; }

private:
    void serve() {
        for (;;) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            // The lock covers the two lists that the destructor also walks.
            std::lock_guard lock(mutex_);
            open_.push_back(c);
            // Each connection gets its own thread, so several clients can be open at once. At the
            // client's end of data the worker shuts down only the sending side. The descriptor
            // stays in open_ until the destructor closes it.
            workers_.emplace_back([c] {
                char buf[1024];
                ssize_t n;
                while ((n = ::read(c, buf, sizeof buf)) > 0) (void)!::write(c, buf, size_t(n));
                ::shutdown(c, SHUT_WR);
            });
        }
    }
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> workers_;
};

// A plain TCP client of a forward's listener.
// A loopback server that writes `total` bytes of a known pattern to its first connection,
// counting what the kernel took.
class BulkServer {
public:
    explicit BulkServer(size_t total) : total_(total) {
        fd_ = listen_on_loopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread may be blocked in accept or, with a client that does not read, in send. The first
    // shutdown ends the accept, the second ends the send, and the connection is closed only after
    // the join.
    ~BulkServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
        thread_.join();
        if (conn_ >= 0) ::close(conn_);
    }
    uint16_t port() const { return port_; }
    size_t sent() const { return sent_.load(); }
    // The pattern repeats every 251 bytes: index 35 gives 245 and index 36 gives 252 % 251 = 1. As
    // 65536 is not a multiple of 251, a lost or doubled 64 KiB block shifts the pattern by 25 and
    // shows up as wrong bytes.
    static char byte_at(size_t i) { return char(i * 7 % 251); }

private:
    void serve() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        conn_ = c;
        std::string chunk(65536, '\0');
        for (size_t at = 0; at < total_;) {
            const size_t n = std::min(chunk.size(), total_ - at);
            for (size_t i = 0; i < n; ++i) chunk[i] = byte_at(at + i);
            size_t off = 0;
            while (off < n) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without
                // it SIGPIPE would end the whole test program.
                const ssize_t w = ::send(c, chunk.data() + off, n - off, MSG_NOSIGNAL);
                if (w <= 0) return;
                off += size_t(w);
                // Counted after each send, not after each chunk, so the test can watch the number
                // stand still while this thread is blocked.
                sent_ += size_t(w);
            }
            at += n;
        }
    }
    size_t total_;
    int fd_ = -1;
    // Written by the serving thread and read by the destructor, hence atomic. -1 means that no
    // client has come yet.
    std::atomic<int> conn_{-1};
    uint16_t port_ = 0;
    std::atomic<size_t> sent_{0};
    std::thread thread_;
};

// A plain blocking TCP client of a forward's listener. It owns its descriptor, so it cannot be
// copied, and a failed connect is reported through connected() instead of ending the test here.
class Client {
public:
    explicit Client(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // Reads give up after 20 seconds, so a forward that delivers nothing fails the test
        // instead of hanging it.
        timeval tv{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool connected() const { return connected_; }
    void send(const std::string& s) { (void)!::write(fd_, s.data(), s.size()); }
    // Reads exactly n bytes, or what came before the peer closed.
    std::string read(size_t n) {
        // Never asks for more than is still missing, so bytes beyond n stay in the socket for the
        // next call.
        std::string got;
        char buf[256];
        ssize_t r;
        while (got.size() < n && (r = ::read(fd_, buf, std::min(sizeof buf, n - got.size()))) > 0) got.append(buf, size_t(r));
        return got;
    }
    // True when the peer closes the connection (rather than the read timing out).
    bool closed_by_peer() {
        char c;
        // Only an orderly end gives 0. A timeout or a reset gives -1, and waiting data gives 1 and
        // is used up, and both of these make the answer false.
        return ::read(fd_, &c, 1) == 0;
    }
    void close() {
        ::close(fd_);
        // Forgets the number, so the destructor does not close a descriptor that something else
        // has opened under it since.
        fd_ = -1;
    }
    // Closes with a reset instead of an orderly end.
    void reset() {
        // Lingering switched on with a time of 0 makes close drop the connection with a reset.
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Binds to a port the kernel picks and closes the socket again. The socket never listens, so the
// number serves as a target that refuses connections.
uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Collects the events of one forward. It keeps a reference, so the handle must outlive it. It also
// takes the events off the queue, so whatever a test wants to know later has to be looked up in
// seen.
struct Watch {
    explicit Watch(ForwardHandle& h) : handle(h) {}
    ForwardHandle& handle;
    std::vector<ForwardEvent> seen;
    // Waits for an event that satisfies pred.
    template <class Pred>
    const ForwardEvent* until(Pred pred, std::chrono::milliseconds limit = 30000ms) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // Events already collected are checked first, so a wait for one event does not lose
        // another that came before it. The pointer returned leads into seen and holds only until
        // the next event is added, because the vector may move its elements.
        for (auto& e : seen)
            if (pred(e)) return &e;
        while (std::chrono::steady_clock::now() < end) {
            auto r = handle.events.try_recv();
            if (r.has_value()) {
                seen.push_back(*r);
                if (pred(seen.back())) return &seen.back();
                continue;
            }
            // A closed queue can bring nothing more, so the wait ends at once instead of running
            // to its limit.
            if (r.is_closed()) return nullptr;
            std::this_thread::sleep_for(5ms);
        }
        return nullptr;
    }
    // Waits until the forward drops its end of the stream; false when it never does.
    bool stream_closed(std::chrono::milliseconds limit = 30000ms) {
        // Unlike ended(), this goes on reading after the end event. Anything sent too late would
        // land in seen, where a test can find it.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto r = handle.events.try_recv();
            if (r.has_value()) {
                seen.push_back(*r);
                continue;
            }
            if (r.is_closed()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    std::vector<uint32_t> counts() const {
        std::vector<uint32_t> out;
        for (const auto& e : seen)
            if (auto* c = std::get_if<ForwardConnectionsEvent>(&e)) out.push_back(c->open);
        return out;
    }
    // Waits for a count of n among the events from index `from` on.
    bool count_reaches(uint32_t n, size_t from = 0) {
        // The index comes from the address of the event inside seen, so the predicate has to be
        // given an element of that vector, as until() does. With `from` set to the present size,
        // an equal count from earlier no longer satisfies the wait.
        return until([this, n, from](const ForwardEvent& e) {
            auto* c = std::get_if<ForwardConnectionsEvent>(&e);
            return c && c->open == n && size_t(&e - seen.data()) >= from;
        });
    }
    // An empty string means that the forward did not report an address before it closed or the
    // time ran out.
    std::string listening() {
        auto* e = until([](const ForwardEvent& e) { return std::holds_alternative<ForwardListeningEvent>(e); });
        return e ? std::get<ForwardListeningEvent>(*e).address : "";
    }
    // Two levels of optional tell three outcomes apart: an empty outer one means no end event
    // came, an empty inner one means the forward ended without an error, and a string is the
    // reason it failed.
    std::optional<std::optional<std::string>> ended(std::chrono::milliseconds limit = 30000ms) {
        auto* e = until([](const ForwardEvent& e) { return std::holds_alternative<ForwardEndedEvent>(e); }, limit);
        if (!e) return std::nullopt;
        return std::get<ForwardEndedEvent>(*e).reason;
    }
};

uint16_t port_of(const std::string& address) { return uint16_t(std::stoi(address.substr(address.rfind(':') + 1))); }

std::string curl(const std::vector<std::string>& extra, const std::string& url) {
    // Quiet mode keeps progress and error text out of the output, so it can be compared with the
    // bare body. The 20 second limit stops a stuck forward from holding up the test.
    std::vector<std::string> args = {"curl", "-s", "-m", "20"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
    return run_program(args).output;
}

// A raw exchange with the SOCKS listener: what comes back for `send`.
std::string socks(uint16_t port, const std::string& send, size_t expect) {
    // Returns once `expect` bytes have come, the peer closes or 10 seconds pass without data. An
    // empty result therefore means that the proxy gave no answer at all.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "no connect";
    (void)!::write(fd, send.data(), send.size());
    std::string got;
    char buf[64];
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssize_t n;
    while (got.size() < expect && (n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    ::close(fd);
    return got;
}

std::string hex(const std::string& s) {
    std::string out;
    char b[4];
    // The unsigned type matters: as a signed char, 0xff would be widened to ffffffff. Each byte
    // takes two digits and a space, which with the terminator fills the four bytes of b, and the
    // last space is dropped at the end.
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

TEST(Forward, LocalCarriesCurlAndCountsConnections) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    HttpServer http;
    // The blanks around "localhost" are part of the test: the address reported below must still be
    // 127.0.0.1.
    auto h = start_forward(sshd.spec({user_key(sshd)}), ForwardSpec{"  localhost ", "127.0.0.1", 0, http.port(), ForwardKind::Local});
    Watch w(h);
    const std::string where = w.listening();
    ASSERT_TRUE(where.starts_with("127.0.0.1:")) << where;
    EXPECT_EQ(curl({}, "http://" + where + "/"), "hello");
    // The wait for a count of 1 also looks at events already collected, so it holds even if curl's
    // connection has come and gone by now.
    EXPECT_TRUE(w.until([](const ForwardEvent& e) {
        auto* c = std::get_if<ForwardConnectionsEvent>(&e);
        return c && c->open == 1;
    }));
    EXPECT_TRUE(w.until([](const ForwardEvent& e) {
        auto* c = std::get_if<ForwardConnectionsEvent>(&e);
        return c && c->open == 0;
    }));
    EXPECT_TRUE(w.until([](const ForwardEvent& e) {
        auto* t = std::get_if<ForwardTrafficEvent>(&e);
        return t && t->bytes_up > 0 && t->bytes_down > 0;
    }));
    h.stop.send(true);
    auto end = w.ended();
    ASSERT_TRUE(end);
    // A stop that was asked for is no error, so the end carries no reason.
    EXPECT_EQ(*end, std::nullopt);
    // Found among the collected events without waiting if the state came before the end. The last
    // test of running picks the stopped state, not an earlier running one.
    auto* last_state = w.until([](const ForwardEvent& e) {
        auto* s = std::get_if<ForwardStateEvent>(&e);
        return s && !s->running;
    });
    ASSERT_TRUE(last_state);
    EXPECT_EQ(std::get<ForwardStateEvent>(*last_state).text, "Stopped");
}

// The forward's queue carries the stages of its connection, the host-key question among them, before
// the session is up.
TEST(Forward, ReportsTheStagesOfItsConnection) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto spec = sshd.spec({user_key(sshd)});
    // With no stored host key the connection has to ask, which puts a prompt into the queue.
    spec.known_host_keys.clear();
    auto h = start_forward(spec, ForwardSpec{"", "127.0.0.1", 0, 9, ForwardKind::Local});
    Watch w(h);
    auto* asked = w.until([](const ForwardEvent& e) { return std::holds_alternative<ForwardHostKeyEvent>(e); });
    ASSERT_TRUE(asked);
    // The connection waits for this answer. In the stages below, Connecting appears a second time
    // after VerifyingHostKey, and only then comes Authenticating.
    std::get<ForwardHostKeyEvent>(*asked).prompt.reply->send(true);
    ASSERT_TRUE(w.until([](const ForwardEvent& e) {
        auto* s = std::get_if<ForwardStateEvent>(&e);
        return s && s->running;
    }));
    std::vector<ConnectStage> stages;
    for (const auto& e : w.seen)
        if (auto* p = std::get_if<ForwardProgressEvent>(&e)) stages.push_back(p->progress.stage);
    EXPECT_EQ(stages, (std::vector<ConnectStage>{ConnectStage::Resolving, ConnectStage::Connecting,
                                                 ConnectStage::VerifyingHostKey, ConnectStage::Connecting,
                                                 ConnectStage::Authenticating}));
    h.stop.send(true);
    ASSERT_TRUE(w.ended());
}

TEST(Forward, BusyPortEndsTheForward) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    // This socket stays open until the checks are done, so the port is still taken when the
    // forward tries to listen.
    int busy = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(busy, 1);
    socklen_t len = sizeof a;
    ::getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
    const uint16_t port = ntohs(a.sin_port);
    auto h = start_forward(sshd.spec({user_key(sshd)}), ForwardSpec{"", "127.0.0.1", port, 80, ForwardKind::Local});
    Watch w(h);
    auto end = w.ended();
    // The outer value says that the forward ended, the inner one that it gave a reason. Both are
    // needed before the text can be read.
    ASSERT_TRUE(end && *end);
    EXPECT_EQ(**end, "Cannot listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use");
    ::close(busy);
}

// The first IPv4 address of this machine beyond loopback, if it has one.
std::optional<std::string> outside_address() {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* i = all; i && !found; i = i->ifa_next) {
        // An interface can be listed without an address, so the null check has to come before the
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
    }
    ::freeifaddrs(all);
    return found;
}

// A SOCKS5 proxy bound to every interface listens there as asked and carries CONNECTs, also when
// reached through an address beyond loopback.
TEST(Forward, Socks5OnEveryInterfaceCarriesCurl) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    HttpServer http;
    // A machine with loopback only has no such address, and the checks that need one are then left
    // out.
    const std::optional<std::string> outside = outside_address();
    for (const char* bind : {"*", "0.0.0.0"}) {
        auto h = start_forward(sshd.spec({user_key(sshd)}), ForwardSpec{bind, "", 0, 0, ForwardKind::Dynamic});
        Watch w(h);
        const std::string where = w.listening();
        ASSERT_TRUE(where.starts_with("0.0.0.0:")) << bind << " -> " << where;
        const std::string port = std::to_string(port_of(where));
        const std::string url = "http://localhost:" + std::to_string(http.port()) + "/";
        // This curl option hands the name "localhost" to the proxy unresolved, so the request also
        // covers SOCKS addresses given as names.
        EXPECT_EQ(curl({"--socks5-hostname", "127.0.0.1:" + port}, url), "hello") << bind;
        if (outside) {
            EXPECT_EQ(curl({"--socks5-hostname", *outside + ":" + port}, url), "hello") << bind << " via " << *outside;
        }
        h.stop.send(true);
        auto end = w.ended();
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, std::nullopt) << bind;
    }
}

TEST(Forward, Socks5RepliesAndCurl) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    HttpServer http;
    auto h = start_forward(sshd.spec({user_key(sshd)}), ForwardSpec{"", "", 0, 0, ForwardKind::Dynamic});
    Watch w(h);
    const uint16_t port = port_of(w.listening());
    ASSERT_NE(port, 0);
    EXPECT_EQ(curl({"--socks5-hostname", "127.0.0.1:" + std::to_string(port)}, "http://localhost:" + std::to_string(http.port()) + "/"),
              "hello");

    auto bytes = [](std::initializer_list<int> v) {
        std::string s;
        for (int b : v) s += char(b);
        return s;
    };
    // Nothing listens here, which makes the refused CONNECT below possible.
    const uint16_t closed = free_port();
    // The greeting is version 5, one method offered, and method 0, no authentication. It is sent
    // together with the request, so the proxy also has to cope with both arriving in one read.
    const std::string greet = bytes({5, 1, 0});
    auto target = [&](int cmd, int atyp, uint16_t p) {
        // The port goes out high byte first: 8080 is 0x1f90 and becomes 31, 144.
        return bytes({5, cmd, 0, atyp, 127, 0, 0, 1, p >> 8, p & 0xff});
    };
    // Only method 2, user name and password, is offered. The proxy answers ff, no acceptable
    // method.
    EXPECT_EQ(hex(socks(port, bytes({5, 1, 2}), 2)), "05 ff");
    // A version 4 request gets no reply, only a closed connection.
    EXPECT_EQ(socks(port, bytes({4, 1, 0, 80, 127, 0, 0, 1, 0}), 1), "");
    // The 12 bytes are 2 for the greeting's answer and 10 for the reply, whose second byte is the
    // result. Command 2 (BIND) gives 07, the unknown address type 5 gives 08, a refused target
    // gives 05 and a working one gives 00.
    EXPECT_EQ(hex(socks(port, greet + target(2, 1, http.port()), 12)), "05 00 05 07 00 01 00 00 00 00 00 00");
    EXPECT_EQ(hex(socks(port, greet + target(1, 5, http.port()), 12)), "05 00 05 08 00 01 00 00 00 00 00 00");
    EXPECT_EQ(hex(socks(port, greet + target(1, 1, closed), 12)), "05 00 05 05 00 01 00 00 00 00 00 00");
    EXPECT_EQ(hex(socks(port, greet + target(1, 1, http.port()), 12)), "05 00 05 00 00 01 00 00 00 00 00 00");
    // An empty domain name is a valid request: the server refuses the channel, and the client hears why.
    const std::string empty_name = hex(socks(port, greet + bytes({5, 1, 0, 3, 0, 0, 80}), 12));
    EXPECT_TRUE(empty_name.starts_with("05 00 05 0")) << "got " << empty_name;
    // The exact failure code is left open, because it depends on how the server refuses. Only
    // success is ruled out, and the reply must have its full length.
    EXPECT_NE(empty_name, "05 00 05 00 00 01 00 00 00 00 00 00") << empty_name;
    EXPECT_EQ(empty_name.size(), std::string("05 00 05 00 00 01 00 00 00 00 00 00").size()) << empty_name;
    // A name holding a NUL byte cannot reach the server as received: a general failure, not "localhost".
    const std::string nul_name = bytes({5, 1, 0, 3, 11}) + std::string("localhost\0x", 11) +
                                 bytes({http.port() >> 8, http.port() & 0xff});
    // The name is 11 bytes: "localhost" (9), a NUL and "x". The explicit length keeps the NUL in
    // the string. Code that stopped at the NUL would reach the HTTP server and answer 00.
    EXPECT_EQ(hex(socks(port, greet + nul_name, 12)), "05 00 05 01 00 01 00 00 00 00 00 00");
    h.stop.send(true);
    EXPECT_TRUE(w.ended());
}

TEST(Forward, RemoteCarriesCurl) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    HttpServer http;
    // Here the listener is opened by the server. The port asked for is 0, so the address reported
    // must carry the port the server chose, and curl uses it right away.
    auto h = start_forward(sshd.spec({user_key(sshd)}), ForwardSpec{"127.0.0.1", "127.0.0.1", 0, http.port(), ForwardKind::Remote});
    Watch w(h);
    const std::string where = w.listening();
    ASSERT_TRUE(where.starts_with("127.0.0.1:")) << where;
    ASSERT_NE(port_of(where), 0);
    EXPECT_EQ(curl({}, "http://" + where + "/"), "hello");
    h.stop.send(true);
    auto end = w.ended();
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, std::nullopt);
}

// The children of the sshd whose pid file is in `dir`: the per-connection servers.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    DIR* d = ::opendir("/proc");
    while (auto* e = ::readdir(d)) {
        // Names such as "self" turn into 0 and are skipped, which leaves the process directories.
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream st("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(st, line);
        // The second field is the program's name in parentheses and may itself hold spaces or a
        // ")", so the fields are counted from the last one. "812 (sshd) S 640 ..." leaves "S 640
        // ...", which gives the state and the parent 640.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        if (ppid == parent) out.push_back(pid);
    }
    ::closedir(d);
    return out;
}

TEST(Forward, DroppedServerEndsTheForward) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    auto h = start_forward(sshd.spec({user_key(sshd)}), ForwardSpec{"", "127.0.0.1", 0, 9, ForwardKind::Local});
    Watch w(h);
    ASSERT_FALSE(w.listening().empty());
    // Read after the forward is listening, when its session process is sure to exist. Only the
    // daemon's children are killed, so the loss is that of an established connection.
    const pid_t daemon = std::atoi(read_file(sshd.dir() + "/sshd.pid").c_str());
    auto kids = children_of(daemon);
    ASSERT_FALSE(kids.empty());
    const auto killed = std::chrono::steady_clock::now();
    for (pid_t k : kids) ::kill(k, SIGKILL);
    auto end = w.ended();
    const auto took = std::chrono::steady_clock::now() - killed;
    ASSERT_TRUE(end && *end);
    EXPECT_EQ(**end, "Connection to the server was lost");
    // The ticker looks every 500 ms; a generous bound keeps the test steady on a busy machine.
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// The connection's keepalive (the host's interval, 30 s when it gives none)
// notices a server that stopped answering and ends the forward; connections
// taken while the server is silent still wait for their channels, and the
// connection ends under them.
TEST(Forward, UnansweredKeepaliveEndsTheForward) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    for (const int waiting : {0, 4}) {
        SCOPED_TRACE(std::to_string(waiting) + " channels opening");
        auto host = sshd.spec({user_key(sshd)});
        // One second between keepalives and two seconds for the reply bring the loss about
        // quickly. The same reason text is expected as for a killed server.
        host.keepalive_secs = 1;
        ConnectLimits quick;
        quick.keepalive_reply = std::chrono::seconds(2);
        auto h = start_forward(host, ForwardSpec{"", "127.0.0.1", 0, 9, ForwardKind::Local}, quick);
        Watch w(h);
        const auto address = w.listening();
        ASSERT_FALSE(address.empty());
        // Paused only after the forward has reported its address, because a silent server could
        // not complete the login.
        sshd.pause_sessions();
        std::vector<int> clients;
        for (int i = 0; i < waiting; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port_of(address));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // This succeeds although the server is silent, since the TCP connection ends at the
            // forward's own listener.
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            clients.push_back(fd);
        }
        if (waiting) {
            // The count rises when the client is taken, before its channel is open. Waiting for it
            // makes sure that all four opens are pending when the connection ends.
            ASSERT_TRUE(w.until([waiting](const ForwardEvent& e) {
                auto* c = std::get_if<ForwardConnectionsEvent>(&e);
                return c && c->open == uint32_t(waiting);
            }));
        }
        auto end = w.ended();
        for (int fd : clients) ::close(fd);
        ASSERT_TRUE(end && *end);
        EXPECT_EQ(**end, "Connection to the server was lost");
        // The next round logs in to the same sshd, so its sessions are let go on first.
        sshd.resume_sessions();
    }
}

// A SOCKS5 CONNECT request for 127.0.0.1:port, the greeting included.
std::string socks_connect(uint16_t port) {
    // 3 bytes of greeting and 10 of request. The length is passed explicitly because the zero
    // bytes inside would end a C string early.
    const char req[] = {5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1, char(port >> 8), char(port & 0xff)};
    return std::string(req, sizeof req);
}

// Stopped with connections open (and, for SOCKS, a client still in its handshake), each kind closes
// them first: their counts fall to 0, then come the totals, the final state and the end, and nothing after.
TEST(Forward, StopWithOpenConnectionsEndsLast) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    EchoServer echo;
    for (const ForwardKind kind : {ForwardKind::Local, ForwardKind::Dynamic, ForwardKind::Remote}) {
        SCOPED_TRACE("kind " + std::to_string(int(kind)));
        const bool dynamic = kind == ForwardKind::Dynamic;
        auto h = start_forward(sshd.spec({user_key(sshd)}),
                               ForwardSpec{kind == ForwardKind::Remote ? "127.0.0.1" : "", dynamic ? "" : "127.0.0.1", 0,
                                           dynamic ? uint16_t(0) : echo.port(), kind});
        Watch w(h);
        const uint16_t port = port_of(w.listening());
        ASSERT_NE(port, 0);
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 2; ++i) {
            clients.push_back(std::make_unique<Client>(port));
            ASSERT_TRUE(clients.back()->connected());
            if (dynamic) {
                clients.back()->send(socks_connect(echo.port()));
                // The proxy's 12 bytes of answers are read off first, so that the next read gets
                // only what the target echoed.
                ASSERT_EQ(hex(clients.back()->read(12)), "05 00 05 00 00 01 00 00 00 00 00 00");
            }
            clients.back()->send("ping");
            // The echo proves that the connection is carried all the way to the target and back
            // before the stop is sent.
            ASSERT_EQ(clients.back()->read(4), "ping");
        }
        uint32_t open = 2;
        if (dynamic) {
            clients.push_back(std::make_unique<Client>(port));
            // With only the version byte sent, the proxy is still waiting for the rest. This
            // client counts as open as well, so the expected number is 3.
            clients.back()->send(std::string("\x05", 1));  // the greeting, unfinished
            open = 3;
        }
        ASSERT_TRUE(w.count_reaches(open));
        h.stop.send(true);
        // Waits for the queue to close, not just for the end event, so that the last element of
        // seen really is the last thing the forward sent.
        ASSERT_TRUE(w.stream_closed());
        const auto& seen = w.seen;
        ASSERT_GE(seen.size(), 3u);
        ASSERT_TRUE(std::holds_alternative<ForwardEndedEvent>(seen.back()));
        EXPECT_EQ(std::get<ForwardEndedEvent>(seen.back()).reason, std::nullopt);
        const auto* state = std::get_if<ForwardStateEvent>(&seen[seen.size() - 2]);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->text, "Stopped");
        EXPECT_TRUE(std::holds_alternative<ForwardTrafficEvent>(seen[seen.size() - 3]));
        // The counts go up one by one, then down to 0, all before the final totals.
        std::vector<uint32_t> expected;
        for (uint32_t i = 1; i <= open; ++i) expected.push_back(i);
        // The test runs before the decrement takes effect in the body, which lets an unsigned
        // counter reach 0. For 3 connections this adds 2, 1, 0 and the whole list is 1, 2, 3, 2,
        // 1, 0.
        for (uint32_t i = open; i-- > 0;) expected.push_back(i);
        EXPECT_EQ(w.counts(), expected);
        for (size_t i = seen.size() - 3; i < seen.size(); ++i)
            EXPECT_FALSE(std::holds_alternative<ForwardConnectionsEvent>(seen[i]));
    }
}

// Connections come and go without touching the forward: two at once count 1, 2, 1, 0; one whose
// target refuses is closed with only its two counts, and the forward stays up.
TEST(Forward, CountsConnectionsAsTheyComeAndGo) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    EchoServer echo;
    struct Case {
        const char* name;
        bool target_listens;
        int clients;
        std::vector<uint32_t> counts;
    };
    for (const Case& c : {Case{"two at once", true, 2, {1, 2, 1, 0}}, Case{"refused target", false, 1, {1, 0}}}) {
        SCOPED_TRACE(c.name);
        const uint16_t target = c.target_listens ? echo.port() : free_port();
        auto h = start_forward(sshd.spec({user_key(sshd)}), ForwardSpec{"", "127.0.0.1", 0, target, ForwardKind::Local});
        Watch w(h);
        const uint16_t port = port_of(w.listening());
        ASSERT_NE(port, 0);
        // Marks where the events after listening begin, for the check that a refused connection
        // adds nothing but counts.
        const size_t listened = w.seen.size();
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < c.clients; ++i) {
            clients.push_back(std::make_unique<Client>(port));
            ASSERT_TRUE(clients.back()->connected());
            if (c.target_listens) {
                clients.back()->send("ping");
                ASSERT_EQ(clients.back()->read(4), "ping");
            } else {
                // The local connect succeeds even though the target refuses. The client learns of
                // the refusal only by its connection being closed.
                EXPECT_TRUE(clients.back()->closed_by_peer());
            }
        }
        if (c.target_listens) {
            ASSERT_TRUE(w.count_reaches(2));
            clients[0]->close();
            // A count of 1 was already seen when the first client came, so the search starts at
            // the events still to come. Without that it would match the old one, and the second
            // client could be closed too early.
            ASSERT_TRUE(w.count_reaches(1, w.seen.size()));
            clients[1]->close();
        }
        ASSERT_TRUE(w.count_reaches(0));
        EXPECT_EQ(w.counts(), c.counts);
        if (!c.target_listens) {
            // Nothing but the counts since it listened (the totals did not change).
            for (size_t i = listened; i < w.seen.size(); ++i)
                EXPECT_TRUE(std::holds_alternative<ForwardConnectionsEvent>(w.seen[i])) << "event " << w.seen[i].index();
        }
        h.stop.send(true);
        auto end = w.ended();
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, std::nullopt);
    }
}

// Only "localhost" in small letters stands for loopback; "LOCALHOST" is looked up as written. A stop
// before the host has answered ends the forward as stopped, without an error.
TEST(Forward, ListenAddressesAndStopWhileConnecting) {
    struct Case {
        const char* bind;
        const char* listens;
    };
    for (const Case& c : {Case{"localhost", "127.0.0.1"}, Case{"  localhost ", "127.0.0.1"}, Case{"", "127.0.0.1"},
                          Case{"   ", "127.0.0.1"}, Case{"*", "0.0.0.0"}, Case{"LOCALHOST", "LOCALHOST"},
                          Case{" ::1 ", "::1"}})
        EXPECT_EQ(listen_address(c.bind), c.listens) << "'" << c.bind << "'";

    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    {
        auto h = start_forward(sshd.spec({user_key(sshd)}), ForwardSpec{"LOCALHOST", "127.0.0.1", 0, 9, ForwardKind::Local});
        Watch w(h);
        auto* e = w.until([](const ForwardEvent& e) {
            // Whether "LOCALHOST" can be looked up depends on the machine, so either outcome is
            // accepted. If listening fails, the message must show the name as it was written.
            return std::holds_alternative<ForwardListeningEvent>(e) || std::holds_alternative<ForwardEndedEvent>(e);
        });
        ASSERT_TRUE(e);
        if (auto* ended = std::get_if<ForwardEndedEvent>(e)) {
            ASSERT_TRUE(ended->reason);
            EXPECT_TRUE(ended->reason->starts_with("Cannot listen on LOCALHOST:0: ")) << *ended->reason;
        }
        h.stop.send(true);
        ASSERT_TRUE(w.ended());
    }
    {
        // A host that takes the TCP connection and never says a word.
        int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(silent, 4);
        socklen_t len = sizeof a;
        ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
        auto host = sshd.spec({user_key(sshd)});
        // Nothing calls accept on this socket. The kernel completes the TCP connection from the
        // backlog, so the forward connects and then waits for a greeting that never comes.
        host.port = ntohs(a.sin_port);
        auto h = start_forward(host, ForwardSpec{"", "127.0.0.1", 0, 9, ForwardKind::Local});
        Watch w(h);
        // The stop has to arrive while the connection is being made, so the test first waits for
        // that stage.
        ASSERT_TRUE(w.until([](const ForwardEvent& e) {
            auto* p = std::get_if<ForwardProgressEvent>(&e);
            return p && p->progress.stage == ConnectStage::Connecting;
        }));
        h.stop.send(true);
        auto end = w.ended();
        ::close(silent);
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, std::nullopt);
        std::vector<std::string> states;
        for (const auto& e : w.seen)
            if (auto* s = std::get_if<ForwardStateEvent>(&e)) states.push_back(s->running ? "running" : s->text);
        // No "running" may appear before the stop, since the session never came up.
        EXPECT_EQ(states, std::vector<std::string>{"Stopped"});
    }
}

// A client that resets its connection ended it with an error, not at the end of its stream: the target
// hears no EOF from the forward. (The check waits a while for an EOF that must not come.)
TEST(Forward, ResetClientSendsNoEof) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(lfd, 4);
    socklen_t len = sizeof a;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    std::atomic<bool> got_ping{false}, saw_eof{false};
    std::atomic<int> target{-1};
    std::thread server([&] {
        int c = ::accept(lfd, nullptr, nullptr);
        if (c < 0) return;
        target = c;
        char buf[64];
        ssize_t n;
        while ((n = ::read(c, buf, sizeof buf)) > 0) got_ping = true;
        // 0 is an orderly end of data, while a reset gives -1 and leaves the flag alone.
        if (n == 0) saw_eof = true;
    });
    // Runs on every way out, including a failed ASSERT, which returns from the test early.
    // Destroying the thread without joining it would end the program. Being declared before the
    // forward, it runs after the forward's handle is gone.
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        // This shutdown makes the server's read return 0 and so sets saw_eof. That does no harm,
        // because it comes after the flag was checked.
        if (target >= 0) ::shutdown(target, SHUT_RDWR);
        ::shutdown(lfd, SHUT_RDWR);
        server.join();
        ::close(lfd);
        if (target >= 0) ::close(target);
    }};
    auto h = start_forward(sshd.spec({user_key(sshd)}), ForwardSpec{"", "127.0.0.1", 0, ntohs(a.sin_port), ForwardKind::Local});
    Watch w(h);
    const uint16_t port = port_of(w.listening());
    ASSERT_NE(port, 0);
    {
        Client client(port);
        ASSERT_TRUE(client.connected());
        client.send("ping");
        // Waits up to 10 seconds (2000 times 5 ms) for the ping. Only then is the channel known to
        // be open, so that the reset hits a working connection and not one still being set up.
        for (int i = 0; i < 2000 && !got_ping; ++i) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(got_ping);
        client.reset();
    }
    // Leaves at once if an EOF shows up, and otherwise watches for 2 seconds (200 times 10 ms).
    for (int i = 0; i < 200 && !saw_eof; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(saw_eof);
    h.stop.send(true);
    EXPECT_TRUE(w.ended());
}

// A local client that reads nothing holds the server back: the forward keeps about a buffer's worth,
// the rest waits in the SSH window and the sockets, and every byte arrives in order once it reads.
TEST(Forward, ASlowClientHoldsTheServerBack) {
    Sshd sshd;
    KELMO_REQUIRE_SSHD(sshd);
    // 64 << 20 is 67108864 bytes. It has to be more than the forward, the SSH window and the
    // socket buffers hold together, or the server could finish without being held back.
    constexpr size_t kTotal = size_t(64) << 20;
    BulkServer bulk(kTotal);
    auto h = start_forward(sshd.spec({user_key(sshd)}), ForwardSpec{"", "127.0.0.1", 0, bulk.port(), ForwardKind::Local});
    Watch w(h);
    Client c(port_of(w.listening()));
    ASSERT_TRUE(c.connected());
    // Until the server stops getting rid of bytes (or has sent them all).
    size_t last = 0;
    for (int i = 0; i < 80; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const size_t now = bulk.sent();
        // Two equal samples 250 ms apart count as a standstill. The check for more than 0 keeps a
        // server that has not started yet from looking stalled, and 80 rounds limit the wait to 20
        // seconds.
        if (now == kTotal || (now > 0 && now == last)) break;
        last = now;
    }
    EXPECT_LT(bulk.sent(), kTotal) << "the forward took everything the server sent";
    // Reading at last frees the buffers along the way, so the server's blocked send goes on until
    // the full amount has come through.
    const std::string got = c.read(kTotal);
    ASSERT_EQ(got.size(), kTotal);
    size_t wrong = 0;
    // Mismatches are added up and checked once, so a shifted stream gives one failure and not
    // millions.
    for (size_t i = 0; i < kTotal; ++i) wrong += got[i] != BulkServer::byte_at(i);
    EXPECT_EQ(wrong, 0u);
    h.stop.send(true);
    EXPECT_TRUE(w.ended());
}

}  // namespace
}  // namespace kelmo::ssh::test
