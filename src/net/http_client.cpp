/*
 * Sends HTTP/1.1 requests over pooled or new connections, follows redirects and delivers the
 * answer whole, in pieces, through a sink or through a channel. start_exchange fixes the overall
 * deadline, start_hop picks a connection and its strand, and run_hop sends the request, then
 * starts another hop or hands over an Exchange that owns the connection and parser. Body reading
 * goes through fill_piece, which returns a connection to the pool only after a complete body. Work
 * on an exchange runs on its own executor, and only one read may be in progress at a time, since
 * reads share its buffer and parser.
 */
#include "net/http_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <future>

#include "core/runtime.h"
#include "net/detail/exchange.h"
#include "net/detail/task_bridge.h"
#include "net/detail/tls_context.h"
#include "net/errors.h"

namespace kelmo::net {
namespace detail {
namespace http = beast::http;
// With this token a co_await yields the error code as a value instead of throwing. The callers
// need the code itself to tell time-outs, stale connections and malformed answers apart.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// The blocking wrappers wait for a callback that runs on the runtime. A worker blocked there could
// be the one that has to run it, so the process stops with a message instead of hanging.
void forbid_runtime_thread(const char* what) {
    if (core::runtime().get_executor().running_in_this_thread()) {
        std::fprintf(stderr, "kelmo: %s called on a runtime worker; it would deadlock\n", what);
        std::abort();
    }
}

namespace {

// The characters HTTP allows in a method or header name. Spaces, colons and line breaks are not
// among them, so a name cannot spill into the rest of its line.
bool token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Refusing control characters, CR and LF among them, keeps a value from ending its line and
// starting another header. Tab is allowed, and an empty value passes.
Status check_field(std::string_view name, std::string_view value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), token_char)) {
        return errors::invalid_request(fmt::format("`{}` is not a valid header name", name));
    }
    // The unsigned type matters: bytes from 128 up, as in UTF-8 text, would be negative in a
    // signed char and be refused by the `< 32` test.
    for (unsigned char c : value) {
        if ((c < 32 && c != '\t') || c == 127) {
            return errors::invalid_request(fmt::format("the value of header `{}` cannot be sent", name));
        }
    }
    return {};
}

// Headers are laid down by precedence: the request's own first, then the client's defaults for
// names the request lacks, then the user agent if neither supplied one. The first invalid name or
// value ends the build, before any connection is opened.
Result<http::request<http::string_body>> build_message(const ClientOptions& opts, const Request& r, const Url& url) {
    if (r.method.empty() || !std::all_of(r.method.begin(), r.method.end(), token_char)) {
        return errors::invalid_request(fmt::format("`{}` is not a valid method", r.method));
    }
    http::request<http::string_body> m;
    m.method_string(r.method);
    m.target(url.target);
    m.version(11);
    m.set(http::field::host, url.host_header());
    for (const auto& [name, value] : r.headers) {
        auto ok = check_field(name, value);
        if (!ok) return std::move(ok).error();
        // `set` replaces the Host derived from the URL, so only one is sent. Other names use
        // `insert`, which keeps repeated headers as separate fields.
        if (iequals(name, "Host")) {
            m.set(http::field::host, value);
        } else {
            m.insert(name, value);
        }
    }
    for (const auto& [name, value] : opts.default_headers) {
        if (r.headers.contains(name)) continue;
        auto ok = check_field(name, value);
        if (!ok) return std::move(ok).error();
        m.insert(name, value);
    }
    if (!opts.user_agent.empty() && !r.headers.contains("User-Agent") && !opts.default_headers.contains("User-Agent")) {
        m.set(http::field::user_agent, opts.user_agent);
    }
    m.body() = r.body;
    // prepare_payload derives the framing headers from the body, so it must come after the body is
    // assigned. An empty GET skips it and goes out without a Content-Length.
    if (!r.body.empty() || r.method == "POST" || r.method == "PUT" || r.method == "PATCH") m.prepare_payload();
    return m;
}

// Repeating one of these has the same effect on the server as sending it once, which is what lets
// exchange_once ask for a resend after the request was already written. The comparison is exact,
// so "get" does not count.
bool idempotent(std::string_view method) {
    return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" || method == "OPTIONS";
}

bool closed_by_peer(const boost::system::error_code& ec) {
    return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::broken_pipe || ec == asio::ssl::error::stream_truncated;
}

// `stale` tells run_hop that the failure comes from reusing an old connection and that a fresh one
// is worth a try.
struct Attempt {
    Result<std::shared_ptr<Exchange>> outcome;
    bool stale = false;  // a reused connection the server had already closed
};

// Writes the request and reads the response head; the body stays unread in the returned Exchange.
// A null `conn` means a new connection is opened. The request and URL are references, so the
// caller must keep them alive until this coroutine finishes, as run_hop does in its own frame.
asio::awaitable<Attempt> exchange_once(std::shared_ptr<ClientState> state, const Request& request, const Url& url,
                                       std::unique_ptr<Connection> conn, std::optional<Clock::time_point> total_at) {
    const auto& limits = state->options().limits;
    // Taken before `conn` is filled below; afterwards a new connection could not be told from a
    // reused one.
    const bool reused = conn != nullptr;
    auto message = build_message(state->options(), request, url);
    if (!message) co_return Attempt{std::move(message).error()};
    if (!conn) {
        auto opened = co_await open_connection(*state, url,
                                               Budget::of(limits.connect, "connecting to", total_at, limits.total));
        if (!opened) co_return Attempt{std::move(opened).error()};
        conn = std::move(opened).value();
    }
    const std::string authority = conn->authority;

    auto write_budget = Budget::of(limits.write, "sending the request to", total_at, limits.total);
    write_budget.arm(conn->stream.lowest());
    auto [wec, wn] = co_await http::async_write(conn->stream, *message, nothrow);
    if (wec) {
        if (wec == beast::error::timeout) co_return Attempt{write_budget.expired(authority)};
        co_return Attempt{errors::send_failed(authority, describe(wec)), reused && closed_by_peer(wec)};
    }

    // buffer_body writes into memory supplied for each read, which lets fill_piece stream a body
    // of any length through one fixed buffer.
    auto parser = std::make_unique<http::response_parser<http::buffer_body>>();
    parser->header_limit(1u << 20);
    // Beast's own body limit would cut off long downloads. The request's limit is kept by
    // read_rest_into instead.
    parser->body_limit(boost::none);
    // An answer to HEAD may announce a Content-Length although no body follows. Without this the
    // parser would wait for bytes that never come.
    if (request.method == "HEAD") parser->skip(true);
    auto read_budget = Budget::of(limits.read, "waiting for an answer from", total_at, limits.total);
    read_budget.arm(conn->stream.lowest());
    auto [rec, rn] = co_await http::async_read_header(conn->stream, conn->buffer, *parser, nothrow);
    if (rec) {
        if (rec == beast::error::timeout) co_return Attempt{read_budget.expired(authority)};
        // All four conditions are needed. A single byte of an answer shows the server was handling
        // the request, and repeating a POST could carry it out twice.
        bool stale = reused && closed_by_peer(rec) && rn == 0 && idempotent(request.method);
        if (stale) co_return Attempt{errors::send_failed(authority, describe(rec)), true};
        // Errors of Beast's HTTP category mean the bytes were not valid HTTP. The two exceptions
        // belong to that category as well but mean that the connection ended, so they are reported
        // as a failed send.
        if (rec.category() == http::make_error_code(http::error::bad_version).category() &&
            rec != http::error::end_of_stream && rec != http::error::partial_message) {
            co_return Attempt{errors::protocol(authority, rec.message())};
        }
        co_return Attempt{errors::send_failed(authority, describe(rec)), stale};
    }

    auto ex = std::make_shared<Exchange>();
    ex->state = std::move(state);
    ex->executor = conn->stream.get_executor();
    ex->authority = authority;
    // `msg` refers into the heap-allocated parser, so the head is copied out here and the parser
    // can then move into the exchange, where it goes on to decode the body.
    auto& msg = parser->get();
    ex->head.status = static_cast<int>(msg.result_int());
    ex->head.reason = std::string(msg.reason());
    for (const auto& f : msg) ex->head.headers.add(std::string(f.name_string()), std::string(f.value()));
    ex->conn = std::move(conn);
    ex->parser = std::move(parser);
    ex->url = request.url;
    ex->body_limit = request.body_limit;
    ex->limits = limits;
    ex->total_at = total_at;
    co_return Attempt{std::move(ex)};
}

// Other 3xx answers, such as 304, are handed to the caller as they are.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request that follows a redirect answer, or none to stop there.
std::optional<Result<Request>> redirected(const Request& from, const ResponseHead& head) {
    auto location = head.headers.get("Location");
    if (!location) return std::nullopt;
    auto next_url = resolve_location(from.url, *location);
    if (!next_url) return Result<Request>(std::move(next_url).error());
    Request next = from;
    next.url = std::move(next_url).value();
    // 303 turns any method but HEAD into GET, while 301 and 302 do so only for POST. A PUT
    // answered with 302 is repeated as PUT with its body, and 307 and 308 keep method and body in
    // every case. The headers that described the dropped body go with it.
    if (head.status == 303 || ((head.status == 301 || head.status == 302) && from.method == "POST")) {
        if (next.method != "HEAD") next.method = "GET";
        next.body.clear();
        next.headers.remove("Content-Type");
        next.headers.remove("Content-Length");
    }
    auto a = parse_url(from.url);
    auto b = parse_url(next.url);
    if (!b) return Result<Request>(std::move(b).error());
    // A change of scheme alone counts as a different host, so going from http to https also drops
    // the credentials. So does a previous URL that cannot be parsed.
    if (!a || a->authority() != b->authority() || a->scheme != b->scheme) {
        // Credentials are for the host they were meant for.
        next.headers.remove("Authorization");
        next.headers.remove("Cookie");
        next.headers.remove("Proxy-Authorization");
    }
    return Result<Request>(std::move(next));
}

void start_hop(std::shared_ptr<ClientState> state, Request request, int redirects,
               std::optional<Clock::time_point> total_at, OpenHandler done);

// Performs one request of a redirect chain. The parameters are taken by value because the
// coroutine is detached and outlives the call that spawned it.
asio::awaitable<void> run_hop(std::shared_ptr<ClientState> state, Request request, Url url,
                              std::unique_ptr<Connection> conn, int redirects,
                              std::optional<Clock::time_point> total_at, OpenHandler done) {
    try {
        auto attempt = co_await exchange_once(state, request, url, std::move(conn), total_at);
        // Passing no connection forces a new one, so this attempt cannot be stale and there is at
        // most one retry. The deadline is not extended.
        if (attempt.stale) attempt = co_await exchange_once(state, request, url, nullptr, total_at);
        if (!attempt.outcome) {
            done(std::move(attempt.outcome).error());
            co_return;
        }
        auto ex = std::move(attempt.outcome).value();
        const auto& opts = state->options();
        if (!opts.follow_redirects || !is_redirect(ex->head.status)) {
            done(std::move(ex));
            co_return;
        }
        // No value means the answer has no Location; it then goes to the caller like any other
        // response.
        auto next = redirected(request, ex->head);
        if (!next) {
            done(std::move(ex));
            co_return;
        }
        if (!*next) {
            done(std::move(*next).error());
            co_return;
        }
        // `redirects` counts those already followed. With a maximum of 5, the hop that runs with 5
        // still delivers a normal answer, but another redirect there is an error; with 0 the first
        // redirect fails.
        if (redirects >= opts.max_redirects) {
            done(Error(fmt::format("too many redirects (more than {}) from {}", opts.max_redirects, request.url)));
            co_return;
        }
        // Drain the redirect's body so its connection can serve again.
        auto drained = co_await read_rest(*ex);
        // Draining has to finish before the next hop starts, so that a connection fill_piece puts
        // back is there for take_idle. The request's body limit applies here too, and a redirect
        // body that breaks it fails the whole request.
        if (!drained) {
            done(std::move(drained).error());
            co_return;
        }
        start_hop(std::move(state), std::move(*next).value(), redirects + 1, total_at, std::move(done));
    } catch (const std::exception& e) {
        done(Error(fmt::format("internal error in the HTTP client: {}", e.what())));
    }
}

// An unusable URL is reported at once on the calling thread; otherwise `done` runs later from the
// spawned coroutine.
void start_hop(std::shared_ptr<ClientState> state, Request request, int redirects,
               std::optional<Clock::time_point> total_at, OpenHandler done) {
    auto url = parse_url(request.url);
    if (!url) {
        done(std::move(url).error());
        return;
    }
    auto conn = state->take_idle(pool_key(*url));
    // An idle connection must go on running on the executor its stream was made with; a new one
    // gets a strand of its own. The executor is read here because `conn` is moved away in the call
    // below.
    asio::any_io_executor ex = conn ? conn->stream.get_executor() : asio::make_strand(core::runtime());
    asio::co_spawn(ex,
                   run_hop(std::move(state), std::move(request), std::move(url).value(), std::move(conn), redirects,
                           total_at, std::move(done)),
                   asio::detached);
}

}  // namespace

// The deadline is one point in time shared by all hops and by the reading of the body: with a
// total of 30 s, a redirect that took 10 s leaves 20 s for the rest. Zero or a negative total
// means no overall deadline.
void start_exchange(std::shared_ptr<ClientState> state, Request request, OpenHandler done) {
    const auto total = state->options().limits.total;
    std::optional<Clock::time_point> total_at;
    if (total.count() > 0) total_at = Clock::now() + total;
    start_hop(std::move(state), std::move(request), 0, total_at, std::move(done));
}

namespace {

// Reads the next piece of the body into ex.buf; its size, 0 at the end.
asio::awaitable<Result<std::size_t>> fill_piece(Exchange& ex) {
    // TLS hands over one record (at most 16 KiB) per read. A piece waits for
    // its first bytes, then takes what is already here with reads that never
    // wait: each asynchronous read costs trips through the scheduler, which
    // were most of a fast download's time.
    constexpr std::size_t kPiece = 64 * 1024;
    // A failure held back by the previous call is reported once. This must come before the
    // connection test, which would otherwise hide the real cause behind "the connection was
    // closed".
    if (ex.failure) {
        auto failure = std::move(*ex.failure);
        ex.failure.reset();
        co_return failure;
    }
    if (ex.finished) co_return std::size_t{0};
    if (!ex.conn) co_return errors::body_failed(ex.authority, "the connection was closed");
    auto& parser = *ex.parser;
    // Each call overwrites the same buffer, so a view of a piece is valid only until the next
    // call.
    ex.buf.resize(kPiece);
    std::size_t produced = 0;
    for (;;) {
        // Tested before each read, so an answer without a body ends without touching the socket.
        // Bytes gathered in this call are still returned, and the next call reports the end
        // through `finished`.
        if (parser.is_done()) {
            ex.finished = true;
            // A body delimited by the closing of the connection leaves nothing to reuse, and
            // neither does a server that declined keep-alive.
            if (parser.get().keep_alive() && !parser.need_eof()) {
                ex.state->put_idle(std::move(ex.conn));
            } else {
                ex.conn.reset();
            }
            break;
        }
        // The parser writes behind what is already there: after 16384 bytes it gets the remaining
        // 49152 of the 65536.
        parser.get().body().data = ex.buf.data() + produced;
        parser.get().body().size = kPiece - produced;
        auto budget = Budget::of(ex.limits.read, "reading the answer from", ex.total_at, ex.limits.total);
        boost::system::error_code ec;
        bool drained = false;
        if (produced > 0) {
            // Reached only with bytes in hand. would_block then means that nothing more has
            // arrived yet, which ends the piece and is not a failure.
            http::read_some(ex.conn->stream, ex.conn->buffer, parser, ec);
            if (ec == asio::error::would_block) {
                ec = {};
                drained = true;
            }
        } else {
            budget.arm(ex.conn->stream.lowest());
            auto [aec, n] = co_await http::async_read_some(ex.conn->stream, ex.conn->buffer, parser, nothrow);
            ec = aec;
        }
        // need_buffer only says that the memory offered to the parser is full.
        if (ec == http::error::need_buffer) ec = {};
        if (ec) {
            ex.conn.reset();
            Error failure = ec == beast::error::timeout ? budget.expired(ex.authority)
                                                        : errors::body_failed(ex.authority, describe(ec));
            // Bytes that arrived before the failure are delivered first. The failure waits in the
            // exchange for the next call, so the caller loses neither.
            if (produced == 0) co_return failure;
            ex.failure = std::move(failure);
            break;
        }
        // `size` now holds the space left over, so 49152 left means 16384 produced. If a read
        // brought only framing and no body bytes, this stays 0 and the loop waits again; a
        // returned 0 therefore always means the end.
        produced = kPiece - parser.get().body().size;
        if (produced == kPiece || drained) break;
    }
    co_return produced;
}

// Ends the exchange early: its connection cannot serve again.
void abandon(Exchange& ex) {
    if (ex.conn) ex.conn->stream.lowest().close();
    ex.conn.reset();
    // With this set, later calls of fill_piece return 0 instead of a closed-connection error.
    ex.finished = true;
}

}  // namespace

// An empty optional marks the end of the body. The bytes are copied because the next piece reuses
// the buffer.
asio::awaitable<Result<std::optional<std::string>>> read_piece(Exchange& ex) {
    auto produced = co_await fill_piece(ex);
    if (!produced) co_return std::move(produced).error();
    if (*produced == 0) co_return std::optional<std::string>{};
    co_return std::optional<std::string>(std::string(ex.buf.data(), *produced));
}

asio::awaitable<Status> read_rest_into(Exchange& ex, const std::function<Status(std::string_view)>& sink) {
    // The limit is kept while reading: an announced length past it stops
    // before the body, and no more than the limit is ever taken.
    auto too_large = [&ex]() -> Status {
        abandon(ex);
        return errors::body_too_large(ex.authority, ex.body_limit);
    };
    // A limit of 0 means none. A chunked answer announces no length and is caught by the running
    // count below.
    if (ex.body_limit > 0) {
        if (auto length = ex.parser->content_length(); length && *length > ex.body_limit) co_return too_large();
    }
    std::size_t taken = 0;
    for (;;) {
        auto produced = co_await fill_piece(ex);
        if (!produced) co_return std::move(produced).error();
        if (*produced == 0) co_return Status{};
        // Checked before the sink sees the piece. With a limit of 100000 and pieces of 65536 and
        // 40000, the second makes 105536 and is never passed on; a body of exactly 100000 is
        // accepted.
        if (ex.body_limit > 0 && taken + *produced > ex.body_limit) co_return too_large();
        taken += *produced;
        // A sink that reports a failure ends the download, and its own error is what the caller
        // receives.
        if (auto took = sink(std::string_view(ex.buf.data(), *produced)); !took) {
            abandon(ex);
            co_return took;
        }
    }
}

asio::awaitable<Result<std::string>> read_rest(Exchange& ex) {
    std::string all;
    auto read = co_await read_rest_into(ex, [&all](std::string_view piece) -> Status {
        all += piece;
        return {};
    });
    if (!read) co_return std::move(read).error();
    co_return all;
}

}  // namespace detail

// ---- ResponseStream ----

ResponseStream::ResponseStream(std::shared_ptr<detail::Exchange> exchange) : exchange_(std::move(exchange)) {}

// The exchange held so far is released first, so its unfinished connection is closed. The
// self-test keeps an assignment to itself from throwing away its own exchange.
ResponseStream& ResponseStream::operator=(ResponseStream&& other) noexcept {
    if (this != &other) {
        release();
        exchange_ = std::move(other.exchange_);
    }
    return *this;
}

ResponseStream::~ResponseStream() { release(); }

// The close is posted because a read may be in progress on that executor and the stream must not
// be touched from another thread. The handler owns the exchange until then. Moving exchange_ out
// makes a second call do nothing.
void ResponseStream::release() {
    if (!exchange_) return;
    auto ex = std::move(exchange_);
    auto executor = ex->executor;
    detail::asio::post(executor, [ex = std::move(ex)] {
        if (!ex->finished && ex->conn) ex->conn->stream.lowest().close();
    });
}

// This and url() need a stream that still holds its exchange, so not one that was moved from or
// turned into a channel.
const ResponseHead& ResponseStream::head() const { return exchange_->head; }
const std::string& ResponseStream::url() const { return exchange_->url; }

void ResponseStream::read(std::function<void(Result<std::optional<std::string>>)> done) {
    read_on(exchange_, std::move(done));
}

// The coroutine shares ownership of the exchange, so the ResponseStream may be destroyed during a
// read; release() then closes the connection and the read ends. Start the next read only after
// `done` was called.
void ResponseStream::read_on(std::shared_ptr<detail::Exchange> ex,
                             std::function<void(Result<std::optional<std::string>>)> done) {
    detail::asio::co_spawn(
        ex->executor,
        [ex, done = std::move(done)]() -> detail::asio::awaitable<void> { done(co_await detail::read_piece(*ex)); },
        detail::asio::detached);
}

void ResponseStream::read_all(std::function<void(Result<std::string>)> done) {
    auto ex = exchange_;
    detail::asio::co_spawn(
        ex->executor,
        [ex, done = std::move(done)]() -> detail::asio::awaitable<void> { done(co_await detail::read_rest(*ex)); },
        detail::asio::detached);
}

namespace {

// Blocks the calling thread until the callback delivers. The promise is shared because
// std::function needs a copyable callback and a promise can only be moved.
template <class T, class Start>
Result<T> wait_for(const char* what, Start&& start) {
    detail::forbid_runtime_thread(what);
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto future = promise->get_future();
    start([promise](Result<T> r) { promise->set_value(std::move(r)); });
    return future.get();
}

}  // namespace

Result<std::optional<std::string>> ResponseStream::read_sync() {
    return wait_for<std::optional<std::string>>("ResponseStream::read_sync", [&](auto cb) { read(cb); });
}

Result<std::string> ResponseStream::read_all_sync() {
    return wait_for<std::string>("ResponseStream::read_all_sync", [&](auto cb) { read_all(cb); });
}

// The task holds the exchange and not `this`, so moving the stream object does not disturb it.
core::Task<Result<std::optional<std::string>>> ResponseStream::next() {
    auto ex = exchange_;
    return detail::as_task<std::optional<std::string>>([ex](auto cb) {
        ResponseStream::read_on(ex, std::move(cb));
    });
}

core::Task<Result<std::string>> ResponseStream::rest() {
    auto ex = exchange_;
    return detail::as_task<std::string>([ex](auto cb) {
        detail::asio::co_spawn(
            ex->executor, [ex, cb]() -> detail::asio::awaitable<void> { cb(co_await detail::read_rest(*ex)); },
            detail::asio::detached);
    });
}

// Consumes the stream: a detached coroutine now reads the body and sends it piece by piece. If the
// exchange is already gone, the receiver comes back with no sender behind it.
core::Receiver<Result<std::string>> ResponseStream::into_channel() && {
    auto [tx, rx] = core::channel<Result<std::string>>();
    auto ex = std::move(exchange_);
    if (!ex) return std::move(rx);
    // Registered before `tx` moves into the coroutine. Closing the socket wakes a read that is
    // waiting for a silent server, which would otherwise notice the closed receiver only at its
    // next send.
    tx.on_receiver_closed([ex] {
        detail::asio::post(ex->executor, [ex] {
            if (!ex->finished && ex->conn) ex->conn->stream.lowest().close();
        });
    });
    detail::asio::co_spawn(
        ex->executor,
        [ex, tx = std::move(tx)]() -> detail::asio::awaitable<void> {
            for (;;) {
                auto piece = co_await detail::read_piece(*ex);
                // A failure is sent as the last item, so the receiver can tell a broken body from
                // a complete one.
                if (!piece) {
                    tx.send(std::move(piece).error());
                    break;
                }
                if (!*piece || !tx.send(std::move(**piece))) break;
            }
            // After a complete body `finished` is set and nothing is closed here; this serves the
            // exits where the receiver went away or the read failed.
            if (!ex->finished && ex->conn) ex->conn->stream.lowest().close();
        },
        detail::asio::detached);
    return std::move(rx);
}

// ---- HttpClient ----

core::Task<Result<Response>> HttpClient::send(Request request) const {
    // The task carries a copy of the client, which shares its state, so the original may be
    // destroyed before the request completes.
    auto self = *this;
    return detail::as_task<Response>(
        [self, request = std::move(request)](auto cb) mutable { self.send(std::move(request), std::move(cb)); });
}

core::Task<Result<ResponseStream>> HttpClient::open(Request request) const {
    auto self = *this;
    return detail::as_task<ResponseStream>(
        [self, request = std::move(request)](auto cb) mutable { self.open(std::move(request), std::move(cb)); });
}

// Everything that can fail in the options' TLS and proxy settings is checked here, before a client
// exists. A proxy given in the options wins over one from the environment.
Result<HttpClient> HttpClient::create(ClientOptions options) {
    auto ssl = detail::make_client_context(options.tls);
    if (!ssl) return std::move(ssl).error();
    std::optional<ProxySettings> proxy = options.proxy;
    if (!proxy && options.use_environment_proxy) proxy = proxy_from_environment();
    std::optional<Url> proxy_url;
    std::string proxy_auth;
    if (proxy) {
        auto u = parse_url(proxy->url);
        // The parser's message is kept as a cause, where error_kind looks too.
        if (!u) return Error(fmt::format("invalid proxy address `{}`", proxy->url)).with_cause(u.error().message());
        if (u->scheme != "http") {
            return Error(fmt::format("proxy address `{}` is not supported: only http:// proxies are", proxy->url));
        }
        // The address is parsed a second time for its user information, which Boost.URL returns
        // percent-decoded, as Basic authentication needs it.
        auto parsed = boost::urls::parse_uri(proxy->url);
        if (parsed && parsed->has_userinfo()) {
            std::string creds = parsed->user() + ":" + parsed->password();
            // Base64 writes 4 characters for every 3 bytes begun, so 9 bytes take 12. The string
            // is sized for that first and then cut to the count actually written.
            std::string out(detail::beast::detail::base64::encoded_size(creds.size()), '\0');
            out.resize(detail::beast::detail::base64::encode(out.data(), creds.data(), creds.size()));
            proxy_auth = "Basic " + out;
        }
        proxy_url = std::move(u).value();
    }
    return HttpClient(std::make_shared<detail::ClientState>(std::move(options), std::move(ssl).value(),
                                                            std::move(proxy), std::move(proxy_url),
                                                            std::move(proxy_auth)));
}

const ClientOptions& HttpClient::options() const { return state_->options(); }
std::size_t HttpClient::connections_opened() const { return state_->opened.load(); }
std::size_t HttpClient::idle_connections() const { return state_->idle_count(); }

// The stream owns the exchange from here on. If `done` lets it go unread, its destructor closes
// the connection.
void HttpClient::open(Request request, std::function<void(Result<ResponseStream>)> done) const {
    detail::start_exchange(state_, std::move(request), [done = std::move(done)](auto r) {
        if (!r) {
            done(std::move(r).error());
        } else {
            done(ResponseStream(std::move(r).value()));
        }
    });
}

void HttpClient::send(Request request, std::function<void(Result<Response>)> done) const {
    send_into(std::move(request), nullptr, std::move(done));
}

// Opens the exchange, then reads the body in a second coroutine that owns copies of the sink and
// callback. Bodies of followed redirects never reach the sink, as run_hop has drained them
// already.
void HttpClient::send_into(Request request, BodySink sink, std::function<void(Result<Response>)> done) const {
    detail::start_exchange(state_, std::move(request), [sink = std::move(sink), done = std::move(done)](auto r) {
        if (!r) {
            done(std::move(r).error());
            return;
        }
        auto ex = std::move(r).value();
        // Already on the connection's strand: read on.
        detail::asio::co_spawn(
            ex->executor,
            [ex, sink, done]() -> detail::asio::awaitable<void> {
                Response resp;
                resp.status = ex->head.status;
                resp.reason = ex->head.reason;
                resp.headers = ex->head.headers;
                resp.url = ex->url;
                // Only a 2xx body goes to the sink, and resp.body then stays empty. Any other
                // answer is collected in resp.body, so an error page does not end up in a
                // download.
                if (sink && resp.status >= 200 && resp.status <= 299) {
                    auto read = co_await detail::read_rest_into(*ex, sink);
                    if (!read) {
                        done(std::move(read).error());
                        co_return;
                    }
                } else {
                    auto body = co_await detail::read_rest(*ex);
                    if (!body) {
                        done(std::move(body).error());
                        co_return;
                    }
                    resp.body = std::move(body).value();
                }
                done(std::move(resp));
            },
            detail::asio::detached);
    });
}

core::Task<Result<Response>> HttpClient::send_into(Request request, BodySink sink) const {
    auto self = *this;
    return detail::as_task<Response>([self, request = std::move(request), sink = std::move(sink)](auto cb) mutable {
        self.send_into(std::move(request), std::move(sink), std::move(cb));
    });
}

// Capturing by reference is sound because wait_for calls the lambda once, before it blocks, and
// the request is moved out during that call.
Result<Response> HttpClient::send_sync(Request request) const {
    return wait_for<Response>("HttpClient::send_sync", [&](auto cb) { send(std::move(request), cb); });
}

Result<ResponseStream> HttpClient::open_sync(Request request) const {
    return wait_for<ResponseStream>("HttpClient::open_sync", [&](auto cb) { open(std::move(request), cb); });
}

}  // namespace kelmo::net
