#include "net/detail/stream.h"

#include <boost/asio/post.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <utility>

namespace kelmo::net::detail {

Stream::Stream(beast::tcp_stream tcp) : plain_(std::move(tcp)) {}
Stream::Stream(beast::tcp_stream tcp, asio::ssl::context& ctx) : tls_(std::in_place, std::move(tcp), ctx) {}
Stream::Stream(Stream&&) noexcept = default;
Stream::~Stream() = default;

std::size_t Stream::read_now(const MutableBuffers& buffers, boost::system::error_code& ec) {
    auto& socket = lowest().socket();
    if (!socket.non_blocking()) {
        socket.non_blocking(true, ec);
        if (ec) return 0;
    }
    return tls_ ? tls_->read_some(buffers, ec) : plain_->read_some(buffers, ec);
}

void Stream::start_read(const MutableBuffers& buffers, IoHandler handler) {
    // Bytes already here (a TLS record buffered, or more records in the
    // socket) are taken now, as many as the buffers hold, and handed over
    // through the caller's executor: on a strand that is a turn of the same
    // thread, where the reactor's completion went through another worker.
    // A failure met after some bytes is kept for the next read, as the
    // socket would have reported it.
    boost::system::error_code ec = std::exchange(failed_after_bytes_, {});
    const std::size_t n = ec ? 0 : take_at_hand(buffers, ec);
    if (n > 0 && ec && ec != asio::error::would_block) failed_after_bytes_ = ec;
    if (n > 0 || (ec && ec != asio::error::would_block)) {
        auto ex = handler.get_executor();
        asio::post(ex, [h = std::move(handler), n, ec]() mutable { std::move(h)(n > 0 ? boost::system::error_code{} : ec, n); });
        return;
    }
    if (tls_) {
        tls_->async_read_some(buffers, std::move(handler));
    } else {
        plain_->async_read_some(buffers, std::move(handler));
    }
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
    if (tls_) {
        tls_->async_write_some(buffers, std::move(handler));
    } else {
        plain_->async_write_some(buffers, std::move(handler));
    }
}

void Stream::do_teardown(beast::role_type role, boost::system::error_code& ec) {
    if (tls_) {
        boost::beast::teardown(role, *tls_, ec);
    } else {
        beast::websocket::teardown(role, plain_->socket(), ec);
    }
}

void Stream::start_teardown(beast::role_type role, TeardownHandler handler) {
    if (tls_) {
        boost::beast::async_teardown(role, *tls_, std::move(handler));
    } else {
        beast::websocket::async_teardown(role, plain_->socket(), std::move(handler));
    }
}

}  // namespace kelmo::net::detail
