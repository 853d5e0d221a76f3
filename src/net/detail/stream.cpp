#include "net/detail/stream.h"

#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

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
    if (tls_) {
        tls_->async_read_some(buffers, std::move(handler));
    } else {
        plain_->async_read_some(buffers, std::move(handler));
    }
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
