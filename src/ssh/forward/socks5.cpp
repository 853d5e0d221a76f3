#include "ssh/forward/socks5.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "core/utf8.h"

namespace kelmo::ssh::detail {

using boost::asio::ip::tcp;

std::string socks5_reply(uint8_t rep) { return std::string("\x05", 1) + char(rep) + std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8); }

namespace {

using ErrorSize = std::pair<boost::system::error_code, size_t>;

// The handler owns the buffer: the reactor may still fill it after a cancelled
// task's frame is gone, until the socket closes.
Scope::WaitAwaiter<ErrorSize> read_n(Scope& scope, tcp::socket& s, std::shared_ptr<std::string> buf) {
    return scope.wait<ErrorSize>([&s, buf](Scope::Completion<ErrorSize> done) {
        boost::asio::async_read(s, boost::asio::buffer(*buf),
                                [done, buf](const boost::system::error_code& ec, size_t got) { done(ErrorSize(ec, got)); });
    });
}

Scope::WaitAwaiter<ErrorSize> write_all(Scope& scope, tcp::socket& s, std::shared_ptr<std::string> data) {
    return scope.wait<ErrorSize>([&s, data](Scope::Completion<ErrorSize> done) {
        boost::asio::async_write(s, boost::asio::buffer(*data),
                                 [done, data](const boost::system::error_code& ec, size_t got) { done(ErrorSize(ec, got)); });
    });
}

core::Task<bool> read_bytes(Scope& scope, tcp::socket& s, std::string& out, size_t n) {
    out.clear();
    if (n == 0) co_return true;
    auto buf = std::make_shared<std::string>(n, '\0');
    auto rd = read_n(scope, s, buf);
    auto [ec, got] = co_await rd;
    if (ec || got != n) co_return false;
    out = std::move(*buf);
    co_return true;
}

// False when the reply could not be written; the connection is then closed.
core::Task<bool> reply(Scope& scope, tcp::socket& s, std::string bytes) {
    auto wr = write_all(scope, s, std::make_shared<std::string>(std::move(bytes)));
    auto [ec, n] = co_await wr;
    co_return !ec;
}

core::Task<std::optional<SocksTarget>> exchange(Scope& scope, tcp::socket& s) {
    std::string b;
    if (!co_await read_bytes(scope, s, b, 2) || uint8_t(b[0]) != 0x05) co_return std::nullopt;
    std::string methods;
    if (!co_await read_bytes(scope, s, methods, uint8_t(b[1]))) co_return std::nullopt;
    if (methods.find('\0') == std::string::npos) {
        (void)co_await reply(scope, s, std::string("\x05\xFF", 2));
        co_return std::nullopt;
    }
    if (!co_await reply(scope, s, std::string("\x05\x00", 2))) co_return std::nullopt;
    std::string head;
    if (!co_await read_bytes(scope, s, head, 4)) co_return std::nullopt;
    const uint8_t cmd = uint8_t(head[1]), atyp = uint8_t(head[3]);
    SocksTarget t;
    std::string addr;
    if (atyp == 0x01) {
        if (!co_await read_bytes(scope, s, addr, 4)) co_return std::nullopt;
        boost::asio::ip::address_v4::bytes_type raw;
        std::copy(addr.begin(), addr.end(), reinterpret_cast<char*>(raw.data()));
        t.host = boost::asio::ip::address_v4(raw).to_string();
    } else if (atyp == 0x03) {
        std::string len;
        if (!co_await read_bytes(scope, s, len, 1)) co_return std::nullopt;
        if (!co_await read_bytes(scope, s, addr, uint8_t(len[0]))) co_return std::nullopt;
        if (!core::valid_utf8(addr)) co_return std::nullopt;
        t.host = addr;
    } else if (atyp == 0x04) {
        if (!co_await read_bytes(scope, s, addr, 16)) co_return std::nullopt;
        boost::asio::ip::address_v6::bytes_type raw;
        std::copy(addr.begin(), addr.end(), reinterpret_cast<char*>(raw.data()));
        t.host = boost::asio::ip::address_v6(raw).to_string();
    } else {
        (void)co_await reply(scope, s, socks5_reply(0x08));
        co_return std::nullopt;
    }
    std::string port;
    if (!co_await read_bytes(scope, s, port, 2)) co_return std::nullopt;
    t.port = uint16_t(uint8_t(port[0]) << 8 | uint8_t(port[1]));
    if (cmd != 0x01) {
        (void)co_await reply(scope, s, socks5_reply(0x07));
        co_return std::nullopt;
    }
    co_return t;
}

}  // namespace

core::Task<std::optional<SocksTarget>> socks5_handshake(std::shared_ptr<Scope> scope, std::shared_ptr<tcp::socket> sock) {
    // Past the limit the socket is closed, which ends every read with an error.
    auto timer = std::make_shared<boost::asio::steady_timer>(scope->strand(), std::chrono::seconds(30));
    timer->async_wait([sock](const boost::system::error_code& ec) {
        if (ec) return;
        boost::system::error_code ignored;
        sock->close(ignored);
    });
    auto ex = exchange(*scope, *sock);
    auto target = co_await std::move(ex);
    timer->cancel();
    co_return target;
}

}  // namespace kelmo::ssh::detail
