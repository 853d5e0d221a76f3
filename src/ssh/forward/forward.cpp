#include "ssh/forward/forward.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <mutex>

#include "core/ascii.h"
#include "core/runtime.h"
#include "core/utf8.h"
#include "core/whitespace.h"
#include "ssh/connect.h"
#include "ssh/forward/socks5.h"
#include "ssh/hop.h"
#include "ssh/ssh_error.h"

namespace kelmo::ssh {

using boost::asio::ip::tcp;
using namespace detail;

std::string listen_address(const std::string& bind_address) {
    const std::string t(core::trim_whitespace(bind_address));
    if (t.empty() || t == "localhost") return "127.0.0.1";
    if (t == "*") return "0.0.0.0";
    return t;
}

namespace {

// Each connection copies through a buffer of this size in each direction.
constexpr std::size_t kCopyBuffer = 32768;

using Events = core::Sender<ForwardEvent>;

struct ForwardStats {
    explicit ForwardStats(Events e) : events(std::move(e)) {}
    Events events;
    std::atomic<uint64_t> up{0}, down{0};
    std::atomic<uint32_t> open{0};
    void opened() { events.send(ForwardConnectionsEvent{++open}); }
    void closed() {
        uint32_t cur = open.load();
        while (cur > 0 && !open.compare_exchange_weak(cur, cur - 1)) {
        }
        events.send(ForwardConnectionsEvent{cur > 0 ? cur - 1 : 0});
    }
};

// The forward's connection tasks still alive. The forward's last events wait
// for them, so that no connection count comes after the end.
class ConnectionTasks : public std::enable_shared_from_this<ConnectionTasks> {
public:
    // Held by one connection task's frame: the task counts as alive until the frame goes.
    class Ticket {
    public:
        explicit Ticket(std::shared_ptr<ConnectionTasks> tasks) : tasks_(std::move(tasks)) { tasks_->enter(); }
        Ticket(Ticket&&) = default;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket() {
            if (tasks_) tasks_->leave();
        }

    private:
        std::shared_ptr<ConnectionTasks> tasks_;
    };
    Ticket ticket() { return Ticket(shared_from_this()); }

    // Completes once no connection task is alive.
    Scope::WaitAwaiter<bool> all_ended(Scope& scope) {
        return scope.wait<bool>([self = shared_from_this()](Scope::Completion<bool> done) {
            {
                std::lock_guard lock(self->mutex_);
                if (self->live_ > 0) {
                    self->done_.emplace(std::move(done));
                    return;
                }
            }
            done(true);
        });
    }

private:
    void enter() {
        std::lock_guard lock(mutex_);
        ++live_;
    }
    void leave() {
        std::optional<Scope::Completion<bool>> done;
        {
            std::lock_guard lock(mutex_);
            if (--live_ == 0) done.swap(done_);
        }
        if (done) (*done)(true);
    }

    std::mutex mutex_;
    int live_ = 0;
    std::optional<Scope::Completion<bool>> done_;
};

std::string endpoint_text(const tcp::endpoint& ep) {
    const auto a = ep.address();
    return (a.is_v6() ? "[" + a.to_string() + "]" : a.to_string()) + ":" + std::to_string(ep.port());
}

using ErrorSize = std::pair<boost::system::error_code, size_t>;

using Buffer = std::shared_ptr<std::string>;

// The handlers own the buffers: the reactor may still fill or drain one after a
// cancelled task's frame is gone, until the socket closes.
Scope::WaitAwaiter<ErrorSize> read_some(Scope& scope, tcp::socket& s, Buffer buf) {
    return scope.wait<ErrorSize>([&s, buf](Scope::Completion<ErrorSize> done) {
        s.async_read_some(boost::asio::buffer(*buf),
                          [done, buf](const boost::system::error_code& ec, size_t got) { done(ErrorSize(ec, got)); });
    });
}

Scope::WaitAwaiter<ErrorSize> write_exact(Scope& scope, tcp::socket& s, Buffer data) {
    return scope.wait<ErrorSize>([&s, data](Scope::Completion<ErrorSize> done) {
        boost::asio::async_write(s, boost::asio::buffer(*data),
                                 [done, data](const boost::system::error_code& ec, size_t got) { done(ErrorSize(ec, got)); });
    });
}

using Accepted = std::pair<boost::system::error_code, std::shared_ptr<tcp::socket>>;

Scope::WaitAwaiter<Accepted> accept_one(Scope& scope, tcp::acceptor& acc, const Strand& strand) {
    return scope.wait<Accepted>([&acc, strand](Scope::Completion<Accepted> done) {
        auto sock = std::make_shared<tcp::socket>(strand);
        acc.async_accept(*sock, [done, sock](const boost::system::error_code& ec) { done(Accepted(ec, sock)); });
    });
}

// TCP to channel, until the TCP side ends (then EOF on the channel) or fails.
core::Task<void> tcp_to_channel(std::shared_ptr<Scope> scope, std::shared_ptr<Chan> chan, std::shared_ptr<tcp::socket> sock,
                        std::shared_ptr<ForwardStats> stats) {
    auto buf = std::make_shared<std::string>(kCopyBuffer, '\0');
    try {
        for (;;) {
            auto rd = read_some(*scope, *sock, buf);
            auto [ec, n] = co_await rd;
            // EOF only at a clean end of the stream; a read error just stops this direction.
            if (ec && ec != boost::asio::error::eof) break;
            if (ec || n == 0) {
                if (!chan->finished()) ssh_channel_send_eof(chan->get());
                chan->hop().kick();
                break;
            }
            if (!co_await chan->write_all(*scope, std::string_view(buf->data(), n))) break;
            stats->up += n;
        }
    } catch (const Cancelled&) {
    }
}

// Runs both directions; ends when the channel side has finished.
core::Task<void> pipe_channel(std::shared_ptr<Scope> scope, std::shared_ptr<Chan> chan, std::shared_ptr<tcp::socket> sock,
                      std::shared_ptr<ForwardStats> stats) {
    auto up_scope = scope->child();
    spawn(scope->executor(), tcp_to_channel(up_scope, chan, sock, stats));
    // At most one buffer's worth waits here for a slow local client; the rest stays in libssh,
    // whose window then stops the server instead of this process growing.
    chan->hold = [c = chan.get()] {
        std::size_t queued = 0;
        for (const auto& m : c->messages) queued += m.bytes.size();
        return queued >= kCopyBuffer;
    };
    bool shut = false;
    try {
        for (;;) {
            while (!chan->order.empty()) {
                const char kind = chan->order.front();
                chan->order.pop_front();
                if (kind == 'm') {
                    auto m = std::move(chan->messages.front());
                    chan->messages.pop_front();
                    if (m.kind != Chan::Message::Kind::Data) continue;
                    auto bytes = std::make_shared<std::string>(std::move(m.bytes));
                    auto wr = write_exact(*scope, *sock, bytes);
                    auto [ec, n] = co_await wr;
                    if (ec) throw Cancelled{};
                    stats->down += n;
                } else if (kind == 's') {
                    chan->exit_statuses.pop_front();
                } else {
                    chan->exit_signals.pop_front();
                }
            }
            // Data held in libssh while the queue was full comes next, before an end is acted on.
            chan->drain_buffered();
            if (!chan->order.empty()) continue;
            if (chan->eof && !shut) {
                boost::system::error_code ignored;
                sock->shutdown(tcp::socket::shutdown_send, ignored);
                shut = true;
            }
            if (chan->finished()) break;
            co_await chan->changed(*scope);
        }
    } catch (const Cancelled&) {
    }
    up_scope->cancel_here();
    boost::system::error_code ignored;
    sock->shutdown(tcp::socket::shutdown_send, ignored);
    sock->close(ignored);
}

// Opens a direct-tcpip channel; the refusal reason code when the server refused it.
struct ChannelOpen {
    std::shared_ptr<Chan> chan;
    std::optional<int> refused_reason;
};

core::Task<ChannelOpen> open_direct(Scope& scope, std::shared_ptr<Hop> hop, std::string host, uint16_t port,
                            std::string orig_host, uint16_t orig_port) {
    ChannelOpen out;
    // libssh takes the name as a C string: a name holding a NUL byte cannot go as received, and a
    // shorter name would reach another host, so it fails as a general failure instead.
    if (host.find('\0') != std::string::npos) co_return out;
    ssh_channel ch = ssh_channel_new(hop->session());
    if (!ch) co_return out;
    auto chan = std::make_shared<Chan>(hop, ch);
    int rc;
    // Looked up at each call: a keepalive that gives up disconnects, which frees it.
    while ((rc = ssh_channel_open_forward(chan->get(), host.c_str(), port, orig_host.c_str(), orig_port)) == SSH_AGAIN)
        co_await hop->again(scope);
    if (rc == SSH_OK) {
        out.chan = std::move(chan);
        co_return out;
    }
    // libssh gives the server's reason code only inside its error text.
    out.refused_reason = channel_open_refusal(ssh_get_error(hop->session()));
    co_return out;
}

core::Task<void> serve_connection(std::shared_ptr<Scope> scope, std::shared_ptr<Hop> hop, std::shared_ptr<tcp::socket> sock,
                          std::shared_ptr<ForwardStats> stats, ForwardSpec spec,
                          [[maybe_unused]] ConnectionTasks::Ticket ticket) {
    stats->opened();
    try {
        boost::system::error_code ec;
        const auto peer = sock->remote_endpoint(ec);
        std::string host = spec.remote_host;
        uint16_t port = spec.remote_port;
        // A client already gone has no address to name as the originator, and nothing to carry.
        bool go = !ec;
        // A SOCKS client may name an empty domain: that still gets a channel attempt and a reply.
        if (go && spec.kind == ForwardKind::Dynamic) {
            auto hs = socks5_handshake(scope, sock);
            auto target = co_await std::move(hs);
            go = target.has_value();
            if (target) {
                host = target->host;
                port = target->port;
            }
        }
        if (go) {
            auto od = open_direct(*scope, hop, host, port, peer.address().to_string(), peer.port());
            auto opened = co_await std::move(od);
            if (spec.kind == ForwardKind::Dynamic) {
                const uint8_t rep = opened.chan ? 0x00 : !opened.refused_reason ? 0x01 : *opened.refused_reason == 2 ? 0x05 : 0x04;
                auto reply = std::make_shared<std::string>(socks5_reply(rep));
                auto wr = write_exact(*scope, *sock, reply);
                auto [wec, n] = co_await wr;
                if (wec) opened.chan.reset();
            }
            if (opened.chan) {
                auto pipe = pipe_channel(scope, opened.chan, sock, stats);
                co_await std::move(pipe);
            }
        }
    } catch (const Cancelled&) {
    }
    boost::system::error_code ignored;
    sock->close(ignored);
    stats->closed();
}

using ListenLookup = std::pair<boost::system::error_code, tcp::resolver::results_type>;

// A name lookup blocks: it runs on the blocking pool, so the session's other work goes on meanwhile.
Scope::WaitAwaiter<ListenLookup> resolve_listen_address(Scope& scope, std::string address, uint16_t port) {
    return start_blocking<ListenLookup>(scope, std::function<ListenLookup()>([address = std::move(address), port] {
        boost::asio::io_context io;
        tcp::resolver resolver(io);
        boost::system::error_code ec;
        auto results = resolver.resolve(address, std::to_string(port), tcp::resolver::numeric_service, ec);
        return ListenLookup(ec, std::move(results));
    }));
}

// Binds the first address the lookup gave that works; the error text otherwise.
Result<std::unique_ptr<tcp::acceptor>> listen_on(const Strand& strand, const std::string& address, uint16_t port,
                                                 const ListenLookup& resolved) {
    const std::string where = "Cannot listen on " + address + ":" + std::to_string(port) + ": ";
    boost::system::error_code ec = resolved.first;
    const auto& results = resolved.second;
    if (ec) return Error(where + ec.message());
    if (results.empty()) return Error(where + "could not resolve to any address");
    std::string last;
    for (const auto& r : results) {
        auto acc = std::make_unique<tcp::acceptor>(strand);
        acc->open(r.endpoint().protocol(), ec);
        if (!ec) acc->set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acc->bind(r.endpoint(), ec);
        if (!ec) acc->listen(boost::asio::socket_base::max_listen_connections, ec);
        if (!ec) return acc;
        last = ec.message();
    }
    return Error(where + last);
}

struct Outcome {
    std::optional<std::string> text;  // none: stopped
};

core::Task<std::string> listener_body(std::shared_ptr<Scope> scope, std::shared_ptr<Scope> connections,
                                      std::shared_ptr<ConnectionTasks> tasks, std::shared_ptr<Hop> hop, ForwardSpec spec,
                                      std::shared_ptr<ForwardStats> stats) {
    const std::string address = listen_address(spec.bind_address);
    boost::system::error_code ec;
    auto lookup = resolve_listen_address(*scope, address, spec.bind_port);
    const ListenLookup resolved = co_await lookup;
    auto acc = listen_on(hop->strand(), address, spec.bind_port, resolved);
    if (!acc) co_return acc.error().message();
    stats->events.send(ForwardListeningEvent{endpoint_text((*acc)->local_endpoint(ec))});
    for (;;) {
        auto aw = accept_one(*scope, **acc, hop->strand());
        auto [aec, sock] = co_await aw;
        if (aec) co_return "Listener failed: " + aec.message();
        sock->set_option(tcp::no_delay(true), ec);
        spawn(hop->executor(), serve_connection(connections->child(), hop, sock, stats, spec, tasks->ticket()));
    }
}

core::Task<std::string> remote_body(std::shared_ptr<Scope> scope, std::shared_ptr<Scope> connections,
                                    std::shared_ptr<ConnectionTasks> tasks, std::shared_ptr<Hop> hop, ForwardSpec spec,
                                    std::shared_ptr<ForwardStats> stats, std::string* request_address, int* listening_port);

using Connected = boost::system::error_code;

Scope::WaitAwaiter<Connected> connect_to(Scope& scope, tcp::socket& s, tcp::resolver::results_type targets) {
    return scope.wait<Connected>([&s, targets](Scope::Completion<Connected> done) {
        boost::asio::async_connect(s, targets, [done](const boost::system::error_code& ec, const tcp::endpoint&) { done(ec); });
    });
}

using Resolved = std::optional<tcp::resolver::results_type>;

// The name lookup on the pool, given up (nothing) when the timer fires first.
Scope::WaitAwaiter<Resolved> resolve_in_pool(Scope& scope, std::string host, std::string port,
                                             std::shared_ptr<boost::asio::steady_timer> timer) {
    return scope.wait<Resolved>([host = std::move(host), port = std::move(port), timer](Scope::Completion<Resolved> done) {
        timer->async_wait([done, timer](const boost::system::error_code& ec) {
            if (!ec) done(std::nullopt);
        });
        core::spawn_blocking(std::function<void()>([done, host, port] {
            boost::asio::io_context io;
            tcp::resolver r(io);
            boost::system::error_code ec;
            auto res = r.resolve(host, port, ec);
            done(ec ? Resolved() : Resolved(std::move(res)));
        }));
    });
}

void close_at_expiry(const std::shared_ptr<boost::asio::steady_timer>& timer, std::shared_ptr<tcp::socket> sock) {
    timer->async_wait([sock = std::move(sock)](const boost::system::error_code& ec) {
        if (ec) return;
        boost::system::error_code ignored;
        sock->close(ignored);
    });
}

// One forwarded channel of a remote forward: a TCP connection to the target
// here, name lookup included, within 10 seconds.
core::Task<void> serve_remote(std::shared_ptr<Scope> scope, std::shared_ptr<Hop> hop, std::shared_ptr<Chan> chan,
                      std::shared_ptr<ForwardStats> stats, ForwardSpec spec, [[maybe_unused]] ConnectionTasks::Ticket ticket) {
    try {
        auto sock = std::make_shared<tcp::socket>(hop->strand());
        auto timer = std::make_shared<boost::asio::steady_timer>(hop->strand(), std::chrono::seconds(10));
        auto rs = resolve_in_pool(*scope, spec.remote_host, std::to_string(spec.remote_port), timer);
        auto resolved = co_await rs;
        if (!resolved) co_return;
        close_at_expiry(timer, sock);
        auto cn = connect_to(*scope, *sock, *resolved);
        auto ec = co_await cn;
        timer->cancel();
        if (ec) co_return;
        boost::system::error_code ignored;
        sock->set_option(tcp::no_delay(true), ignored);
        stats->opened();
        auto pipe = pipe_channel(scope, chan, sock, stats);
        co_await std::move(pipe);
        stats->closed();
    } catch (const Cancelled&) {
    }
}

core::Task<void> stop_watch(core::OneshotReceiver<bool> rx, std::shared_ptr<Scope> work,
                            std::shared_ptr<std::atomic<bool>> stopped) {
    (void)co_await rx;
    stopped->store(true);
    work->cancel();
}

void watch_stop(core::OneshotReceiver<bool> rx, std::shared_ptr<Scope> work, std::shared_ptr<std::atomic<bool>> stopped) {
    core::spawn(core::background_executor(), stop_watch(std::move(rx), std::move(work), std::move(stopped))).detach();
}

core::Task<void> ticker(std::shared_ptr<Scope> scope, std::shared_ptr<Hop> hop, std::shared_ptr<ForwardStats> stats,
                std::shared_ptr<Scope> body, std::shared_ptr<std::optional<std::string>> reason) {
    uint64_t last_up = 0, last_down = 0;
    try {
        for (;;) {
            auto sl = scope->sleep(std::chrono::milliseconds(500));
            co_await std::move(sl);
            const uint64_t up = stats->up, down = stats->down;
            if (up != last_up || down != last_down) {
                stats->events.send(ForwardTrafficEvent{up, down});
                last_up = up;
                last_down = down;
            }
            if (hop->session_ended()) {
                if (!*reason) *reason = "Connection to the server was lost";
                body->cancel_here();
                break;
            }
        }
    } catch (const Cancelled&) {
    }
}

// The connection's keepalive: a probe `secs` after each answer; one left
// unanswered past the limit ends the session, which the ticker then reports.
core::Task<void> keep_alive(std::shared_ptr<Scope> scope, std::shared_ptr<Hop> hop, uint32_t secs,
                            std::chrono::milliseconds limit) {
    try {
        for (;;) {
            auto sl = scope->sleep(std::chrono::seconds(secs));
            co_await std::move(sl);
            auto pr = hop->probe(*scope, Clock::now() + limit);
            const auto outcome = co_await std::move(pr);
            if (outcome == Hop::Probe::Lost) break;
            if (outcome == Hop::Probe::TimedOut) {
                hop->disconnect();
                break;
            }
        }
    } catch (const Cancelled&) {
    }
}

EventSink forward_sink(Events events) {
    return EventSink::forward([events](ConnectProgress p) { events.send(ForwardProgressEvent{std::move(p)}); },
                              [events](HostKeyPrompt p) { return events.send(ForwardHostKeyEvent{std::move(p)}); });
}

core::Task<void> run_forward(std::shared_ptr<Scope> root, std::shared_ptr<Scope> work, HostSpec host, ForwardSpec spec,
                     ConnectLimits limits, Events events, std::shared_ptr<std::atomic<bool>> stopped) {
    auto sink = forward_sink(events);
    const uint32_t keepalive_secs = host.keepalive_secs ? host.keepalive_secs : 30;
    std::optional<Result<std::shared_ptr<SshConnection>>> conn;
    try {
        auto ec = establish_connection(*work, host, sink, nullptr, keepalive_secs, limits);
        conn.emplace(co_await std::move(ec));
    } catch (const Cancelled&) {
    }
    if (!conn) {
        events.send(ForwardStateEvent{false, "Stopped"});
        events.send(ForwardEndedEvent{std::nullopt});
        co_return;
    }
    if (!*conn) {
        const std::string text = conn->error().chain();
        events.send(ForwardStateEvent{false, text});
        events.send(ForwardEndedEvent{text});
        co_return;
    }
    auto connection = std::move(**conn);
    auto hop = connection->hop();
    events.send(ForwardStateEvent{true, {}});
    auto stats = std::make_shared<ForwardStats>(events);
    auto reason = std::make_shared<std::optional<std::string>>();
    auto connections = root->child();
    auto tasks = std::make_shared<ConnectionTasks>();
    auto tick_scope = root->child();
    spawn(root->executor(), ticker(tick_scope, hop, stats, work, reason));
    spawn(root->executor(), keep_alive(tick_scope, hop, keepalive_secs, keepalive_limit(keepalive_secs, limits)));
    std::string request_address;
    int listening_port = -1;
    try {
        std::string text;
        if (spec.kind == ForwardKind::Remote) {
            auto b = remote_body(work, connections, tasks, hop, spec, stats, &request_address, &listening_port);
            text = co_await std::move(b);
        } else {
            auto b = listener_body(work, connections, tasks, hop, spec, stats);
            text = co_await std::move(b);
        }
        if (!*reason) *reason = text.empty() ? "Connection closed" : text;
    } catch (const Cancelled&) {
    }
    tick_scope->cancel_here();
    if (stopped->load() && !*reason && spec.kind == ForwardKind::Remote && listening_port >= 0 && !hop->session_ended()) {
        try {
            while (ssh_channel_cancel_forward(hop->session(), request_address.c_str(), listening_port) == SSH_AGAIN) {
                auto ag = hop->again(*root);
                co_await std::move(ag);
            }
        } catch (const Cancelled&) {
        }
    }
    // The connections end before the final totals, so their last counts come first and their bytes are in them.
    connections->cancel_here();
    try {
        auto joined = tasks->all_ended(*root);
        co_await joined;
    } catch (const Cancelled&) {
    }
    events.send(ForwardTrafficEvent{stats->up.load(), stats->down.load()});
    try {
        auto dc = disconnect_chain(*root, *connection);
        co_await std::move(dc);
    } catch (const Cancelled&) {
    }
    events.send(ForwardStateEvent{false, reason->value_or("Stopped")});
    events.send(ForwardEndedEvent{*reason});
}

// Remote body: the host listens; its forwarded channels are served here.
core::Task<std::string> remote_body(std::shared_ptr<Scope> scope, std::shared_ptr<Scope> connections,
                                    std::shared_ptr<ConnectionTasks> tasks, std::shared_ptr<Hop> hop, ForwardSpec spec,
                                    std::shared_ptr<ForwardStats> stats, std::string* request_address, int* listening_port) {
    *request_address = core::trim_whitespace(spec.bind_address).empty() ? std::string("localhost") : spec.bind_address;
    int bound = 0;
    int rc;
    hop->keep_forwarded_channels();
    while ((rc = ssh_channel_listen_forward(hop->session(), request_address->c_str(), spec.bind_port, &bound)) == SSH_AGAIN)
        co_await hop->again(*scope);
    if (rc != SSH_OK)
        co_return "The server refused to listen on " + *request_address + ":" + std::to_string(spec.bind_port) + ": " +
            describe_libssh_error(ssh_get_error(hop->session()));
    *listening_port = spec.bind_port ? spec.bind_port : bound;
    stats->events.send(ForwardListeningEvent{*request_address + ":" + std::to_string(*listening_port)});
    for (;;) {
        if (hop->session_ended()) co_return "Connection closed";
        ssh_channel ch = hop->take_forwarded_channel();
        if (!ch) {
            co_await hop->again(*scope, Clock::now() + std::chrono::milliseconds(200));
            continue;
        }
        auto chan = std::make_shared<Chan>(hop, ch);
        chan->drain_buffered();
        spawn(hop->executor(), serve_remote(connections->child(), hop, chan, stats, spec, tasks->ticket()));
    }
}

}  // namespace

ForwardHandle start_forward(HostSpec host, ForwardSpec spec, ConnectLimits limits) {
    auto events = core::channel<ForwardEvent>();
    auto stop = core::oneshot<bool>();
    auto root = Scope::make(make_strand());
    auto work = root->child();
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    spawn(root->executor(), run_forward(root, work, std::move(host), std::move(spec), limits, events.first, stopped));
    watch_stop(std::move(stop.second), work, stopped);
    return ForwardHandle{std::move(stop.first), std::move(events.second)};
}

}  // namespace kelmo::ssh
