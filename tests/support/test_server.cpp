/*
 * Runs small in-process servers for tests: a scriptable API server with TLS and WebSockets, one
 * that accepts and stays mute, and a CONNECT proxy. Each keeps its data in a State, which a
 * Listener calls back with an accepted socket. In the API server a connection goes through the
 * optional TLS handshake into a request loop, which logs the request, looks up a route and runs
 * its handler, until an upgrade, an error or a close ends it. Tests and connections both touch the
 * routes and the log, so these sit behind one mutex.
 */
#include "support/test_server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>
#include <array>
#include <map>
#include <poll.h>
#include <sys/socket.h>

#include "support/listener.h"

namespace kelmo::test {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Compares names and returns values as they stand in the query, with no percent-decoding, and
// stops at the first match. For "watch=true&limit", watch gives "true", limit gives an empty
// string and any other name gives none.
std::optional<std::string> ServerRequest::param(std::string_view name) const {
    std::string_view q = query;
    while (!q.empty()) {
        auto amp = q.find('&');
        auto pair = q.substr(0, amp);
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

ServerResponse ServerResponse::text(std::string body, int status) {
    ServerResponse r;
    r.status = status;
    r.headers.add("Content-Type", "text/plain; charset=utf-8");
    r.body = std::move(body);
    return r;
}

ServerResponse ServerResponse::json(std::string body, int status) {
    ServerResponse r;
    r.status = status;
    r.headers.add("Content-Type", "application/json");
    r.body = std::move(body);
    return r;
}

ServerResponse ServerResponse::redirect(int status, std::string location) {
    ServerResponse r;
    r.status = status;
    r.headers.add("Location", std::move(location));
    return r;
}

namespace {

enum class RouteKind { Plain, Stream, WebSocket, Hang };

struct Route {
    RouteKind kind;
    std::string method;
    std::string path;
    Handler plain;
    StreamHandler stream;
    WebSocketHandler ws;
    std::vector<std::string> subprotocols;
    WebSocketGate gate;

    bool matches(std::string_view m, std::string_view p) const {
        if (kind != RouteKind::WebSocket && m != method) return false;
        if (!path.empty() && path.back() == '*') return p.substr(0, path.size() - 1) == path.substr(0, path.size() - 1);
        return p == path;
    }
};

std::string head_text(int status, const net::Headers& headers, std::string_view extra) {
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", status, net::status_reason(status));
    for (const auto& [k, v] : headers) out += fmt::format("{}: {}\r\n", k, v);
    out += extra;
    out += "\r\n";
    return out;
}

// Writes a reply in HTTP/1.1 chunked coding straight to the stream. The two flags record which
// writes succeeded, and serve_http reads them afterwards to choose between a 500, a further
// request and closing.
template <class S>
class ChunkWriter final : public ResponseWriter {
public:
    ChunkWriter(S& s, const Listener& l) : s_(s), l_(l) {}
    void start(int status, net::Headers headers) override {
        started_ = put(head_text(status, headers, "Transfer-Encoding: chunked\r\n"));
    }
    bool write(std::string_view chunk) override {
        if (!started_ || finished_) return false;
        // A zero-sized chunk is the end mark of the coding, so an empty write must send nothing
        // here or it would cut the body short.
        if (chunk.empty()) return true;
        return put(fmt::format("{:x}\r\n", chunk.size()) + std::string(chunk) + "\r\n");
    }
    void finish() override {
        if (started_ && !finished_) finished_ = put("0\r\n\r\n");
    }
    bool stopped() const override { return l_.stopped(); }
    bool started() const { return started_; }
    bool finished() const { return finished_; }

private:
    bool put(const std::string& bytes) {
        boost::system::error_code ec;
        asio::write(s_, asio::buffer(bytes), ec);
        return !ec;
    }
    S& s_;
    const Listener& l_;
    bool started_ = false;
    bool finished_ = false;
};

// A server-side WebSocket with two ways of reading. receive() lets Beast parse the frames, while
// wait_ready() reads raw bytes into in_ and parses them in take_frame(), so that it can watch
// other descriptors at the same time. Bytes already in in_ are out of receive()'s sight, so a
// handler should keep to one of the two. Writes go through Beast or as hand-made frames, and set
// the socket blocking first.
template <class S>
class WsImpl final : public ServerWebSocket {
public:
    WsImpl(S& s, std::string proto) : ws_(s), proto_(std::move(proto)) {}
    websocket::stream<S&>& ws() { return ws_; }
    const std::string& subprotocol() const override { return proto_; }
    std::optional<net::WsMessage> receive() override {
        set_nonblocking(false);
        beast::flat_buffer b;
        boost::system::error_code ec;
        ws_.read(b, ec);
        if (ec) {
            // The peer's close frame counts even when the teardown after it was cut short (a stop() that
            // shut the socket while the TLS close went on).
            if (ec == websocket::error::closed || ws_.reason().code != websocket::close_code::none)
                close_ = net::WsClose{ws_.reason().code, std::string(ws_.reason().reason.data(), ws_.reason().reason.size())};
            return std::nullopt;
        }
        return net::WsMessage{ws_.got_binary(), beast::buffers_to_string(b.data())};
    }
    bool send(const net::WsMessage& m) override {
        set_nonblocking(false);
        boost::system::error_code ec;
        ws_.binary(m.binary);
        ws_.write(asio::buffer(m.data), ec);
        return !ec;
    }
    void close(int code, std::string_view reason) override {
        set_nonblocking(false);
        boost::system::error_code ec;
        ws_.close(websocket::close_reason(static_cast<websocket::close_code>(code), reason), ec);
    }
    std::optional<net::WsClose> close_info() const override { return close_; }

    // Takes frames already buffered first, then reads without blocking, and polls once the stream
    // has nothing more. The order matters: polling earlier could sleep on a message that is
    // already in memory. The result holds a message, the index of a ready descriptor, or the ended
    // flag.
    Ready wait_ready(const std::vector<int>& fds) override {
        for (;;) {
            if (auto m = take_frame()) {
                if (m->ended) return Ready{std::nullopt, -1, true};
                if (m->message) return Ready{std::move(m->message), -1, false};
                continue;  // a control frame was answered
            }
            // Drain whatever the TLS layer holds before waiting on the socket:
            // it buffers input that poll() cannot see.
            // The socket stays non-blocking until the next write: a bulk
            // upload is many reads in a row.
            boost::system::error_code ec;
            auto& socket = tcp_socket();
            set_nonblocking(true);
            // (A TLS read gives one record at most.)
            char buf[16384];
            const std::size_t n = ws_.next_layer().read_some(asio::buffer(buf), ec);
            if (!ec && n > 0) {
                // Consumed bytes are dropped once they make up half the buffer or more, so the
                // erase moves no more than it removes: with 12000 of 16000 taken, 4000 bytes move.
                // Erasing after each frame would move the rest of the buffer every time.
                if (in_at_ > 0 && in_at_ * 2 >= in_.size()) {
                    in_.erase(0, in_at_);
                    in_at_ = 0;
                }
                in_.append(buf, n);
                continue;
            }
            if (ec != asio::error::would_block && ec != asio::error::try_again) return Ready{std::nullopt, -1, true};
            // Slot 0 is the WebSocket's own socket, hence the i - 1 below: it gives the caller an
            // index into fds and not a descriptor. When just the socket is ready, the loop goes
            // round and reads.
            std::vector<pollfd> polled{{socket.native_handle(), POLLIN, 0}};
            for (int fd : fds) polled.push_back(pollfd{fd, POLLIN, 0});
            if (::poll(polled.data(), polled.size(), -1) < 0) return Ready{std::nullopt, -1, true};
            for (std::size_t i = 1; i < polled.size(); ++i)
                if (polled[i].revents) return Ready{std::nullopt, int(i - 1), false};
        }
    }

    bool send_frame(const net::WsMessage& m) override { return write_frame(m.binary ? 2 : 1, m.data); }

    // Sends a binary frame without copying the payload, as long as the header fits. The first room
    // bytes of buf are a gap the caller leaves free, so buf must be at least that long, and the
    // header is written at the gap's end. With room 10 and 200 payload bytes the header takes 4,
    // lands at offset 6, and 204 bytes go out in one buffer.
    bool send_in_place(std::string& buf, std::size_t room) override {
        const std::size_t len = buf.size() - room;
        char head[kMaxHead];
        const std::size_t n = frame_head(head, 2, len);
        if (n > room) return write_frame(2, std::string_view(buf).substr(room));
        std::memcpy(buf.data() + room - n, head, n);
        set_nonblocking(false);
        boost::system::error_code ec;
        asio::write(ws_.next_layer(), asio::buffer(buf.data() + room - n, n + len), ec);
        return !ec;
    }

    void reset() override {
        boost::system::error_code ec;
        auto& socket = tcp_socket();
        // A linger time of zero makes close() drop unsent data and send a TCP reset in place of an
        // orderly end.
        socket.set_option(asio::socket_base::linger(true, 0), ec);
        socket.close(ec);
    }

private:
    struct Taken {
        std::optional<net::WsMessage> message;
        bool ended = false;
    };

    tcp::socket& tcp_socket() {
        if constexpr (std::is_same_v<S, tcp::socket>) return ws_.next_layer();
        else return ws_.next_layer().next_layer();
    }

    // A TLS stream writes each buffer of a sequence on its own (a record
    // and a system call each): a frame goes out as one buffer where it can.
    static constexpr std::size_t kMaxHead = 10;

    // Writes a final, unmasked frame header, as server frames must be, and returns its length: 2
    // bytes up to a payload of 125, 4 up to 65535, else 10. A size of 300 becomes 126, 1, 44, the
    // high byte first. out needs kMaxHead bytes.
    static std::size_t frame_head(char* out, int opcode, std::size_t size) {
        std::size_t n = 0;
        out[n++] = char(0x80 | opcode);
        if (size < 126) {
            out[n++] = char(size);
        } else if (size < 65536) {
            out[n++] = char(126);
            out[n++] = char(size >> 8);
            out[n++] = char(size & 0xff);
        } else {
            out[n++] = char(127);
            for (int i = 7; i >= 0; --i) out[n++] = char((std::uint64_t(size) >> (8 * i)) & 0xff);
        }
        return n;
    }

    bool write_frame(int opcode, std::string_view payload) {
        char head[kMaxHead];
        const std::size_t n = frame_head(head, opcode, payload.size());
        set_nonblocking(false);
        boost::system::error_code ec;
        if (payload.size() <= 4096) {
            std::string whole(head, n);
            whole.append(payload);
            asio::write(ws_.next_layer(), asio::buffer(whole), ec);
        } else {
            const std::array<asio::const_buffer, 2> bufs{asio::buffer(head, n), asio::buffer(payload.data(), payload.size())};
            asio::write(ws_.next_layer(), bufs, ec);
        }
        return !ec;
    }

    // One complete frame out of in_, when there is one; control frames are
    // handled here, fragments collected.
    std::optional<Taken> take_frame() {
        // This is a view into in_, so the payload is copied out and unmasked before in_ is cleared
        // further down. An early return leaves in_at_ where it was, and the same frame is parsed
        // anew when more bytes have come.
        const std::string_view in = std::string_view(in_).substr(in_at_);
        if (in.size() < 2) return std::nullopt;
        const auto b0 = std::uint8_t(in[0]), b1 = std::uint8_t(in[1]);
        std::size_t at = 2;
        // The low seven bits are the length or a mark for a longer field. Bytes 0x82 0xfe 0x01
        // 0x2c give 126, so the length is 0x012c, 300; the top bit says masked, the key sits at 4
        // and the payload at 8, and the frame takes 308 bytes.
        std::uint64_t len = b1 & 0x7f;
        if (len == 126) {
            if (in.size() < 4) return std::nullopt;
            len = (std::uint64_t(std::uint8_t(in[2])) << 8) | std::uint8_t(in[3]);
            at = 4;
        } else if (len == 127) {
            if (in.size() < 10) return std::nullopt;
            len = 0;
            for (int i = 0; i < 8; ++i) len = (len << 8) | std::uint8_t(in[2 + i]);
            at = 10;
        }
        const bool masked = b1 & 0x80;
        const std::size_t mask_at = at;
        if (masked) at += 4;
        if (in.size() < at + len) return std::nullopt;
        std::string payload(in.substr(at, len));
        if (masked) unmask(payload, in.substr(mask_at, 4));
        in_at_ += at + len;
        if (in_at_ == in_.size()) {
            in_.clear();
            in_at_ = 0;
        }
        const int opcode = b0 & 0x0f;
        if (opcode == 8) {
            write_frame(8, payload.substr(0, 2));
            return Taken{std::nullopt, true};
        }
        if (opcode == 9) {
            write_frame(10, payload);
            return Taken{};
        }
        if (opcode == 10) return Taken{};
        // A continuation has opcode 0 and keeps the type set by the first fragment. Close, ping
        // and pong have returned above, so a ping between two fragments leaves the type and the
        // collected bytes alone.
        if (opcode != 0) fragment_binary_ = opcode == 2;
        // A whole message in one frame is handed on as it is, without a copy.
        if ((b0 & 0x80) && fragments_.empty()) return Taken{net::WsMessage{fragment_binary_, std::move(payload)}, false};
        fragments_ += payload;
        if (!(b0 & 0x80)) return Taken{};
        return Taken{net::WsMessage{fragment_binary_, std::exchange(fragments_, {})}, false};
    }

    websocket::stream<S&> ws_;
    std::string proto_;
    std::optional<net::WsClose> close_;
    // Eight bytes at a time: a bulk upload is all masked payload.
    static void unmask(std::string& payload, std::string_view key) {
        // wide holds the four key bytes twice, byte i at bits 8i and up, which matches memory
        // order on a little-endian host. A 19-byte payload takes two rounds of 8; the last 3 bytes
        // start at 16, a multiple of 4, so the key is still in step.
        std::uint64_t wide = 0;
        for (int i = 0; i < 8; ++i) wide |= std::uint64_t(std::uint8_t(key[i % 4])) << (8 * i);
        std::size_t i = 0;
        for (; i + 8 <= payload.size(); i += 8) {
            std::uint64_t v;
            std::memcpy(&v, payload.data() + i, 8);
            v ^= wide;
            std::memcpy(payload.data() + i, &v, 8);
        }
        for (; i < payload.size(); ++i) payload[i] ^= key[i % 4];
    }

    void set_nonblocking(bool on) {
        if (nonblocking_ == on) return;
        boost::system::error_code ec;
        tcp_socket().non_blocking(on, ec);
        nonblocking_ = on;
    }

    bool nonblocking_ = false;
    std::string in_;           // raw bytes read by wait_ready
    std::size_t in_at_ = 0;    // where the untaken ones start
    std::string fragments_;  // a fragmented message so far
    bool fragment_binary_ = true;
};

// The client's order decides, not the server's: an offer of "b, a" against supported a and b gives
// b. Without a match the result is empty, and the handshake then names no subprotocol.
std::string choose_subprotocol(std::string_view offered, const std::vector<std::string>& supported) {
    while (!offered.empty()) {
        auto comma = offered.find(',');
        auto item = offered.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        for (const auto& s : supported) {
            if (s == item) return s;
        }
        if (comma == std::string_view::npos) break;
        offered.remove_prefix(comma + 1);
    }
    return {};
}

}  // namespace

// What the connection callbacks share. mu guards routes and log; the options and the TLS context
// are set up before the listener exists and read without the lock. listener comes last so that it
// is destroyed before the members its callbacks use. pki points at own_pki or at the caller's
// object, which must then outlive the server.
struct TestServer::State {
    ServerOptions options;
    std::optional<TestPki> own_pki;
    const TestPki* pki = nullptr;
    std::optional<asio::ssl::context> ssl;
    mutable std::mutex mu;
    std::vector<Route> routes;
    std::vector<ServerRequest> log;
    std::unique_ptr<Listener> listener;

    // Searches from the newest route, so a test can replace an answer by registering the same path
    // again. It returns a copy: the handler runs with the lock released and may itself register
    // routes or read the log.
    std::optional<Route> find(std::string_view method, std::string_view path, bool upgrade) {
        std::unique_lock lock(mu);
        for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
            if ((it->kind == RouteKind::WebSocket) == upgrade && it->matches(method, path)) return *it;
        }
        return std::nullopt;
    }

    void serve(tcp::socket& sock, std::size_t index) {
        // As Go servers do: a reply in several small writes (a WebSocket's
        // first frames, a relayed chunk) must not wait on the peer's delayed ACK.
        boost::system::error_code nodelay_ec;
        sock.set_option(tcp::no_delay(true), nodelay_ec);
        if (!ssl) {
            serve_http(sock, index, {}, false);
            return;
        }
        if (options.before_handshake && !options.before_handshake(index)) return;
        asio::ssl::stream<tcp::socket&> tls(sock, *ssl);
        boost::system::error_code ec;
        tls.handshake(asio::ssl::stream_base::server, ec);
        if (ec) return;
        std::string cn;
        if (X509* peer = SSL_get1_peer_certificate(tls.native_handle())) {
            char buf[256] = {};
            if (X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, buf, sizeof buf) > 0) cn = buf;
            X509_free(peer);
        }
        serve_http(tls, index, cn, SSL_session_reused(tls.native_handle()) == 1);
        // Sends close_notify, by which a client tells an orderly end from a cut; the error is
        // dropped since the peer may be gone already.
        tls.shutdown(ec);
    }

    template <class S>
    void serve_http(S& stream, std::size_t index, const std::string& cn, bool resumed) {
        // Lives across requests, because a read may take in the start of the next one along with
        // the current one.
        beast::flat_buffer buf;
        for (;;) {
            http::request_parser<http::string_body> parser;
            // Raised to 256 MiB (256 << 20 is 268435456 bytes) from Beast's much smaller default
            // for requests; a larger body fails the read and ends the connection unanswered.
            parser.body_limit(256u << 20);
            boost::system::error_code ec;
            http::read(stream, buf, parser, ec);
            if (ec) return;
            auto msg = parser.release();
            ServerRequest req;
            req.method = std::string(msg.method_string());
            req.target = std::string(msg.target());
            auto q = req.target.find('?');
            req.path = req.target.substr(0, q);
            if (q != std::string::npos) req.query = req.target.substr(q + 1);
            for (const auto& f : msg) req.headers.add(std::string(f.name_string()), std::string(f.value()));
            req.body = msg.body();
            req.connection = index;
            req.client_cn = cn;
            req.tls_resumed = resumed;
            {
                // Logged before any route runs, so a test also sees requests that hang or are
                // refused.
                std::unique_lock lock(mu);
                log.push_back(req);
            }
            const bool upgrade = websocket::is_upgrade(msg);
            if (upgrade) {
                if (auto ws_route = find(req.method, req.path, true)) {
                    serve_websocket(stream, msg, req, *ws_route);
                    return;
                }
            }
            // An upgrade nobody takes is answered like any request (a refusal).
            auto route = find(req.method, req.path, false);
            // HEAD borrows the GET route; for a plain handler the reply further down carries the
            // Content-Length of the body but not the body.
            if (!route && req.method == "HEAD") route = find("GET", req.path, false);
            if (route && route->kind == RouteKind::Hang) {
                listener->wait_stopped();
                return;
            }
            if (route && route->kind == RouteKind::Stream) {
                ChunkWriter<S> writer(stream, *listener);
                route->stream(req, writer);
                if (!writer.started()) {
                    writer.start(500, {});
                    writer.finish();
                }
                // Closing without the end mark shows the client that the body was cut off; reusing
                // the connection would let the next reply be read as more of it.
                if (!writer.finished() || !msg.keep_alive()) return;
                continue;
            }
            ServerResponse resp = route ? route->plain(req) : ServerResponse::text("not found", 404);
            http::response<http::string_body> out{static_cast<http::status>(resp.status), 11};
            for (const auto& [k, v] : resp.headers) out.insert(k, v);
            out.body() = std::move(resp.body);
            out.keep_alive(msg.keep_alive() && !resp.close);
            out.prepare_payload();
            if (req.method == "HEAD") {
                http::response_serializer<http::string_body> head_only(out);
                http::write_header(stream, head_only, ec);
            } else {
                http::write(stream, out, ec);
            }
            if (ec || !out.keep_alive() || resp.drop_after) return;
        }
    }

    template <class S>
    void serve_websocket(S& stream, const http::request<http::string_body>& msg, const ServerRequest& req,
                         const Route& route) {
        auto offered = req.headers.get("Sec-WebSocket-Protocol");
        std::string proto = offered ? choose_subprotocol(*offered, route.subprotocols) : std::string();
        // The gate runs before the upgrade is accepted, so a refusal is still an ordinary HTTP
        // reply; an unanswered one returns without writing a byte.
        if (route.gate) {
            if (auto refusal = route.gate(req)) {
                if (refusal->unanswered) return;
                http::response<http::string_body> out{static_cast<http::status>(refusal->status), 11};
                for (const auto& [k, v] : refusal->headers) out.insert(k, v);
                out.body() = std::move(refusal->body);
                out.keep_alive(false);
                out.prepare_payload();
                boost::system::error_code wec;
                http::write(stream, out, wec);
                return;
            }
        }
        WsImpl<S> ws(stream, proto);
        // Must be set before accept(), which sends the handshake response the decorator fills in.
        ws.ws().set_option(websocket::stream_base::decorator([proto](websocket::response_type& res) {
            if (!proto.empty()) res.set(http::field::sec_websocket_protocol, proto);
        }));
        boost::system::error_code ec;
        ws.ws().accept(msg, ec);
        if (ec) return;
        if (route.ws) {
            route.ws(req, ws);
            return;
        }
        // A route with no handler echoes each message, keeping its text or binary type, until the
        // peer goes.
        while (auto m = ws.receive()) {
            if (!ws.send(*m)) return;
        }
    }
};

TestServer::TestServer(ServerOptions options) : s_(std::make_shared<State>()) {
    s_->options = std::move(options);
    if (s_->options.pki) {
        s_->pki = s_->options.pki;
    } else {
        s_->own_pki.emplace(TestPki::create());
        s_->pki = &*s_->own_pki;
    }
    if (s_->options.tls) {
        auto cert = s_->pki->issue(s_->options.names);
        auto& ctx = s_->ssl.emplace(asio::ssl::context::tls_server);
        ctx.use_certificate_chain(asio::buffer(cert.cert_pem));
        ctx.use_private_key(asio::buffer(cert.key_pem), asio::ssl::context::pem);
        if (s_->options.verify_client_cert || s_->options.require_client_cert) {
            ctx.add_certificate_authority(asio::buffer(s_->pki->ca_pem()));
            // verify_peer alone asks for a certificate but lets a client without one in; the added
            // flag makes its absence fail the handshake. A certificate that is sent must chain to
            // the CA either way.
            ctx.set_verify_mode(asio::ssl::verify_peer |
                                (s_->options.require_client_cert ? asio::ssl::verify_fail_if_no_peer_cert : 0));
            // OpenSSL resumes no session of a server that checks its peers
            // without a context naming whose sessions they are.
            static const unsigned char kSessionContext[] = "kelmo-test-server";
            SSL_CTX_set_session_id_context(ctx.native_handle(), kSessionContext, sizeof kSessionContext - 1);
        }
    }
    // A plain pointer, because a shared one held by the callback would make State and its listener
    // keep each other alive. The destructor stops the listener while State still exists.
    auto* state = s_.get();
    s_->listener = std::make_unique<Listener>([state](tcp::socket& s, std::size_t i) { state->serve(s, i); });
}

TestServer::~TestServer() { stop(); }

void TestServer::stop() { s_->listener->stop(); }
bool TestServer::stopped() const { return s_->listener->stopped(); }
std::uint16_t TestServer::port() const { return s_->listener->port(); }

std::string TestServer::base_url() const {
    return fmt::format("{}://127.0.0.1:{}", s_->options.tls ? "https" : "http", port());
}
std::string TestServer::url(std::string_view path) const { return base_url() + std::string(path); }
std::string TestServer::ws_url(std::string_view path) const {
    return fmt::format("{}://127.0.0.1:{}{}", s_->options.tls ? "wss" : "ws", port(), path);
}
const std::string& TestServer::ca_pem() const { return s_->pki->ca_pem(); }
const TestPki& TestServer::pki() const { return *s_->pki; }

void TestServer::on(std::string method, std::string path, Handler handler) {
    std::unique_lock lock(s_->mu);
    // The fields are given by position, so a member put into the middle of Route has to be
    // reflected in the other registrations too.
    s_->routes.push_back(Route{RouteKind::Plain, std::move(method), std::move(path), std::move(handler), {}, {}, {}, {}});
}

void TestServer::on_stream(std::string method, std::string path, StreamHandler handler) {
    std::unique_lock lock(s_->mu);
    s_->routes.push_back(Route{RouteKind::Stream, std::move(method), std::move(path), {}, std::move(handler), {}, {}, {}});
}

void TestServer::on_websocket(std::string path, std::vector<std::string> subprotocols, WebSocketHandler handler,
                              WebSocketGate gate) {
    std::unique_lock lock(s_->mu);
    s_->routes.push_back(Route{RouteKind::WebSocket, "GET", std::move(path), {}, {}, std::move(handler),
                               std::move(subprotocols), std::move(gate)});
}

void TestServer::hang(std::string method, std::string path) {
    std::unique_lock lock(s_->mu);
    s_->routes.push_back(Route{RouteKind::Hang, std::move(method), std::move(path), {}, {}, {}, {}, {}});
}

std::size_t TestServer::connections() const { return s_->listener->accepted(); }

// A copy taken under the lock, since connections may go on appending while the test looks at it.
std::vector<ServerRequest> TestServer::requests() const {
    std::unique_lock lock(s_->mu);
    return s_->log;
}

// ---- SilentServer ----

struct SilentServer::State {
    std::unique_ptr<Listener> listener;
};

SilentServer::SilentServer() : s_(std::make_shared<State>()) {
    auto* state = s_.get();
    // The socket is neither read nor written; the callback just sits until the stop, so a client
    // connects and then waits for a reply that does not come.
    s_->listener = std::make_unique<Listener>([state](tcp::socket&, std::size_t) { state->listener->wait_stopped(); });
}
SilentServer::~SilentServer() { s_->listener->stop(); }
std::uint16_t SilentServer::port() const { return s_->listener->port(); }
std::size_t SilentServer::connections() const { return s_->listener->accepted(); }

// ---- ConnectProxy ----

struct ConnectProxy::State {
    int refuse_with = 0;
    std::unique_ptr<Listener> listener;
    mutable std::mutex mu;
    std::vector<std::string> targets;
    std::vector<std::string> authorizations;

    // Reads the request head, records it, then refuses or opens the tunnel. The checks go in
    // order: a method other than CONNECT gets 405, a configured refusal comes next, a host other
    // than the two loopback names gets 403 and a failed connect 502.
    void serve(tcp::socket& client) {
        beast::flat_buffer buf;
        http::request_parser<http::empty_body> parser;
        boost::system::error_code ec;
        // Just the head is read: what follows it belongs to the tunnel. Bytes the read took in
        // beyond the head stay in buf and are passed upstream before the relay starts.
        http::read_header(client, buf, parser, ec);
        if (ec) return;
        auto& req = parser.get();
        std::string target(req.target());
        {
            // Recorded even if refused. A request without credentials adds an empty string, so
            // both lists keep the same length and order.
            std::unique_lock lock(mu);
            targets.push_back(target);
            authorizations.emplace_back(req[http::field::proxy_authorization]);
        }
        auto answer = [&](int status) {
            asio::write(client, asio::buffer(head_text(status, {}, "Content-Length: 0\r\n")), ec);
        };
        if (req.method() != http::verb::connect) return answer(405);
        if (refuse_with) return answer(refuse_with);
        auto colon = target.rfind(':');
        std::string host = target.substr(0, colon);
        // Target "localhost:8443" splits into host and port; without a colon the whole text is the
        // host and the port is 443.
        std::string port = colon == std::string::npos ? "443" : target.substr(colon + 1);
        if (host != "127.0.0.1" && host != "localhost") return answer(403);
        tcp::socket upstream(listener->io());
        tcp::resolver resolver(listener->io());
        auto eps = resolver.resolve(host, port, ec);
        if (!ec) asio::connect(upstream, eps, ec);
        if (ec) return answer(502);
        listener->track(upstream.native_handle());
        asio::write(client, asio::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")), ec);
        if (!ec && buf.size()) asio::write(upstream, buf.data(), ec);
        if (!ec) relay(client, upstream);
        // Has to come before upstream is destroyed at the end of this function, as the system may
        // give its descriptor number to another socket.
        listener->untrack(upstream.native_handle());
    }

    // Copies one way until an end of stream or an error, then shuts both sockets in both
    // directions. That wakes the opposite pump from its blocking read, without which relay() could
    // hang in join(). One side ending thus ends the whole tunnel.
    static void pump(tcp::socket& from, tcp::socket& to) {
        char data[16384];
        for (;;) {
            boost::system::error_code ec;
            auto n = from.read_some(asio::buffer(data), ec);
            if (ec) break;
            asio::write(to, asio::buffer(data, n), ec);
            if (ec) break;
        }
        ::shutdown(from.native_handle(), SHUT_RDWR);
        ::shutdown(to.native_handle(), SHUT_RDWR);
    }

    static void relay(tcp::socket& a, tcp::socket& b) {
        std::thread back([&] { pump(b, a); });
        pump(a, b);
        back.join();
    }
};

ConnectProxy::ConnectProxy(int refuse_with) : s_(std::make_shared<State>()) {
    s_->refuse_with = refuse_with;
    auto* state = s_.get();
    s_->listener = std::make_unique<Listener>([state](tcp::socket& s, std::size_t) { state->serve(s); });
}
ConnectProxy::~ConnectProxy() { s_->listener->stop(); }
std::uint16_t ConnectProxy::port() const { return s_->listener->port(); }
std::string ConnectProxy::url() const { return fmt::format("http://127.0.0.1:{}", port()); }
std::vector<std::string> ConnectProxy::targets() const {
    std::unique_lock lock(s_->mu);
    return s_->targets;
}
std::vector<std::string> ConnectProxy::authorizations() const {
    std::unique_lock lock(s_->mu);
    return s_->authorizations;
}

}  // namespace kelmo::test
