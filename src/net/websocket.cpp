#include "net/websocket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <fmt/format.h>
#include <future>

#ifndef _WIN32
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "core/asio_executor.h"
#include "core/oneshot.h"
#include "core/runtime.h"
#include "net/detail/connection.h"
#include "net/detail/exchange.h"
#include "net/detail/task_bridge.h"
#include "net/detail/tls_context.h"
#include "net/errors.h"
#include "net/http_client.h"

namespace kelmo::net {
namespace detail {
namespace websocket = beast::websocket;
namespace http = beast::http;
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kWriteBuffer = 512 * 1024;

class WebSocketState : public std::enable_shared_from_this<WebSocketState> {
public:
    using Ws = websocket::stream<Stream>;

    WebSocketState(std::unique_ptr<Ws> ws, std::string subprotocol, std::string authority)
        : executor(ws->get_executor()),
          ws_(std::move(ws)),
          subprotocol_(std::move(subprotocol)),
          authority_(std::move(authority)) {}

    const asio::any_io_executor executor;

    const std::string& subprotocol() const { return subprotocol_; }

    std::optional<WsClose> close_info() const {
        std::unique_lock lock(mu_);
        return close_;
    }

    // Everything below runs on executor.
    void enqueue(WsMessage message, bool close, int code, std::function<void(Status)> done) {
        const std::size_t length = message.data.size();
        enqueue_out(Out{std::move(message), length, close, code, std::move(done), {}});
    }
    void enqueue_part(std::string buffer, std::size_t length, std::function<void(Status, std::string)> done) {
        enqueue_out(Out{WsMessage(true, std::move(buffer)), length, false, 0, {}, std::move(done)});
    }

    // One at a time. The buffer is kept from message to message, so bulk
    // streams don't grow a fresh one for each.
    asio::awaitable<Result<std::optional<WsMessage>>> receive() {
        auto got = co_await read_message();
        if (!got) co_return std::move(got).error();
        if (!*got) co_return std::optional<WsMessage>{};
        co_return std::optional<WsMessage>(WsMessage{ws_->got_binary(), std::string(received())});
    }

    // receive() for the read-ahead: a message the direct hook deals with in
    // the buffer is never copied out (handled, and none).
    asio::awaitable<Result<std::optional<WsMessage>>> receive_ahead(bool& handled) {
        handled = false;
        auto got = co_await read_message();
        if (!got) co_return std::move(got).error();
        if (!*got) co_return std::optional<WsMessage>{};
        bool behind = false;
        if (direct) {
            std::lock_guard lock(inbox.mu);
            behind = !inbox.messages.empty();
        }
        if (!direct || behind) co_return std::optional<WsMessage>(WsMessage{ws_->got_binary(), std::string(received())});
        auto rest = direct(received());
        handled = !rest;
        if (handled) co_return std::optional<WsMessage>{};
        co_return std::optional<WsMessage>(WsMessage{ws_->got_binary(), std::move(*rest)});
    }

    // Read-ahead for next_batch: what the reader has read and nobody has taken.
    struct Inbox {
        std::mutex mu;
        bool started = false;
        bool paused = false;  // the reader stopped at the limit
        bool ended = false;   // the peer closed, or the failure below
        std::size_t limit = 0;
        std::size_t wake_at = 0;
        std::size_t bytes = 0;
        std::vector<WsMessage> messages;
        std::optional<Error> failure;
        std::optional<core::OneshotSender<bool>> waiter;
    };
    Inbox inbox;
    // See WebSocket::set_direct_hook; set before the reader starts.
    std::function<std::optional<std::string>(std::string_view)> direct;

    static asio::awaitable<void> read_ahead(std::shared_ptr<WebSocketState> self) {
        auto& in = self->inbox;
        for (;;) {
            {
                std::lock_guard lock(in.mu);
                if (in.bytes >= in.limit) {
                    in.paused = true;
                    break;
                }
            }
            bool handled = false;
            auto m = co_await self->receive_ahead(handled);
            if (handled) continue;
            std::optional<core::OneshotSender<bool>> wake;
            bool ended = false;
            {
                std::lock_guard lock(in.mu);
                if (!m) {
                    in.failure = std::move(m).error();
                    in.ended = true;
                } else if (!*m) {
                    in.ended = true;
                } else {
                    in.bytes += (*m)->data.size();
                    in.messages.push_back(std::move(**m));
                }
                ended = in.ended;
                if (ended || in.bytes >= std::min(in.wake_at, in.limit) || !self->more_at_hand())
                    wake.swap(in.waiter);
            }
            if (wake) wake->send(true);
            if (ended) break;
        }
    }

    // Whether the next read will likely complete without waiting (bytes
    // already in the socket; what the TLS layer holds counts as none).
    bool more_at_hand() {
        boost::system::error_code ec;
        const auto n = ws_->next_layer().at_hand(ec);
        return !ec && n > 0;
    }

    void abandon() {
        ws_->next_layer().close_socket();
    }

private:
    // The next message into the buffer; false once the peer has closed.
    asio::awaitable<Result<bool>> read_message() {
        read_buffer_.clear();
        if (read_buffer_.capacity() > kKeptReadBuffer) read_buffer_.shrink_to_fit();
        auto [ec, n] = co_await ws_->async_read(read_buffer_, nothrow);
        if (ec == websocket::error::closed) {
            note_close();
            co_return false;
        }
        if (ec) co_return errors::websocket_broken(authority_, describe(ec));
        co_return true;
    }

    // The message read last, in the buffer (until the next read).
    std::string_view received() const {
        const auto bytes = read_buffer_.cdata();
        return {static_cast<const char*>(bytes.data()), bytes.size()};
    }

    struct Out {
        WsMessage message;
        std::size_t length = 0;  // of message.data, what goes out
        bool close = false;
        int code = 1000;
        std::function<void(Status)> done;
        std::function<void(Status, std::string)> give_back;  // done, with the buffer
    };

    void enqueue_out(Out out) {
        out_.push_back(std::move(out));
        if (writing_) return;
        writing_ = true;
        asio::co_spawn(executor, write_loop(shared_from_this()), asio::detached);
    }

    void note_close() {
        std::unique_lock lock(mu_);
        const auto& r = ws_->reason();
        close_ = WsClose{r.code, std::string(r.reason.data(), r.reason.size())};
    }

    static asio::awaitable<void> write_loop(std::shared_ptr<WebSocketState> self) {
        while (!self->out_.empty()) {
            auto& item = self->out_.front();
            boost::system::error_code ec;
            if (item.close) {
                websocket::close_reason reason(static_cast<websocket::close_code>(item.code), item.message.data);
                std::tie(ec) = co_await self->ws_->async_close(reason, nothrow);
            } else {
                self->ws_->binary(item.message.binary);
                std::size_t n = 0;
                const bool bulk = item.length >= kCorkAt;
                if (bulk) self->cork(true);
                std::tie(ec, n) =
                    co_await self->ws_->async_write(asio::buffer(item.message.data.data(), item.length), nothrow);
                if (bulk) self->cork(false);
                // Beast reports a write as aborted when the peer's close came
                // while its completion waited, even though every byte went out.
                if (ec == asio::error::operation_aborted && n > 0 && n == item.length) ec = {};
            }
            auto done = std::move(item.done);
            auto give_back = std::move(item.give_back);
            auto buffer = std::move(item.message.data);
            self->out_.pop_front();
            Status sent;
            if (ec) sent = errors::websocket_broken(self->authority_, describe(ec));
            if (done) done(std::move(sent));
            else if (give_back) give_back(std::move(sent), std::move(buffer));
        }
        self->writing_ = false;
    }

    static constexpr std::size_t kKeptReadBuffer = 1u << 20;
    // A message this large goes out corked: TLS hands the socket one record
    // (16 KiB) per write, and without the cork each becomes a segment of its
    // own on a connection without Nagle's delay, with the peer woken for
    // each. Corked, the records leave in full segments, and the end of the
    // message flushes the rest at once.
    static constexpr std::size_t kCorkAt = 64 * 1024;

    void cork([[maybe_unused]] bool on) {
#ifdef TCP_CORK
        const int value = on ? 1 : 0;
        (void)::setsockopt(ws_->next_layer().lowest().socket().native_handle(), IPPROTO_TCP, TCP_CORK, &value,
                           sizeof value);
#endif
    }

    std::unique_ptr<Ws> ws_;
    beast::flat_buffer read_buffer_;
    std::string subprotocol_;
    std::string authority_;
    std::deque<Out> out_;
    bool writing_ = false;
    mutable std::mutex mu_;
    std::optional<WsClose> close_;
};

void post_send(std::shared_ptr<WebSocketState> s, WsMessage message, bool close, int code,
               std::function<void(Status)> done) {
    auto* raw = s.get();
    asio::post(raw->executor, [s = std::move(s), message = std::move(message), close, code,
                               done = std::move(done)]() mutable {
        s->enqueue(std::move(message), close, code, std::move(done));
    });
}

namespace {

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) {
        if (!out.empty()) out += ", ";
        out += i;
    }
    return out;
}

Response response_of(const websocket::response_type& res, const std::string& url) {
    Response r;
    r.status = static_cast<int>(res.result_int());
    r.reason = std::string(res.reason());
    for (const auto& f : res) r.headers.add(std::string(f.name_string()), std::string(f.value()));
    r.body = res.body();
    r.url = url;
    return r;
}

Status check_headers(const Headers& headers) {
    for (const auto& [name, value] : headers) {
        if (name.empty() || name.find_first_of(" \t\r\n:") != std::string::npos) {
            return errors::invalid_request(fmt::format("`{}` is not a valid header name", name));
        }
        for (unsigned char c : value) {
            if ((c < 32 && c != '\t') || c == 127) {
                return errors::invalid_request(fmt::format("the value of header `{}` cannot be sent", name));
            }
        }
    }
    return {};
}

asio::awaitable<Result<WebSocketUpgrade>> open_ws(std::shared_ptr<ClientState> state, Request request,
                                                  WebSocketOptions options, Url url) {
    const auto& opts = state->options();
    const auto& limits = opts.limits;
    std::optional<Clock::time_point> total_at;
    if (limits.total.count() > 0) total_at = Clock::now() + limits.total;
    if (auto ok = check_headers(request.headers); !ok) co_return std::move(ok).error();
    if (auto ok = check_headers(opts.default_headers); !ok) co_return std::move(ok).error();

    auto conn = co_await open_upgrade_connection(state, url,
                                                 Budget::of(limits.connect, "connecting to", total_at, limits.total));
    if (!conn) co_return std::move(conn).error();
    const std::string authority = (*conn)->authority;
    auto ws = std::make_unique<WebSocketState::Ws>(std::move((*conn)->stream));

    Headers extra = request.headers;
    for (const auto& [k, v] : opts.default_headers) {
        if (!extra.contains(k)) extra.add(k, v);
    }
    if (!opts.user_agent.empty() && !extra.contains("User-Agent")) extra.add("User-Agent", opts.user_agent);
    if (!options.subprotocols.empty()) extra.set("Sec-WebSocket-Protocol", join(options.subprotocols));
    ws->set_option(websocket::stream_base::decorator([extra](websocket::request_type& req) {
        for (const auto& [k, v] : extra) req.set(k, v);
    }));
    ws->read_message_max(options.max_message_size);
    ws->auto_fragment(false);
    // A client masks what it sends in this buffer and writes it piece by
    // piece: the default 4 KiB makes a bulk upload one small TLS record and
    // one system call per 4 KiB. It holds a forward's whole frame (a 256 KiB
    // read and its heads), which then goes out in one masked piece rather
    // than five (the last a few bytes, a record and a system call of their
    // own). Only the part a message reaches is ever touched.
    ws->write_buffer_bytes(kWriteBuffer);

    auto budget = Budget::of(limits.read, "waiting for an answer from", total_at, limits.total);
    budget.arm(ws->next_layer().lowest());
    websocket::response_type res;
    auto [ec] = co_await ws->async_handshake(res, url.host_header(), url.target, nothrow);
    if (ec == websocket::error::upgrade_declined || (!ec && res.result_int() != 101)) {
        co_return WebSocketUpgrade{response_of(res, request.url), {}};
    }
    if (ec) {
        if (ec == beast::error::timeout) co_return budget.expired(authority);
        if (ec.category() == websocket::make_error_code(websocket::error::closed).category()) {
            co_return errors::protocol(authority, ec.message());
        }
        co_return errors::send_failed(authority, describe(ec));
    }
    // The socket lives as long as its peer keeps it; time limits end here.
    ws->next_layer().lowest().expires_never();
    ws->next_layer().bypass_engine();
    if (options.read_ahead) ws->next_layer().allow_read_ahead();

    std::string chosen(res[http::field::sec_websocket_protocol]);
    if (!chosen.empty() &&
        std::find(options.subprotocols.begin(), options.subprotocols.end(), chosen) == options.subprotocols.end()) {
        co_return errors::protocol(authority, fmt::format("the server chose the subprotocol `{}`, which was not offered", chosen));
    }
    auto socket = std::make_shared<WebSocketState>(std::move(ws), std::move(chosen), authority);
    co_return WebSocketUpgrade{response_of(res, request.url), WebSocket(std::move(socket))};
}

template <class T, class Start>
Result<T> wait_for(const char* what, Start&& start) {
    forbid_runtime_thread(what);
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto future = promise->get_future();
    start([promise](Result<T> r) { promise->set_value(std::move(r)); });
    return future.get();
}

}  // namespace
}  // namespace detail

// ---- WebSocket ----

WebSocket::WebSocket(std::shared_ptr<detail::WebSocketState> state) : state_(std::move(state)) {}

WebSocket& WebSocket::operator=(WebSocket&& other) noexcept {
    if (this != &other) {
        if (state_) {
            auto s = std::move(state_);
            detail::asio::post(s->executor, [s] { s->abandon(); });
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

WebSocket::~WebSocket() {
    if (!state_) return;
    auto s = std::move(state_);
    detail::asio::post(s->executor, [s] { s->abandon(); });
}

const std::string& WebSocket::subprotocol() const { return state_->subprotocol(); }
void WebSocket::set_direct_hook(std::function<std::optional<std::string>(std::string_view)> hook) {
    state_->direct = std::move(hook);
}

std::shared_ptr<core::Executor> WebSocket::executor() const {
    return std::make_shared<core::AsioExecutor<detail::asio::any_io_executor>>(state_->executor);
}
std::optional<WsClose> WebSocket::close_info() const { return state_->close_info(); }

void WebSocket::abort() {
    auto s = state_;
    detail::asio::post(s->executor, [s] { s->abandon(); });
}

void WebSocket::send(WsMessage message, std::function<void(Status)> done) {
    detail::post_send(state_, std::move(message), false, 0, std::move(done));
}

void WebSocket::send_part(std::string buffer, std::size_t length, std::function<void(Status, std::string)> done) {
    length = std::min(length, buffer.size());
    auto s = state_;
    auto* raw = s.get();
    detail::asio::post(raw->executor, [s = std::move(s), buffer = std::move(buffer), length,
                                       done = std::move(done)]() mutable {
        s->enqueue_part(std::move(buffer), length, std::move(done));
    });
}

void WebSocket::close(int code, std::string reason, std::function<void(Status)> done) {
    detail::post_send(state_, WsMessage{false, std::move(reason)}, true, code, std::move(done));
}

void WebSocket::receive(std::function<void(Result<std::optional<WsMessage>>)> done) {
    auto s = state_;
    detail::asio::co_spawn(
        s->executor, [s, done = std::move(done)]() -> detail::asio::awaitable<void> { done(co_await s->receive()); },
        detail::asio::detached);
}

Status WebSocket::send_sync(WsMessage message) {
    auto r = detail::wait_for<bool>("WebSocket::send_sync", [&](auto cb) {
        send(std::move(message), [cb](Status s) { cb(s.ok() ? Result<bool>(true) : Result<bool>(s.error())); });
    });
    if (!r) return std::move(r).error();
    return {};
}

Result<std::optional<WsMessage>> WebSocket::receive_sync() {
    return detail::wait_for<std::optional<WsMessage>>("WebSocket::receive_sync", [&](auto cb) { receive(cb); });
}

Status WebSocket::close_sync(int code, std::string reason) {
    auto r = detail::wait_for<bool>("WebSocket::close_sync", [&](auto cb) {
        close(code, std::move(reason), [cb](Status s) { cb(s.ok() ? Result<bool>(true) : Result<bool>(s.error())); });
    });
    if (!r) return std::move(r).error();
    return {};
}

core::Task<Status> WebSocket::send(WsMessage message) {
    auto s = state_;
    return detail::as_task<void>([s, message = std::move(message)](auto cb) mutable {
        detail::post_send(s, std::move(message), false, 0, std::move(cb));
    });
}

core::Task<Status> WebSocket::close(int code, std::string reason) {
    auto s = state_;
    return detail::as_task<void>([s, code, reason = std::move(reason)](auto cb) mutable {
        detail::post_send(s, WsMessage{false, std::move(reason)}, true, code, std::move(cb));
    });
}

core::Task<Result<std::optional<WsMessage>>> WebSocket::next() {
    auto s = state_;
    return detail::as_task<std::optional<WsMessage>>([s](auto cb) {
        detail::asio::co_spawn(
            s->executor, [s, cb]() -> detail::asio::awaitable<void> { cb(co_await s->receive()); },
            detail::asio::detached);
    });
}

core::Task<Result<std::vector<WsMessage>>> WebSocket::next_batch(std::size_t read_ahead, std::size_t wake_at) {
    auto s = state_;
    auto& in = s->inbox;
    for (;;) {
        std::vector<WsMessage> taken;
        std::optional<core::OneshotReceiver<bool>> wait;
        bool start = false;
        {
            std::lock_guard lock(in.mu);
            if (!in.started) {
                in.started = true;
                in.limit = std::max<std::size_t>(read_ahead, 1);
                in.wake_at = wake_at;
                start = true;
            }
            if (!in.messages.empty()) {
                taken.swap(in.messages);
                in.bytes = 0;
                if (in.paused) {
                    in.paused = false;
                    start = true;
                }
            } else if (in.failure) {
                co_return *in.failure;
            } else if (in.ended) {
                co_return std::vector<WsMessage>{};
            } else {
                auto [tx, rx] = core::oneshot<bool>();
                in.waiter.emplace(std::move(tx));
                wait.emplace(std::move(rx));
            }
        }
        if (start) detail::asio::co_spawn(s->executor, detail::WebSocketState::read_ahead(s), detail::asio::detached);
        if (!taken.empty()) co_return taken;
        if (wait) (void)co_await *wait;
    }
}

core::Receiver<Result<WsMessage>> WebSocket::messages() {
    auto [tx, rx] = core::channel<Result<WsMessage>>();
    auto s = state_;
    tx.on_receiver_closed([s] { detail::asio::post(s->executor, [s] { s->abandon(); }); });
    detail::asio::co_spawn(
        s->executor,
        [s, tx = std::move(tx)]() -> detail::asio::awaitable<void> {
            for (;;) {
                auto m = co_await s->receive();
                if (!m) {
                    tx.send(std::move(m).error());
                    break;
                }
                if (!*m || !tx.send(std::move(**m))) break;
            }
        },
        detail::asio::detached);
    return std::move(rx);
}

// ---- HttpClient::open_websocket ----

core::Task<Result<WebSocketUpgrade>> HttpClient::open_websocket(Request request, WebSocketOptions options) const {
    auto self = *this;
    return detail::as_task<WebSocketUpgrade>(
        [self, request = std::move(request), options = std::move(options)](auto cb) mutable {
            self.open_websocket(std::move(request), std::move(options), std::move(cb));
        });
}

void HttpClient::open_websocket(Request request, WebSocketOptions options,
                                std::function<void(Result<WebSocketUpgrade>)> done) const {
    auto url = parse_url(request.url);
    if (!url) {
        done(std::move(url).error());
        return;
    }
    if (url->scheme == "http") url->scheme = "ws";
    if (url->scheme == "https") url->scheme = "wss";
    auto state = state_;
    detail::asio::co_spawn(
        detail::upgrade_strand(),
        [state, request = std::move(request), options = std::move(options), url = std::move(url).value(),
         done = std::move(done)]() -> detail::asio::awaitable<void> {
            done(co_await detail::open_ws(state, request, options, url));
        },
        detail::asio::detached);
}

Result<WebSocketUpgrade> HttpClient::open_websocket_sync(Request request, WebSocketOptions options) const {
    return detail::wait_for<WebSocketUpgrade>("HttpClient::open_websocket_sync", [&](auto cb) {
        open_websocket(std::move(request), std::move(options), cb);
    });
}

}  // namespace kelmo::net
