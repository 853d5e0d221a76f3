#pragma once
// Opening connections (resolve, TCP, proxy tunnel, TLS) and the client's
// shared state: options, TLS context and the pool of idle connections.
// For use inside kelmo_net and by modules that drive Asio themselves.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/result.h"
#include "net/detail/stream.h"
#include "net/http_client.h"
#include "net/url.h"

namespace kelmo::net::detail {

using Clock = std::chrono::steady_clock;

// A time budget for one phase: the sooner of the phase's own limit and the
// whole exchange's, with the text that names it when it runs out.
struct Budget {
    std::optional<Clock::time_point> at;
    std::chrono::milliseconds limit{0};
    const char* phase = "";

    static Budget of(std::chrono::milliseconds limit, const char* phase, std::optional<Clock::time_point> total_at,
                     std::chrono::milliseconds total_limit);
    void arm(beast::tcp_stream& s) const;
    Error expired(std::string_view authority) const;
};

struct SpareHandoff;

struct Connection {
    Stream stream;
    beast::flat_buffer buffer;
    std::string key;        // pool key
    std::string authority;  // host:port for messages
    Clock::time_point idle_since{};
};

class ClientState {
public:
    ClientState(ClientOptions options, std::shared_ptr<asio::ssl::context> ssl, std::optional<ProxySettings> proxy,
                std::optional<Url> proxy_url, std::string proxy_authorization);

    const ClientOptions& options() const { return options_; }
    asio::ssl::context& ssl() { return *ssl_; }
    const std::optional<ProxySettings>& proxy() const { return proxy_; }
    const std::optional<Url>& proxy_url() const { return proxy_url_; }
    // Proxy-Authorization value for the tunnel, empty when none.
    const std::string& proxy_authorization() const { return proxy_authorization_; }

    // An idle, still open connection for key, if any.
    std::unique_ptr<Connection> take_idle(const std::string& key);
    void put_idle(std::unique_ptr<Connection> c);
    std::size_t idle_count() const;

    std::atomic<std::size_t> opened{0};

    // For WebSocket upgrades (see open_upgrade_connection).
    struct SpareTake {
        // The spare, if one is still open and fresh.
        std::unique_ptr<Connection> conn;
        // The caller should open the next spare: upgrades come in quick
        // succession and none is being opened.
        bool refill = false;
        // Set when the spare is still being opened: wait on it, at most
        // `open_time` (what the last connection to `key` took to open).
        std::shared_ptr<SpareHandoff> handoff;
        Clock::duration open_time{};
    };
    SpareTake take_spare(const std::string& key, const asio::any_io_executor& waiter);
    // Ends the opening of `key`'s spare with `c` (null when it failed), which
    // took `took`. Returns whether `c` stays as the spare (never when null); when an upgrade
    // was waiting it takes `c` instead and `refill` says to open the next.
    bool keep_spare(const std::string& key, std::unique_ptr<Connection>& c, Clock::duration took, bool& refill);
    // The waiter of `handoff` stops waiting: the connection handed to it, if
    // any (null when the spare failed or has not come).
    std::unique_ptr<Connection> end_wait(const std::string& key, SpareHandoff& handoff);
    // Notes how long a new connection to `key` took to open.
    void note_open_time(const std::string& key, Clock::duration took);
    // Closes `key`'s spare if it is still the one kept at `since`.
    void drop_spare(const std::string& key, const Connection* which, Clock::time_point since);

private:
    ClientOptions options_;
    std::shared_ptr<asio::ssl::context> ssl_;
    std::optional<ProxySettings> proxy_;
    std::optional<Url> proxy_url_;
    std::string proxy_authorization_;
    mutable std::mutex mu_;
    std::unordered_map<std::string, std::deque<std::unique_ptr<Connection>>> idle_;
    struct Spare {
        std::unique_ptr<Connection> conn;
        bool opening = false;
        Clock::time_point last_upgrade{};
        Clock::duration open_time{};
        std::shared_ptr<SpareHandoff> waiter;
    };
    std::unordered_map<std::string, Spare> spares_;
};

// "https://host:port": connections to one key are interchangeable.
std::string pool_key(const Url& url);

// Opens a connection on the calling coroutine's executor; connect budget
// covers resolution, TCP, the proxy tunnel and the TLS handshake.
asio::awaitable<Result<std::unique_ptr<Connection>>> open_connection(ClientState& state, const Url& url,
                                                                     Budget budget);

// The strand a WebSocket's connection lives on. Its hand-offs stay on the
// worker that makes them: a socket's reads and the work they feed follow each
// other on one thread, where a plain strand woke another worker for each.
asio::any_io_executor upgrade_strand();

// The connection for a WebSocket upgrade: the spare opened ahead when there
// is one, else a new one. While upgrades to an endpoint come in quick
// succession (a port forward's connections), the next one's connection, TCP
// and TLS, is opened meanwhile, off the path of the client waiting for it.
// A spare nobody takes is closed after a few seconds.
asio::awaitable<Result<std::unique_ptr<Connection>>> open_upgrade_connection(std::shared_ptr<ClientState> state,
                                                                             const Url& url, Budget budget);

}  // namespace kelmo::net::detail
