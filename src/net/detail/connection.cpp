#include "net/detail/connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <fmt/format.h>
#include <sys/socket.h>

#include "core/runtime.h"
#include "net/detail/tls_context.h"
#include "net/errors.h"

namespace kelmo::net::detail {
namespace http = beast::http;
using namespace boost::asio::experimental::awaitable_operators;
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

Budget Budget::of(std::chrono::milliseconds limit, const char* phase, std::optional<Clock::time_point> total_at,
                  std::chrono::milliseconds total_limit) {
    Budget b;
    if (limit.count() > 0) {
        b.at = Clock::now() + limit;
        b.limit = limit;
        b.phase = phase;
    }
    if (total_at && (!b.at || *total_at < *b.at)) {
        b.at = total_at;
        b.limit = total_limit;
        b.phase = "completing the request to";
    }
    return b;
}

void Budget::arm(beast::tcp_stream& s) const {
    if (at) {
        s.expires_at(*at);
    } else {
        s.expires_never();
    }
}

Error Budget::expired(std::string_view authority) const { return errors::timed_out(phase, authority, limit); }

ClientState::ClientState(ClientOptions options, std::shared_ptr<asio::ssl::context> ssl,
                         std::optional<ProxySettings> proxy, std::optional<Url> proxy_url,
                         std::string proxy_authorization)
    : options_(std::move(options)),
      ssl_(std::move(ssl)),
      proxy_(std::move(proxy)),
      proxy_url_(std::move(proxy_url)),
      proxy_authorization_(std::move(proxy_authorization)) {}

namespace {

// An idle connection the server has closed reads as EOF (or has stray bytes,
// such as a TLS alert); either way it cannot carry another request.
bool still_open(Connection& c) {
    if (c.buffer.size() != 0) return false;
    auto& sock = c.stream.lowest().socket();
    if (!sock.is_open()) return false;
    char byte = 0;
    ssize_t n = ::recv(sock.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// A spare has seen no request, so a TLS server's session tickets may wait
// in it unread: read through them; anything else means it can't be used.
bool spare_open(Connection& c) {
    if (c.buffer.size() != 0) return false;
    auto& sock = c.stream.lowest().socket();
    if (!sock.is_open()) return false;
    char byte = 0;
    const ssize_t n = ::recv(sock.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0 || !c.stream.is_tls()) return false;
    boost::system::error_code ec;
    const std::size_t got = c.stream.read_some(asio::buffer(&byte, 1), ec);
    return got == 0 && ec == asio::error::would_block;
}

}  // namespace

std::unique_ptr<Connection> ClientState::take_idle(const std::string& key) {
    std::unique_lock lock(mu_);
    auto it = idle_.find(key);
    if (it == idle_.end()) return nullptr;
    auto& list = it->second;
    const auto now = Clock::now();
    while (!list.empty()) {
        auto c = std::move(list.back());
        list.pop_back();
        if (now - c->idle_since < options_.idle_timeout && still_open(*c)) return c;
    }
    return nullptr;
}

void ClientState::put_idle(std::unique_ptr<Connection> c) {
    const auto now = Clock::now();
    c->idle_since = now;
    std::vector<std::unique_ptr<Connection>> expired;
    std::unique_lock lock(mu_);
    // Connections of endpoints not asked again would otherwise stay open.
    for (auto it = idle_.begin(); it != idle_.end();) {
        auto& l = it->second;
        while (!l.empty() && now - l.front()->idle_since >= options_.idle_timeout) {
            expired.push_back(std::move(l.front()));
            l.pop_front();
        }
        it = l.empty() ? idle_.erase(it) : std::next(it);
    }
    // None kept: the connection closes on the way out.
    if (options_.max_idle_per_endpoint == 0) return;
    auto& list = idle_[c->key];
    if (list.size() >= options_.max_idle_per_endpoint) list.pop_front();
    list.push_back(std::move(c));
}

namespace {

// How long a spare may wait for its upgrade: well inside the time servers
// give a new connection to send its request.
constexpr auto kSpareLife = std::chrono::seconds(5);
// Upgrades this close together count as a succession.
constexpr auto kSuccession = std::chrono::seconds(2);

}  // namespace

// An upgrade waiting for the spare being opened. The connection passes
// under ClientState's lock; the channel only wakes the waiter.
struct SpareHandoff {
    explicit SpareHandoff(const asio::any_io_executor& ex) : ready(ex, 1) {}
    std::unique_ptr<Connection> conn;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> ready;
};

ClientState::SpareTake ClientState::take_spare(const std::string& key, const asio::any_io_executor& waiter) {
    const auto now = Clock::now();
    SpareTake take;
    {
        std::unique_lock lock(mu_);
        if (spares_.size() > 256 && !spares_.contains(key)) {
            // Endpoints upgraded to once, long ago, are forgotten.
            std::erase_if(spares_, [](const auto& kv) {
                return !kv.second.conn && !kv.second.opening && !kv.second.waiter;
            });
        }
        auto& spare = spares_[key];
        const bool succession = spare.last_upgrade != Clock::time_point{} && now - spare.last_upgrade < kSuccession;
        spare.last_upgrade = now;
        take.conn = std::move(spare.conn);
        if (!take.conn && spare.opening && !spare.waiter && spare.open_time.count() > 0) {
            // One already on its way is sooner than a new one.
            spare.waiter = std::make_shared<SpareHandoff>(waiter);
            take.handoff = spare.waiter;
            take.open_time = spare.open_time;
        }
        take.refill = succession && !spare.opening;
        if (take.refill) spare.opening = true;
    }
    if (take.conn && !(now - take.conn->idle_since < kSpareLife && spare_open(*take.conn))) take.conn.reset();
    return take;
}

bool ClientState::keep_spare(const std::string& key, std::unique_ptr<Connection>& c, Clock::duration took,
                             bool& refill) {
    refill = false;
    std::shared_ptr<SpareHandoff> handoff;
    {
        std::unique_lock lock(mu_);
        auto& spare = spares_[key];
        spare.opening = false;
        if (c) spare.open_time = took;
        if (spare.waiter) {
            handoff = std::move(spare.waiter);
            handoff->conn = std::move(c);
            refill = handoff->conn != nullptr;
            spare.opening = refill;
        } else if (!spare.conn && c) {
            spare.conn = std::move(c);
            return true;
        }
    }
    if (handoff) handoff->ready.try_send(boost::system::error_code{});
    return false;
}

std::unique_ptr<Connection> ClientState::end_wait(const std::string& key, SpareHandoff& handoff) {
    std::unique_lock lock(mu_);
    auto it = spares_.find(key);
    if (it != spares_.end() && it->second.waiter.get() == &handoff) it->second.waiter.reset();
    return std::move(handoff.conn);
}

void ClientState::note_open_time(const std::string& key, Clock::duration took) {
    std::unique_lock lock(mu_);
    spares_[key].open_time = took;
}

void ClientState::drop_spare(const std::string& key, const Connection* which, Clock::time_point since) {
    std::unique_ptr<Connection> dropped;
    std::unique_lock lock(mu_);
    auto it = spares_.find(key);
    // A spare that failed to open was never kept: nothing to drop.
    if (it == spares_.end() || !which || it->second.conn.get() != which || it->second.conn->idle_since != since) return;
    dropped = std::move(it->second.conn);
}

std::size_t ClientState::idle_count() const {
    std::unique_lock lock(mu_);
    std::size_t n = 0;
    for (const auto& [k, v] : idle_) n += v.size();
    return n;
}

std::string pool_key(const Url& url) {
    return fmt::format("{}://{}", url.secure() ? "https" : "http", url.authority());
}

namespace {

asio::awaitable<Result<tcp::resolver::results_type>> resolve(const Url& target, const Budget& budget) {
    auto ex = co_await asio::this_coro::executor;
    tcp::resolver resolver(ex);
    boost::system::error_code ec;
    auto addr = asio::ip::make_address(target.host, ec);
    if (!ec) {
        co_return tcp::resolver::results_type::create(tcp::endpoint(addr, target.port), target.host,
                                                     std::to_string(target.port));
    }
    if (!budget.at) {
        auto [rec, results] = co_await resolver.async_resolve(target.host, std::to_string(target.port), nothrow);
        if (rec) co_return errors::resolve_failed(target.host, rec.message());
        co_return results;
    }
    asio::steady_timer timer(ex, *budget.at);
    auto outcome = co_await (resolver.async_resolve(target.host, std::to_string(target.port), nothrow) ||
                             timer.async_wait(nothrow));
    if (outcome.index() == 1) co_return budget.expired(target.authority());
    auto [rec, results] = std::get<0>(std::move(outcome));
    if (rec) co_return errors::resolve_failed(target.host, rec.message());
    if (results.empty()) co_return errors::resolve_failed(target.host, "no addresses");
    co_return results;
}

Error io_error(const boost::system::error_code& ec, const Budget& budget, std::string_view authority,
               Error (*make)(std::string_view, std::string_view)) {
    if (ec == beast::error::timeout) return budget.expired(authority);
    return make(authority, describe(ec));
}

// Asks the proxy for a tunnel to target over s.
asio::awaitable<Status> tunnel(ClientState& state, beast::tcp_stream& s, beast::flat_buffer& buffer,
                               const Url& target, const Budget& budget) {
    const std::string proxy = state.proxy_url()->authority();
    http::request<http::empty_body> req{http::verb::connect, target.authority(), 11};
    req.set(http::field::host, target.authority());
    if (!state.proxy_authorization().empty()) req.set(http::field::proxy_authorization, state.proxy_authorization());
    budget.arm(s);
    auto [wec, wn] = co_await http::async_write(s, req, nothrow);
    if (wec) co_return io_error(wec, budget, proxy, errors::connect_failed);
    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // a CONNECT answer has no body
    auto [rec, rn] = co_await http::async_read_header(s, buffer, parser, nothrow);
    if (rec) co_return io_error(rec, budget, proxy, errors::connect_failed);
    auto status = parser.get().result_int();
    if (status < 200 || status > 299) {
        co_return Error(fmt::format("proxy {} refused the tunnel to {}: {} {}", proxy, target.authority(), status,
                                    std::string_view(parser.get().reason())));
    }
    if (buffer.size() != 0) co_return errors::protocol(proxy, "bytes after the tunnel's answer");
    co_return Status{};
}

}  // namespace

asio::awaitable<Result<std::unique_ptr<Connection>>> open_connection(ClientState& state, const Url& url,
                                                                     Budget budget) {
    auto ex = co_await asio::this_coro::executor;
    const auto& proxy = state.proxy();
    const bool via_proxy = url.secure() && proxy && state.proxy_url() && !proxy->bypasses(url.host, url.port);
    const Url& first_hop = via_proxy ? *state.proxy_url() : url;

    auto endpoints = co_await resolve(first_hop, budget);
    if (!endpoints) co_return std::move(endpoints).error();

    beast::tcp_stream tcp_s(ex);
    budget.arm(tcp_s);
    auto [cec, ep] = co_await tcp_s.async_connect(*endpoints, nothrow);
    if (cec) {
        if (cec == beast::error::timeout) co_return budget.expired(first_hop.authority());
        auto err = errors::connect_failed(first_hop.authority(), cec.message());
        if (via_proxy) err = Error(fmt::format("proxy {} could not be reached", first_hop.authority())).with_cause(err.message());
        co_return err;
    }
    state.opened.fetch_add(1, std::memory_order_relaxed);
    tcp_s.socket().set_option(tcp::no_delay(true), cec);

    beast::flat_buffer buffer;
    if (via_proxy) {
        auto t = co_await tunnel(state, tcp_s, buffer, url, budget);
        if (!t) co_return std::move(t).error();
    }

    auto conn = std::make_unique<Connection>(Connection{
        url.secure() ? Stream(std::move(tcp_s), state.ssl()) : Stream(std::move(tcp_s)),
        std::move(buffer), pool_key(url), url.authority(), {}});
    if (url.secure()) {
        auto& tls = conn->stream.tls();
        const auto& settings = state.options().tls;
        auto prep = prepare_connection(tls.native_handle(), settings, url.host, url.authority());
        if (!prep) co_return std::move(prep).error();
        budget.arm(conn->stream.lowest());
        auto [hec] = co_await tls.async_handshake(asio::ssl::stream_base::client, nothrow);
        if (hec) {
            forget_session(tls.native_handle());
            if (hec == beast::error::timeout) co_return budget.expired(url.authority());
            co_return handshake_failure(tls.native_handle(), settings, url.host, url.authority(), hec);
        }
    }
    co_return conn;
}

namespace {

// Opens the spare of `url`'s endpoint and keeps it for a while. A failure is
// silent: an upgrade waiting for it opens its own connection at once.
asio::awaitable<void> open_spare(std::weak_ptr<ClientState> weak, Url url) {
    const std::string key = pool_key(url);
    const Connection* kept = nullptr;
    Clock::time_point since;
    {
        auto state = weak.lock();
        if (!state) co_return;
        const auto connect = state->options().limits.connect;
        const auto limit = connect.count() > 0 ? connect : std::chrono::milliseconds(kSpareLife);
        const auto start = Clock::now();
        auto opened = co_await open_connection(*state, url, Budget::of(limit, "connecting to", {}, {}));
        std::unique_ptr<Connection> c;
        if (opened) {
            c = std::move(opened).value();
            kept = c.get();
            since = c->idle_since = Clock::now();
        }
        bool refill = false;
        if (!state->keep_spare(key, c, Clock::now() - start, refill)) {
            // Taken by an upgrade that was waiting: the succession goes on.
            if (refill) asio::co_spawn(upgrade_strand(), open_spare(weak, url), asio::detached);
            co_return;
        }
    }
    asio::steady_timer timer(co_await asio::this_coro::executor, kSpareLife);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (auto state = weak.lock()) state->drop_spare(key, kept, since);
}

// Waits for the spare being opened, no longer than a new connection would
// take; null when it failed or is late.
asio::awaitable<std::unique_ptr<Connection>> wait_for_spare(ClientState& state, const std::string& key,
                                                            SpareHandoff& handoff, Clock::duration open_time,
                                                            const Budget& budget) {
    auto until = Clock::now() + open_time;
    if (budget.at) until = std::min(until, *budget.at);
    asio::steady_timer timer(co_await asio::this_coro::executor, until);
    co_await (handoff.ready.async_receive(asio::as_tuple(asio::use_awaitable)) ||
              timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    auto c = state.end_wait(key, handoff);
    if (c && !spare_open(*c)) c.reset();
    co_return c;
}

}  // namespace

asio::any_io_executor upgrade_strand() {
    return asio::make_strand(asio::require(core::runtime().get_executor(), asio::execution::relationship.continuation));
}

asio::awaitable<Result<std::unique_ptr<Connection>>> open_upgrade_connection(std::shared_ptr<ClientState> state,
                                                                             const Url& url, Budget budget) {
    const std::string key = pool_key(url);
    auto take = state->take_spare(key, co_await asio::this_coro::executor);
    if (take.refill) asio::co_spawn(upgrade_strand(), open_spare(state, url), asio::detached);
    if (take.conn) co_return std::move(take.conn);
    if (take.handoff) {
        auto c = co_await wait_for_spare(*state, key, *take.handoff, take.open_time, budget);
        if (c) co_return c;
    }
    const auto start = Clock::now();
    auto opened = co_await open_connection(*state, url, budget);
    if (opened) state->note_open_time(key, Clock::now() - start);
    co_return opened;
}

}  // namespace kelmo::net::detail
