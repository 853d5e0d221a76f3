#pragma once
// HTTP/1.1 client over plain TCP and TLS with a keep-alive connection pool.
//
// A client is a cheap handle: copies share one TLS set-up and one pool. Every
// operation runs on the process runtime (core::runtime()) and completes by
// calling its handler on a runtime worker; handlers must not block. The
// *_sync forms wait for the result and must never be called on a runtime
// worker (they abort there rather than deadlock).
//
// Failures are Error values with user-facing texts; see net/errors.h to tell
// their kinds apart. A response with any status is not a failure.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "core/result.h"
#include "core/task.h"
#include "net/http_types.h"
#include "net/proxy.h"
#include "net/time_limits.h"
#include "net/tls_settings.h"

namespace kelmo::net {

namespace detail {
class ClientState;
class Exchange;
}  // namespace detail

class WebSocket;
struct WebSocketOptions;
struct WebSocketUpgrade;

struct ClientOptions {
    TlsSettings tls;
    TimeLimits limits;
    // Redirects (301, 302, 303, 307, 308) are followed only when asked.
    bool follow_redirects = false;
    int max_redirects = 10;
    // Tunnel https/wss connections through HTTPS_PROXY unless NO_PROXY says
    // otherwise. An explicit proxy wins over the environment.
    bool use_environment_proxy = false;
    std::optional<ProxySettings> proxy;
    // Sent as User-Agent when the request has none.
    std::string user_agent;
    // Added to every request that lacks a field of the same name.
    Headers default_headers;
    // Idle connections kept per endpoint (0: none, each closes after its
    // answer), and how long one may stay idle.
    std::size_t max_idle_per_endpoint = 64;
    std::chrono::seconds idle_timeout{90};
};

// A response whose body is read piece by piece as it arrives.
//
// From a core::Task:   while (auto piece = co_await stream.next()) ...
// As a channel:        auto rx = std::move(stream).into_channel();
//                      while (auto item = co_await rx.recv()) ...
class ResponseStream {
public:
    ResponseStream() = default;
    explicit ResponseStream(std::shared_ptr<detail::Exchange> exchange);
    ResponseStream(ResponseStream&&) noexcept = default;
    ResponseStream& operator=(ResponseStream&&) noexcept;
    // Dropping the stream before its end closes the connection.
    ~ResponseStream();

    const ResponseHead& head() const;
    int status() const { return head().status; }
    const Headers& headers() const { return head().headers; }
    // The address that answered, after redirects.
    const std::string& url() const;

    // The next piece of the body as soon as some bytes arrived; none at the
    // end. One read at a time.
    void read(std::function<void(Result<std::optional<std::string>>)> done);
    // The rest of the body.
    void read_all(std::function<void(Result<std::string>)> done);
    Result<std::optional<std::string>> read_sync();
    Result<std::string> read_all_sync();

    // Task forms of read and read_all. The stream must outlive the await.
    core::Task<Result<std::optional<std::string>>> next();
    core::Task<Result<std::string>> rest();

    // Hands the body to one reader that feeds a channel: each item is a
    // piece; a failure is the last item; the channel closes at the end.
    // Closing or dropping the receiver closes the connection.
    core::Receiver<Result<std::string>> into_channel() &&;

    explicit operator bool() const { return exchange_ != nullptr; }

private:
    static void read_on(std::shared_ptr<detail::Exchange> ex,
                        std::function<void(Result<std::optional<std::string>>)> done);
    void release();
    std::shared_ptr<detail::Exchange> exchange_;
};

class HttpClient {
public:
    // Fails when the TLS settings are unusable (unreadable CA bundle, client
    // certificate or key, a key that does not match its certificate) or the
    // proxy address does not parse.
    static Result<HttpClient> create(ClientOptions options = {});

    // Sends the request and reads the whole body.
    void send(Request request, std::function<void(Result<Response>)> done) const;
    // Sends the request; a 2xx answer's body goes to `sink` piece by piece
    // as it is read (the response then holds none), any other answer's is
    // read whole into the response, as send does. The sink runs on a runtime
    // worker, one piece at a time; a failure it returns stops the read, closes
    // the connection and is the result. The body limit counts the sunk bytes.
    using BodySink = std::function<Status(std::string_view piece)>;
    void send_into(Request request, BodySink sink, std::function<void(Result<Response>)> done) const;
    // Sends the request and completes once the response head is in.
    void open(Request request, std::function<void(Result<ResponseStream>)> done) const;
    // Opens a WebSocket (ws/wss address, or http/https taken as the same).
    // A refused upgrade is no failure: the upgrade holds the answer and no
    // socket.
    void open_websocket(Request request, WebSocketOptions options,
                        std::function<void(Result<WebSocketUpgrade>)> done) const;

    // Task forms: they start when first awaited. Dropping the task before it
    // completes drops the result (a stream's connection closes).
    core::Task<Result<Response>> send(Request request) const;
    core::Task<Result<Response>> send_into(Request request, BodySink sink) const;
    core::Task<Result<ResponseStream>> open(Request request) const;
    core::Task<Result<WebSocketUpgrade>> open_websocket(Request request, WebSocketOptions options) const;

    Result<Response> send_sync(Request request) const;
    Result<ResponseStream> open_sync(Request request) const;
    Result<WebSocketUpgrade> open_websocket_sync(Request request, WebSocketOptions options) const;

    const ClientOptions& options() const;
    // Connections opened so far and connections idle in the pool now.
    std::size_t connections_opened() const;
    std::size_t idle_connections() const;

private:
    explicit HttpClient(std::shared_ptr<detail::ClientState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ClientState> state_;
};

}  // namespace kelmo::net
