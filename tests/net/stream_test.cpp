#include <gtest/gtest.h>
#include <poll.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <string>

#include "net/detail/stream.h"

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

}  // namespace
