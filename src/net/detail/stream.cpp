#include "net/detail/stream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>

#include "net/detail/socket_read_ahead.h"

namespace kelmo::net::detail {

// A socket BIO of our own: send with MSG_NOSIGNAL (a peer gone must not end
// the program with SIGPIPE, as OpenSSL's socket BIO would), and the last
// failure and the end of stream kept, so that errors read as asio's engine
// reports them.
struct Stream::Direct {
    // -1 once the socket is closed (calls then fail with EBADF): its number
    // may by then belong to another connection, which a late close_notify
    // must never reach.
    int fd = -1;
    int failure = 0;  // errno of the last failed call
    bool ended = false;
    bool read_wants_write = false;
    // Reads the socket ahead of OpenSSL, on a strand of its own, once
    // allowed and the stream has carried kBulkStream (a small stream keeps
    // its one descriptor and reads as before). Started at most once; never
    // after stopping.
    enum class AheadState { Off, Allowed, Done };
    AheadState ahead_state = AheadState::Off;
    std::shared_ptr<SocketReadAhead> ahead;
    std::size_t read_bytes = 0;
    std::array<char, 16 * 1024> gathered{};  // a write of several small buffers, one record

    static Direct& of(BIO* b) { return *static_cast<Direct*>(BIO_get_data(b)); }
    static int write(BIO* b, const char* data, int length) {
        BIO_clear_retry_flags(b);
        auto& d = of(b);
        for (;;) {
            const auto n = ::send(d.fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
            if (n >= 0) return static_cast<int>(n);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(b);
            else d.failure = errno;
            return -1;
        }
    }
    static int read(BIO* b, char* into, int length) {
        BIO_clear_retry_flags(b);
        auto& d = of(b);
        if (d.ahead) {
            const auto taken = d.ahead->take(into, static_cast<std::size_t>(length));
            if (taken.n > 0) return static_cast<int>(taken.n);
            if (taken.ended) {
                d.ended = true;
                return 0;
            }
            if (taken.failure != 0) d.failure = taken.failure;
            else BIO_set_retry_read(b);
            return -1;
        }
        for (;;) {
            const auto n = ::recv(d.fd, into, static_cast<std::size_t>(length), 0);
            if (n > 0) {
                d.read_bytes += static_cast<std::size_t>(n);
                return static_cast<int>(n);
            }
            if (n == 0) {
                d.ended = true;
                return 0;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(b);
            else d.failure = errno;
            return -1;
        }
    }
    static long control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }
    static const BIO_METHOD* method() {
        static const BIO_METHOD* const m = [] {
            BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kelmo socket");
            BIO_meth_set_write(made, &Direct::write);
            BIO_meth_set_read(made, &Direct::read);
            BIO_meth_set_ctrl(made, &Direct::control);
            return made;
        }();
        return m;
    }

    // A failed SSL call as asio's engine names it: eof for the peer's
    // close_notify, stream_truncated for an end without one, the system's
    // error, or OpenSSL's. would_block when the call is to be repeated once
    // the socket is ready (wants_write: for writing).
    boost::system::error_code error_of(SSL* ssl, int result, bool& wants_write) {
        wants_write = false;
        switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ:
            return asio::error::would_block;
        case SSL_ERROR_WANT_WRITE:
            wants_write = true;
            return asio::error::would_block;
        case SSL_ERROR_ZERO_RETURN:
            return asio::error::eof;
        case SSL_ERROR_SYSCALL:
            if (failure != 0 && !ended) return {failure, boost::system::system_category()};
            return asio::ssl::error::stream_truncated;
        default: {
            const unsigned long e = ERR_get_error();
            if (ended || ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return asio::ssl::error::stream_truncated;
            return {static_cast<int>(e), asio::error::get_ssl_category()};
        }
        }
    }
};

Stream::Stream(beast::tcp_stream tcp) : plain_(std::move(tcp)) {}
Stream::Stream(beast::tcp_stream tcp, asio::ssl::context& ctx) : tls_(std::in_place, std::move(tcp), ctx) {}
Stream::Stream(Stream&&) noexcept = default;
Stream::~Stream() { stop_reading_ahead(); }

void Stream::allow_read_ahead() {
    if (direct_ && direct_->ahead_state == Direct::AheadState::Off) direct_->ahead_state = Direct::AheadState::Allowed;
}

void Stream::stop_reading_ahead() {
    if (!direct_) return;
    direct_->ahead_state = Direct::AheadState::Done;
    if (direct_->ahead) direct_->ahead->stop();
}

void Stream::close_socket() {
    stop_reading_ahead();
    forget_socket();
    lowest().close();
}

void Stream::forget_socket() {
    if (direct_) direct_->fd = -1;
}

void Stream::start_reading_ahead() {
    // Between reads: every byte read so far came through recv, and the
    // next comes from the read-ahead, so they stay in order.
    auto& d = *direct_;
    d.ahead_state = Direct::AheadState::Done;
    d.ahead = SocketReadAhead::open(d.fd);
    if (d.ahead) d.ahead->start();
}

std::size_t Stream::at_hand(boost::system::error_code& ec) {
    const std::size_t in_socket = lowest().socket().available(ec);
    return in_socket + (direct_ && direct_->ahead ? direct_->ahead->held() : 0);
}

void Stream::bypass_engine() {
    if (!tls_ || direct_) return;
    // What the engine's buffer pair holds either way (records read from the
    // socket and not decrypted, or records made and not written) would be
    // lost with it. asio's own input buffer is never left holding bytes: it
    // reads at most the pair's size, only when the pair is empty.
    BIO* pair = SSL_get_rbio(ssl());
    if (BIO_ctrl_pending(pair) != 0 || BIO_ctrl_wpending(SSL_get_wbio(ssl())) != 0) return;
    boost::system::error_code ec;
    auto& socket = lowest().socket();
    socket.non_blocking(true, ec);
    if (ec) return;
    auto d = std::make_unique<Direct>();
    d->fd = socket.native_handle();
    BIO* b = BIO_new(Direct::method());
    if (!b) return;
    BIO_set_data(b, d.get());
    BIO_set_init(b, 1);
    SSL_set_bio(ssl(), b, b);
    // Records read several at a time into a buffer kept between reads (64 KiB
    // of it for each upgraded stream), and decrypted where they lie.
    (void)SSL_free_buffers(ssl());
    SSL_clear_mode(ssl(), SSL_MODE_RELEASE_BUFFERS);
    SSL_set_read_ahead(ssl(), 1);
    SSL_set_default_read_buffer_len(ssl(), kDirectReadAhead);
    direct_ = std::move(d);
}

std::size_t Stream::direct_read(const asio::mutable_buffer& buffer, boost::system::error_code& ec) {
    ERR_clear_error();
    std::size_t n = 0;
    const int result = SSL_read_ex(ssl(), buffer.data(), buffer.size(), &n);
    if (direct_->ahead_state == Direct::AheadState::Allowed && direct_->read_bytes >= kBulkStream) start_reading_ahead();
    if (result == 1) return n;
    ec = direct_->error_of(ssl(), result, direct_->read_wants_write);
    return 0;
}

void Stream::wait_then_read(const MutableBuffers& buffers, IoHandler handler) {
    if (direct_->ahead && !direct_->read_wants_write) return wait_ahead(buffers, std::move(handler));
    const auto wait = direct_->read_wants_write ? tcp::socket::wait_write : tcp::socket::wait_read;
    auto slot = handler.get_cancellation_slot();
    auto ex = handler.get_executor();
    lowest().socket().async_wait(
        wait, asio::bind_cancellation_slot(
                  slot, asio::bind_executor(ex, [this, buffers, h = std::move(handler)](boost::system::error_code ec) mutable {
                      const std::size_t n = ec ? 0 : take_for_read(buffers, ec);
                      if (n == 0 && ec == asio::error::would_block) return wait_then_read(buffers, std::move(h));
                      std::move(h)(ec, n);
                  })));
}

void Stream::wait_ahead(const MutableBuffers& buffers, IoHandler handler) {
    // Whichever comes first, the read-ahead's wake or a cancellation, takes
    // the handler. The wait holds work on the handler's executor, as an
    // operation of its own context would.
    struct Waiting {
        explicit Waiting(const asio::any_io_executor& ex) : work(ex) {}
        std::mutex mu;
        asio::executor_work_guard<asio::any_io_executor> work;
        std::optional<IoHandler> handler;
        std::optional<IoHandler> take() {
            std::lock_guard lock(mu);
            return std::exchange(handler, std::nullopt);
        }
        // After the handler's continuation was posted (work of its own).
        void done() {
            std::lock_guard lock(mu);
            work.reset();
        }
    };
    auto slot = handler.get_cancellation_slot();
    auto ex = handler.get_executor();
    auto waiting = std::make_shared<Waiting>(ex);
    waiting->handler.emplace(std::move(handler));
    auto ahead = direct_->ahead;
    if (slot.is_connected()) {
        slot.assign([ahead, waiting, ex](asio::cancellation_type) {
            if (!ahead->drop_waiter()) return;
            auto h = waiting->take();
            if (!h) return;
            asio::post(ex, [h = std::move(*h)]() mutable { std::move(h)(asio::error::operation_aborted, 0); });
            waiting->done();
        });
    }
    ahead->when_ready([this, buffers, waiting, ex](bool stopped) {
        auto h = waiting->take();
        if (!h) return;
        asio::post(ex, [this, buffers, stopped, h = std::move(*h)]() mutable {
            if (stopped) return std::move(h)(asio::error::operation_aborted, 0);
            boost::system::error_code ec;
            const std::size_t n = take_for_read(buffers, ec);
            if (n == 0 && ec == asio::error::would_block) return wait_then_read(buffers, std::move(h));
            std::move(h)(ec, n);
        });
        waiting->done();
    });
}

void Stream::direct_write(const ConstBuffers& buffers, IoHandler handler) {
    // A small first buffer (a frame's head) goes out with what follows it in
    // one record, not as a record and a system call of its own.
    asio::const_buffer data = buffers[0];
    if (data.size() < direct_->gathered.size() && buffers[1].size() > 0)
        data = asio::buffer(direct_->gathered.data(), asio::buffer_copy(asio::buffer(direct_->gathered), buffers));
    write_now(data, std::move(handler));
}

void Stream::write_now(asio::const_buffer data, IoHandler handler) {
    // Records go out one after another while the socket takes them, up to a
    // bound, so a large write completes in a few turns rather than one per
    // record. A repeated call passes the same bytes, as OpenSSL requires.
    std::size_t total = 0;
    boost::system::error_code ec;
    bool wants_write = false;
    while (total < data.size() && total < kDirectWriteTurn) {
        ERR_clear_error();
        std::size_t n = 0;
        const int result = SSL_write_ex(ssl(), static_cast<const char*>(data.data()) + total, data.size() - total, &n);
        if (result != 1) {
            ec = direct_->error_of(ssl(), result, wants_write);
            break;
        }
        total += n;
    }
    if (total == 0 && ec == asio::error::would_block) {
        auto slot = handler.get_cancellation_slot();
        auto ex = handler.get_executor();
        lowest().socket().async_wait(
            wants_write ? tcp::socket::wait_write : tcp::socket::wait_read,
            asio::bind_cancellation_slot(slot, asio::bind_executor(ex, [this, data, h = std::move(handler)](
                                                                           boost::system::error_code wec) mutable {
                if (wec) return std::move(h)(wec, 0);
                write_now(data, std::move(h));
            })));
        return;
    }
    if (total > 0) ec = {};
    auto ex = handler.get_executor();
    asio::post(ex, [h = std::move(handler), ec, total]() mutable { std::move(h)(ec, total); });
}

std::size_t Stream::read_now(const MutableBuffers& buffers, boost::system::error_code& ec) {
    auto& socket = lowest().socket();
    if (!socket.non_blocking()) {
        socket.non_blocking(true, ec);
        if (ec) return 0;
    }
    if (direct_) return direct_read(buffers[0], ec);
    return tls_ ? tls_->read_some(buffers, ec) : plain_->read_some(buffers, ec);
}

void Stream::start_read(const MutableBuffers& buffers, IoHandler handler) {
    // Bytes already here (a TLS record buffered, or more records in the
    // socket) are taken now, as many as the buffers hold, and handed over
    // through the caller's executor: on a strand that is a turn of the same
    // thread, where the reactor's completion went through another worker.
    boost::system::error_code ec;
    const std::size_t n = take_for_read(buffers, ec);
    if (n > 0 || (ec && ec != asio::error::would_block)) {
        auto ex = handler.get_executor();
        asio::post(ex, [h = std::move(handler), n, ec]() mutable { std::move(h)(ec, n); });
        return;
    }
    if (direct_) {
        wait_then_read(buffers, std::move(handler));
    } else if (tls_) {
        tls_->async_read_some(buffers, std::move(handler));
    } else {
        plain_->async_read_some(buffers, std::move(handler));
    }
}

std::size_t Stream::take_for_read(const MutableBuffers& buffers, boost::system::error_code& ec) {
    // A failure met after some bytes is kept for the next read, as the
    // socket would have reported it.
    ec = std::exchange(failed_after_bytes_, {});
    const std::size_t n = ec ? 0 : take_at_hand(buffers, ec);
    if (n == 0) return 0;
    if (ec && ec != asio::error::would_block) failed_after_bytes_ = ec;
    ec = {};
    return n;
}

std::size_t Stream::take_at_hand(const MutableBuffers& buffers, boost::system::error_code& ec) {
    std::size_t total = 0;
    for (auto b : buffers) {
        while (b.size() > 0) {
            const std::size_t n = read_now(MutableBuffers{b}, ec);
            if (ec || n == 0) return total;
            total += n;
            b += n;
        }
    }
    return total;
}

void Stream::start_write(const ConstBuffers& buffers, IoHandler handler) {
    if (direct_) {
        direct_write(buffers, std::move(handler));
    } else if (tls_) {
        tls_->async_write_some(buffers, std::move(handler));
    } else {
        plain_->async_write_some(buffers, std::move(handler));
    }
}

void Stream::send_close_notify() {
    ERR_clear_error();
    (void)SSL_shutdown(ssl());
}

// Past the bypass, the close_notify goes out and the socket is then torn
// down as a plain one: its draining to the peer's end takes the peer's
// close_notify with it.
void Stream::do_teardown(beast::role_type role, boost::system::error_code& ec) {
    stop_reading_ahead();
    if (direct_) {
        send_close_notify();
        beast::websocket::teardown(role, lowest().socket(), ec);
        forget_socket();
    } else if (tls_) {
        boost::beast::teardown(role, *tls_, ec);
    } else {
        beast::websocket::teardown(role, plain_->socket(), ec);
    }
}

void Stream::start_teardown(beast::role_type role, TeardownHandler handler) {
    stop_reading_ahead();
    if (direct_) {
        send_close_notify();
        beast::websocket::async_teardown(role, lowest().socket(), std::move(handler));
    } else if (tls_) {
        boost::beast::async_teardown(role, *tls_, std::move(handler));
    } else {
        beast::websocket::async_teardown(role, plain_->socket(), std::move(handler));
    }
}

}  // namespace kelmo::net::detail
