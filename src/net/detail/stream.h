#pragma once
// A byte stream that is either plain TCP or TLS over TCP, so that the HTTP
// and WebSocket code is written once. Not thread-safe: use it on the
// executor (strand) it was made with.
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <optional>

namespace kelmo::net::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class Stream {
public:
    using executor_type = beast::tcp_stream::executor_type;

    explicit Stream(beast::tcp_stream tcp) : plain_(std::move(tcp)) {}
    Stream(beast::tcp_stream tcp, asio::ssl::context& ctx) : tls_(std::in_place, std::move(tcp), ctx) {}
    Stream(Stream&&) = default;

    executor_type get_executor() { return lowest().get_executor(); }
    beast::tcp_stream& lowest() { return tls_ ? beast::get_lowest_layer(*tls_) : *plain_; }
    bool is_tls() const { return tls_.has_value(); }
    beast::ssl_stream<beast::tcp_stream>& tls() { return *tls_; }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        if (tls_) return tls_->async_read_some(buffers, std::forward<Token>(token));
        return plain_->async_read_some(buffers, std::forward<Token>(token));
    }
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        if (tls_) return tls_->async_write_some(buffers, std::forward<Token>(token));
        return plain_->async_write_some(buffers, std::forward<Token>(token));
    }

    // Closing and teardown hooks for beast::websocket::stream<Stream>.
    friend void beast_close_socket(Stream& s) { s.lowest().close(); }

    friend void teardown(beast::role_type role, Stream& s, beast::error_code& ec) {
        if (s.tls_) {
            teardown(role, *s.tls_, ec);  // found by ADL on ssl_stream
        } else {
            beast::websocket::teardown(role, s.plain_->socket(), ec);
        }
    }
    template <class Handler>
    friend void async_teardown(beast::role_type role, Stream& s, Handler&& handler) {
        if (s.tls_) {
            async_teardown(role, *s.tls_, std::forward<Handler>(handler));  // ADL on ssl_stream
        } else {
            beast::websocket::async_teardown(role, s.plain_->socket(), std::forward<Handler>(handler));
        }
    }

private:
    std::optional<beast::tcp_stream> plain_;
    std::optional<beast::ssl_stream<beast::tcp_stream>> tls_;
};

}  // namespace kelmo::net::detail
