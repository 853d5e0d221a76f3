#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "net/detail/stream.h"
#include "support/test_pki.h"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using kelmo::net::detail::Stream;

struct ReadOutcome {
    boost::system::error_code ec;
    std::size_t n = 0;
};

ReadOutcome read_once(asio::io_context& io, Stream& s, std::string& buf) {
    ReadOutcome out;
    s.async_read_some(asio::buffer(buf), [&](boost::system::error_code ec, std::size_t n) { out = {ec, n}; });
    io.restart();
    io.run();
    return out;
}

// A read takes the bytes already here without waiting; when the peer's reset
// comes right after them, the bytes come first and the reset with the next
// read, as the socket reported it (not as a plain end of stream).
TEST(NetStream, BytesAtHandComeFirstAndTheResetAfterThemNext) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    boost::beast::tcp_stream client(io);
    client.connect(acceptor.local_endpoint());
    tcp::socket peer = acceptor.accept();
    asio::write(peer, asio::buffer(std::string("hello")));
    peer.set_option(asio::socket_base::linger(true, 0));
    peer.close();  // a reset, right behind the bytes
    pollfd p{client.socket().native_handle(), POLLIN, 0};
    for (int i = 0; i < 200 && !(p.revents & (POLLERR | POLLHUP)); ++i) ASSERT_GE(::poll(&p, 1, 10), 0);
    ASSERT_TRUE(p.revents & (POLLERR | POLLHUP));

    Stream s(std::move(client));
    std::string buf(64, '\0');
    auto first = read_once(io, s, buf);
    ASSERT_FALSE(first.ec) << first.ec.message();
    EXPECT_EQ(buf.substr(0, first.n), "hello");
    auto second = read_once(io, s, buf);
    EXPECT_EQ(second.ec, asio::error::connection_reset) << second.ec.message();
    EXPECT_EQ(second.n, 0u);
}

// A TLS server on a thread of its own, plain OpenSSL on a blocking socket:
// one connection, handed to `serve` after the handshake.
class BlockingTlsPeer {
public:
    BlockingTlsPeer(int version, bool tickets, std::function<void(SSL*, int)> serve)
        : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        const auto pki = kelmo::test::TestPki::create();
        const auto key = pki.issue();
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(ctx_, version);
        SSL_CTX_set_max_proto_version(ctx_, version);
        if (!tickets) SSL_CTX_set_num_tickets(ctx_, 0);
        BIO* cert = BIO_new_mem_buf(key.cert_pem.data(), int(key.cert_pem.size()));
        BIO* pkey = BIO_new_mem_buf(key.key_pem.data(), int(key.key_pem.size()));
        X509* x = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
        EVP_PKEY* k = PEM_read_bio_PrivateKey(pkey, nullptr, nullptr, nullptr);
        SSL_CTX_use_certificate(ctx_, x);
        SSL_CTX_use_PrivateKey(ctx_, k);
        X509_free(x);
        EVP_PKEY_free(k);
        BIO_free(cert);
        BIO_free(pkey);
        thread_ = std::thread([this, serve = std::move(serve)] {
            tcp::socket peer = acceptor_.accept();
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, peer.native_handle());
            if (SSL_accept(ssl) == 1) serve(ssl, peer.native_handle());
            SSL_free(ssl);
        });
    }
    ~BlockingTlsPeer() {
        thread_.join();
        SSL_CTX_free(ctx_);
    }
    tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    SSL_CTX* ctx_ = nullptr;
    std::thread thread_;
};

std::string pattern_of(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 31 + std::size_t(seed) * 7 + i / 4093) & 0xff);
    return bytes;
}

void write_all_blocking(SSL* ssl, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t n = 0;
        if (SSL_write_ex(ssl, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 100000), &n) != 1) return;
        at += n;
    }
}

std::string read_exactly_blocking(SSL* ssl, std::size_t size) {
    std::string got(size, '\0');
    std::size_t at = 0;
    while (at < size) {
        std::size_t n = 0;
        if (SSL_read_ex(ssl, got.data() + at, size - at, &n) != 1) break;
        at += n;
    }
    got.resize(at);
    return got;
}

std::string read_n(asio::io_context& io, Stream& s, std::size_t size) {
    std::string got(size, '\0');
    boost::system::error_code ec;
    asio::async_read(s, asio::buffer(got), [&](boost::system::error_code e, std::size_t n) {
        ec = e;
        got.resize(n);
    });
    io.restart();
    io.run();
    EXPECT_FALSE(ec) << ec.message();
    return got;
}

bool engine_bypassed(Stream& s) { return BIO_method_type(SSL_get_rbio(s.tls().native_handle())) != BIO_TYPE_BIO; }

// A client stream over TLS to `peer`, handshaken (on the engine still).
Stream connected(asio::io_context& io, const BlockingTlsPeer& peer, asio::ssl::context& ctx) {
    boost::beast::tcp_stream tcp(io);
    tcp.connect(peer.endpoint());
    Stream s(std::move(tcp), ctx);
    s.tls().handshake(asio::ssl::stream_base::client);
    return s;
}

// The peer's end: it stops sending and waits for the client's end.
void end_after_client(int fd) {
    ::shutdown(fd, SHUT_WR);
    char rest[4096];
    while (::recv(fd, rest, sizeof rest, 0) > 0) {
    }
}

// Past bypass_engine the stream reads and writes TLS (1.3 and 1.2) over the
// socket itself: megabytes each way arrive whole and in order, across a key
// update the server asks for (the stream's answer goes out with the new keys), and each
// way the server ends reads as asio's engine reports it. What the engine
// took before the bypass stays: a record decrypted and partly read is read
// on; records still undecrypted in its buffer pair keep the stream on the
// engine (they would be lost), and it reads them on.
TEST(NetStream, ReadsAndWritesPastTheEngineAsThroughIt) {
    enum class End { CloseNotify, Close, Reset };
    struct Case {
        const char* name;
        int early_records;  // sent before the bypass; one byte of them read first
        bool key_update;
        End end;
        boost::system::error_code expected;
        bool bypassed;
        int version = TLS1_3_VERSION;
    };
    const Case cases[] = {
        {"close_notify", 0, false, End::CloseNotify, asio::error::eof, true},
        {"key update, then an end without close_notify", 0, true, End::Close, asio::ssl::error::stream_truncated, true},
        {"a reset", 0, false, End::Reset, asio::error::connection_reset, true},
        {"a record partly read before", 1, true, End::CloseNotify, asio::error::eof, true},
        {"two records, the second still in the pair", 2, false, End::CloseNotify, asio::error::eof, false},
        {"TLS 1.2, a record partly read before", 1, false, End::Close, asio::ssl::error::stream_truncated, true,
         TLS1_2_VERSION},
    };
    constexpr std::size_t kDown = 3u << 20, kUp = 1u << 20, kEarly = 100;
    // Each case also with the socket read ahead of TLS from 1 MiB on (a
    // forward's stream): the switch comes mid-stream.
    for (const bool ahead : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ahead ? ", read ahead" : ""));
            std::string server_got;
            std::atomic<bool> early_sent = false;
            std::optional<BlockingTlsPeer> peer;
            // Without session tickets (TLS 1.3 sends them after the handshake) the
            // early records are all the socket holds: the client can wait for them.
            const bool tickets = c.early_records == 0;
            peer.emplace(c.version, tickets, [&](SSL* ssl, int fd) {
                for (int i = 0; i < c.early_records; ++i) write_all_blocking(ssl, pattern_of(kEarly, i));
                early_sent = true;
                if (read_exactly_blocking(ssl, 1) != "g") return;
                write_all_blocking(ssl, pattern_of(kDown / 2, 10));
                if (c.key_update) SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED);
                write_all_blocking(ssl, pattern_of(kDown / 2, 11));
                server_got = read_exactly_blocking(ssl, kUp);
                if (c.end == End::CloseNotify) SSL_shutdown(ssl);
                if (c.end == End::Reset) {
                    const linger reset{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    return;
                }
                end_after_client(fd);
            });
            asio::io_context io;
            asio::ssl::context ctx(asio::ssl::context::tls_client);
            Stream s = connected(io, *peer, ctx);

            // Every early record in the socket (a TLS 1.3 record of 100 bytes is
            // 122), so that the engine's one read takes them all.
            while (!early_sent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::size_t early_bytes = std::size_t(c.early_records) * (kEarly + 22);
            for (int i = 0; i < 5000 && s.lowest().socket().available() < early_bytes; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::string early = c.early_records > 0 ? read_n(io, s, 1) : "";
            s.bypass_engine();
            if (ahead) s.allow_read_ahead();
            EXPECT_EQ(engine_bypassed(s), c.bypassed);
            const std::string go = "g";
            boost::system::error_code wec;
            asio::async_write(s, asio::buffer(go), [&](boost::system::error_code e, std::size_t) { wec = e; });
            io.restart();
            io.run();
            ASSERT_FALSE(wec) << wec.message();
            std::string expected_early;
            for (int i = 0; i < c.early_records; ++i) expected_early += pattern_of(kEarly, i);
            early += read_n(io, s, expected_early.size() - early.size());
            EXPECT_TRUE(early == expected_early);
            EXPECT_TRUE(read_n(io, s, kDown / 2) == pattern_of(kDown / 2, 10));
            EXPECT_TRUE(read_n(io, s, kDown / 2) == pattern_of(kDown / 2, 11));

            const std::string up = pattern_of(kUp, 12);
            asio::async_write(s, asio::buffer(up), [&](boost::system::error_code e, std::size_t) { wec = e; });
            io.restart();
            io.run();
            EXPECT_FALSE(wec) << wec.message();

            std::string tail(64, '\0');
            const auto end = read_once(io, s, tail);
            EXPECT_EQ(end.ec, c.expected) << end.ec.message();
            EXPECT_EQ(end.n, 0u);
            beast_close_socket(s);  // as beast closes it: what reads ahead of the TLS layer stops first
            peer.reset();
            EXPECT_TRUE(server_got == up);
        }
    }
}

}  // namespace

namespace {

// Past the bypass a forward's stream is read ahead of the TLS layer, and after a
// burst the kernel is asked to wake the reader only for a large piece: a
// small piece after the burst (a stream's last answer) still comes, within a
// moment, and a read waiting for bytes that never come ends when cancelled.
TEST(NetStream, AfterABulkBurstASmallPieceStillComesAndAWaitCanBeCancelled) {
    constexpr std::size_t kBurst = 2u << 20;
    std::atomic<bool> burst_read = false, cancelled = false;
    std::optional<BlockingTlsPeer> peer;
    peer.emplace(TLS1_3_VERSION, false, [&](SSL* ssl, int fd) {
        write_all_blocking(ssl, pattern_of(kBurst, 1));
        while (!burst_read) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        write_all_blocking(ssl, "tail");
        while (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        end_after_client(fd);
    });
    asio::io_context io;
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    Stream s = connected(io, *peer, ctx);
    s.bypass_engine();
    s.allow_read_ahead();
    ASSERT_TRUE(engine_bypassed(s));

    EXPECT_TRUE(read_n(io, s, kBurst) == pattern_of(kBurst, 1));
    burst_read = true;
    EXPECT_EQ(read_n(io, s, 4), "tail");

    asio::cancellation_signal cancel;
    std::string buf(16, '\0');
    boost::system::error_code ec;
    s.async_read_some(asio::buffer(buf), asio::bind_cancellation_slot(cancel.slot(), [&](boost::system::error_code e,
                                                                                         std::size_t) { ec = e; }));
    io.restart();
    io.run_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(io.stopped()) << "the read completed with nothing to read";
    cancel.emit(asio::cancellation_type::all);
    io.run();
    EXPECT_EQ(ec, asio::error::operation_aborted) << ec.message();
    cancelled = true;
    beast_close_socket(s);
    peer.reset();
}

// Once closed, a stream never touches its old descriptor again: by then its
// number may belong to another connection, which a late close_notify (a
// WebSocket's teardown after it was abandoned) or write would corrupt.
TEST(NetStream, AClosedStreamWritesNothingToWhatNowHoldsItsDescriptor) {
    std::optional<BlockingTlsPeer> peer;
    peer.emplace(TLS1_3_VERSION, false, [](SSL*, int fd) { end_after_client(fd); });
    asio::io_context io;
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    Stream s = connected(io, *peer, ctx);
    s.bypass_engine();
    ASSERT_TRUE(engine_bypassed(s));
    const int number = s.lowest().socket().native_handle();
    beast_close_socket(s);
    int other[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other), 0);
    if (other[0] != number) {
        ASSERT_EQ(::dup3(other[0], number, O_CLOEXEC), number);
        ::close(other[0]);
    }
    boost::system::error_code ec;
    const std::string late = "late";
    asio::async_write(s, asio::buffer(late), [&](boost::system::error_code e, std::size_t) { ec = e; });
    io.restart();
    io.run();
    EXPECT_TRUE(ec) << "a write after the close went through";
    teardown(boost::beast::role_type::client, s, ec);
    char byte = 0;
    EXPECT_EQ(::recv(other[1], &byte, 1, MSG_DONTWAIT), -1) << "bytes reached the descriptor's next owner";
    ::close(number);
    ::close(other[1]);
    peer.reset();
}

}  // namespace
