#pragma once
// Loopback HTTP/1.1 and WebSocket test server, plain or TLS, on 127.0.0.1
// with an ephemeral port. Test servers for the Kubernetes API, the vault
// service and the update feed are built on it.
//
// Each connection is served on its own thread with blocking I/O, so handlers
// are plain functions that may block (wait for a test's signal, stream for a
// while). Keep-alive is honoured; every request is logged.
//
//   kelmo::test::TestServer server;                        // TLS, own CA
//   server.on("GET", "/version", [](const ServerRequest&) {
//       return ServerResponse::json(R"({"major":"1"})");
//   });
//   server.on_stream("GET", "/watch", [](const ServerRequest&, ResponseWriter& w) {
//       w.start(200, {{"Content-Type", "application/json"}});
//       w.write("{...}\n");                               // one chunk each
//       w.finish();
//   });
//   server.on_websocket("/exec", {"v5.channel.k8s.io"}, nullptr);  // echo
//   client_tls.ca_pem = server.ca_pem();
//   ... server.url("/version") ...
//
// Routes match the method and the path without its query; a path ending in
// "*" matches every path with that prefix. HEAD falls back to the GET route
// (head only). Unmatched requests get 404.
// Handlers run on connection threads: guard what they share with the test.
// The destructor stops the server: it closes every connection and waits for
// the handlers, so a handler that blocks must watch stopped() (or use
// hang()).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_types.h"
#include "net/websocket.h"
#include "support/test_pki.h"

namespace kelmo::test {

struct ServerRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;
    std::string query;  // without "?"
    net::Headers headers;
    std::string body;
    // Index of the connection it came on (0 for the first accepted).
    std::size_t connection = 0;
    // The client certificate's subject common name, when one was presented.
    std::string client_cn;
    // Whether its connection's TLS handshake resumed an earlier session.
    bool tls_resumed = false;

    // A query parameter's raw value.
    std::optional<std::string> param(std::string_view name) const;
};

struct ServerResponse {
    int status = 200;
    net::Headers headers;
    std::string body;
    // Close the connection after this response.
    bool close = false;
    // Close it without saying so (as a server's idle time-out would).
    bool drop_after = false;
    // From an upgrade's gate: close the connection without any answer, as
    // a proxy that drops it would.
    bool unanswered = false;

    static ServerResponse text(std::string body, int status = 200);
    static ServerResponse json(std::string body, int status = 200);
    static ServerResponse redirect(int status, std::string location);
};

// Writes a chunked (or, after start_raw, unframed until close) response.
class ResponseWriter {
public:
    virtual ~ResponseWriter() = default;
    // Sends the head with Transfer-Encoding: chunked.
    virtual void start(int status, net::Headers headers = {}) = 0;
    // Sends one chunk; false once the client is gone.
    virtual bool write(std::string_view chunk) = 0;
    // Sends the last chunk.
    virtual void finish() = 0;
    // Whether the server is stopping (handlers that wait should give up).
    virtual bool stopped() const = 0;
};

class ServerWebSocket {
public:
    virtual ~ServerWebSocket() = default;
    // The subprotocol chosen at the upgrade, empty when none.
    virtual const std::string& subprotocol() const = 0;
    // The next message; none when the client closed or went away.
    virtual std::optional<net::WsMessage> receive() = 0;
    virtual bool send(const net::WsMessage& m) = 0;
    virtual void close(int code = 1000, std::string_view reason = {}) = 0;
    // The client's close frame, once received.
    virtual std::optional<net::WsClose> close_info() const = 0;

    // A duplex on one thread, for relays: waits until the client's next
    // message is in or one of fds (sockets) is readable. It reads frames
    // itself, so once used, receive only through it and send through
    // send_frame.
    struct Ready {
        std::optional<net::WsMessage> message;
        int readable = -1;   // index into fds
        bool ended = false;  // the client closed or went away
    };
    virtual Ready wait_ready(const std::vector<int>& fds) = 0;
    virtual bool send_frame(const net::WsMessage& m) = 0;
    // send_frame of a binary message held in buf after `room` bytes (at
    // least 10) that the frame's head may take: no copy of the payload.
    virtual bool send_in_place(std::string& buf, std::size_t room) = 0;
    // Drops the TCP connection with a reset, as a proxy that cuts it would;
    // nothing may be sent or received after it.
    virtual void reset() = 0;
};

using Handler = std::function<ServerResponse(const ServerRequest&)>;
using StreamHandler = std::function<void(const ServerRequest&, ResponseWriter&)>;
using WebSocketHandler = std::function<void(const ServerRequest&, ServerWebSocket&)>;
// Answers an upgrade with a plain response instead (a refusal); none lets it through.
using WebSocketGate = std::function<std::optional<ServerResponse>(const ServerRequest&)>;

struct ServerOptions {
    bool tls = true;
    // Names in the server certificate.
    std::vector<std::string> names{"localhost", "127.0.0.1"};
    // Certificate authority to issue the server certificate (and to check
    // client certificates against); the server makes its own when null.
    const TestPki* pki = nullptr;
    // Verify client certificates against the CA; fail handshakes without one
    // when required.
    bool verify_client_cert = false;
    bool require_client_cert = false;
    // Called on each TLS connection's own thread, with its index, before the
    // handshake; may wait. False closes the connection unanswered.
    std::function<bool(std::size_t index)> before_handshake = nullptr;
};

class TestServer {
public:
    explicit TestServer(ServerOptions options = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::uint16_t port() const;
    // "https://127.0.0.1:port" (or http://).
    std::string base_url() const;
    std::string url(std::string_view path) const;
    // The same address with the ws/wss scheme.
    std::string ws_url(std::string_view path) const;
    // PEM of the CA that signed the server certificate.
    const std::string& ca_pem() const;
    const TestPki& pki() const;

    void on(std::string method, std::string path, Handler handler);
    void on_stream(std::string method, std::string path, StreamHandler handler);
    // Upgrades GET requests on path; chooses the first subprotocol the client
    // offers that is in the list. A null handler echoes every message back
    // with its frame type until the client closes.
    void on_websocket(std::string path, std::vector<std::string> subprotocols, WebSocketHandler handler,
                      WebSocketGate gate = nullptr);
    // Reads the request and never answers (until the server stops).
    void hang(std::string method, std::string path);

    // Connections accepted so far (TCP, whether or not TLS succeeded).
    std::size_t connections() const;
    std::vector<ServerRequest> requests() const;
    bool stopped() const;
    void stop();

private:
    struct State;
    std::shared_ptr<State> s_;
};

// Accepts TCP connections and never reads or writes: a peer for connect and
// read time limits (a TLS client waits in its handshake).
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    std::uint16_t port() const;
    std::size_t connections() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

// An HTTP CONNECT proxy on loopback that tunnels to loopback targets only.
class ConnectProxy {
public:
    // refuse_with: a status to answer every CONNECT with instead of tunnelling.
    explicit ConnectProxy(int refuse_with = 0);
    ~ConnectProxy();
    std::uint16_t port() const;
    std::string url() const;  // "http://127.0.0.1:port"
    // The CONNECT targets asked for, in order.
    std::vector<std::string> targets() const;
    // The Proxy-Authorization values sent with them (empty when none).
    std::vector<std::string> authorizations() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

}  // namespace kelmo::test
