/*
 * Builds authenticated SSH connections with libssh, directly over TCP or through a chain of jump
 * hosts, and ends them again. A direct hop resolves its address, tries the endpoints in turn and
 * gives the descriptor to a Hop; a hop behind a jump host first establishes that host, opens a
 * forward channel on it and gets one end of a socketpair whose other end a Bridge relays. Both
 * paths then share the handshake, the host-key check and the authentication, in that order. The
 * libssh sessions run in non-blocking mode, so calls that return SSH_AGAIN are repeated after a
 * wait on the hop. Teardown runs from the target back towards the first jump host.
 */
#include "ssh/connect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>

#include "core/ascii.h"
#include "core/whitespace.h"
#include "core/runtime.h"
#include "ssh/client_config.h"
#include "ssh/hop.h"
#include "ssh/host_key_check.h"
#include "ssh/key_material.h"
#include "ssh/ssh_error.h"

namespace kelmo::ssh {

SshConnection::SshConnection(std::shared_ptr<detail::Hop> hop, std::shared_ptr<SshConnection> via)
    : hop_(std::move(hop)), via_(std::move(via)) {}

SshConnection::~SshConnection() {
    // The hop must end on its strand; the jump host after it.
    if (hop_) {
        // The strand is taken before the capture below moves hop_ away; afterwards hop_ is empty.
        auto strand = hop_->strand();
        boost::asio::post(strand, [h = std::move(hop_), v = std::move(via_)]() mutable {
            // Resetting in this order lets the target's hop go before the jump connection that
            // carries its bytes. If v was the last reference, its own destructor posts the next
            // hop's end in the same way.
            h.reset();
            v.reset();
        });
    }
}

const std::string& SshConnection::label() const { return hop_->label(); }

namespace detail {
namespace {

using boost::asio::ip::tcp;

// White space as Unicode defines it.
std::string trim(std::string_view s) { return std::string(core::trim_whitespace(s)); }

bool is_ipv4_literal(const std::string& a) {
    int parts = 0;
    size_t i = 0;
    while (i <= a.size()) {
        size_t dot = a.find('.', i);
        if (dot == std::string::npos) dot = a.size();
        std::string p = a.substr(i, dot - i);
        if (p.empty() || p.size() > 3 || (p.size() > 1 && p[0] == '0')) return false;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
        }
        // The checks above leave one to three digits, so stoi can neither throw nor overflow.
        if (std::stoi(p) > 255) return false;
        ++parts;
        i = dot + 1;
        if (dot == a.size()) break;
    }
    return parts == 4;
}

// Outcome of a lookup: endpoints on success, the resolver's text in error on failure, or timed_out
// when the timer reported first.
struct Resolved {
    std::vector<tcp::endpoint> endpoints;
    std::string error;
    bool timed_out = false;
};

std::string endpoint_text(const tcp::endpoint& ep) {
    if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
    return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

// Starts a timer and a lookup that both report through the same completion. getaddrinfo can't be
// interrupted, so after a timeout the lookup still runs to its end; its lambda therefore owns
// copies of the address and port instead of pointing into the caller's frame.
Scope::WaitAwaiter<Resolved> start_resolve(Scope& scope, std::shared_ptr<boost::asio::steady_timer> timer,
                                           std::string address, uint16_t port) {
    return scope.wait<Resolved>([timer, address, port](Scope::Completion<Resolved> done) {
        timer->async_wait([done, timer](const boost::system::error_code& ec) {
            // A cancelled timer also runs this handler, with an error code, and must not be
            // reported as a timeout.
            if (!ec) done(Resolved{{}, {}, true});
        });
        core::spawn_blocking(std::function<void()>([done, address, port] {
            addrinfo hints{};
            // Without a socket type getaddrinfo may list the same address several times, once for
            // each type, and the connect loop would try it again each time.
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_family = AF_UNSPEC;
            addrinfo* res = nullptr;
            int rc = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &res);
            Resolved out;
            if (rc != 0) {
                out.error = gai_strerror(rc);
            } else {
                for (auto* p = res; p; p = p->ai_next) {
                    if (p->ai_family == AF_INET) {
                        auto* sa = reinterpret_cast<sockaddr_in*>(p->ai_addr);
                        boost::asio::ip::address_v4::bytes_type b;
                        // The address is already in network byte order, which is the order
                        // bytes_type expects, so it is copied unchanged. The port comes from the
                        // argument, in host order.
                        std::memcpy(b.data(), &sa->sin_addr, 4);
                        out.endpoints.emplace_back(boost::asio::ip::address_v4(b), port);
                    } else if (p->ai_family == AF_INET6) {
                        auto* sa = reinterpret_cast<sockaddr_in6*>(p->ai_addr);
                        boost::asio::ip::address_v6::bytes_type b;
                        std::memcpy(b.data(), &sa->sin6_addr, 16);
                        // The scope id names the interface of a link-local address; without it
                        // such an address can't be reached.
                        out.endpoints.emplace_back(boost::asio::ip::address_v6(b, sa->sin6_scope_id), port);
                    }
                }
                ::freeaddrinfo(res);
            }
            done(std::move(out));
        }));
    });
}

core::Task<Resolved> resolve(Scope& scope, const std::string& address, uint16_t port, std::chrono::milliseconds limit) {
    auto timer = std::make_shared<boost::asio::steady_timer>(scope.strand(), limit);
    auto aw = start_resolve(scope, timer, address, port);
    auto r = co_await aw;
    // Ends the timer's wait early when the lookup came first, so its handler and what it holds
    // don't linger until the limit. After a timeout this has no effect.
    timer->cancel();
    co_return r;
}

// Either fd is a connected descriptor that the receiver now owns, or it is -1 and error says why.
struct TcpResult {
    int fd = -1;
    std::string error;
};

// Races a connect against a timer. The handlers share ownership of the socket and the timer, so
// both objects outlive the awaiting frame if it goes first.
Scope::WaitAwaiter<TcpResult> start_tcp_connect(Scope& scope, std::shared_ptr<tcp::socket> sock,
                                                std::shared_ptr<boost::asio::steady_timer> timer, tcp::endpoint ep,
                                                std::chrono::milliseconds limit) {
    return scope.wait<TcpResult>([sock, timer, ep, limit](Scope::Completion<TcpResult> done) {
        timer->async_wait([done, timer, sock, ep, limit](const boost::system::error_code& ec) {
            if (ec) return;
            // The division drops fractions of a second: a limit of 1500 ms is reported as 1s.
            done(TcpResult{-1, fmt::format("{}: timed out after {}s", endpoint_text(ep), limit.count() / 1000)});
            boost::system::error_code ignored;
            // Closing the socket makes the pending connect finish with an error, so its handler
            // runs after this one and lets go of the socket.
            sock->close(ignored);
        });
        sock->async_connect(ep, [done, sock, ep](const boost::system::error_code& ec) {
            if (ec) {
                done(TcpResult{-1, endpoint_text(ep) + ": " + ec.message()});
                return;
            }
            boost::system::error_code ignored;
            sock->set_option(tcp::no_delay(true), ignored);
            // release takes the descriptor out of the asio socket. Otherwise the socket's
            // destructor would close it while libssh is using it.
            done(TcpResult{sock->release(ignored), {}});
        });
    });
}

core::Task<TcpResult> tcp_connect(Scope& scope, const tcp::endpoint& ep, std::chrono::milliseconds limit) {
    auto sock = std::make_shared<tcp::socket>(scope.strand());
    auto timer = std::make_shared<boost::asio::steady_timer>(scope.strand(), limit);
    auto aw = start_tcp_connect(scope, sock, timer, ep, limit);
    auto r = co_await aw;
    timer->cancel();
    co_return r;
}

// Sets up the session before ssh_connect, which negotiates from these lists and limits. The return
// values are not looked at, so an option libssh rejects does not stop the attempt here.
void apply_config(ssh_session s, const HostSpec& spec, const ClientConfig& cfg) {
    const int off = 0;
    if (std::getenv("KELMO_SSH_TRACE")) {
        const int v = SSH_LOG_FUNCTIONS;
        ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &v);
    }
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &off);  // the user's ~/.ssh/config must not leak in
    ssh_options_set(s, SSH_OPTIONS_HOST, spec.address.c_str());
    unsigned int port = effective_port(spec.port);
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    ssh_options_set(s, SSH_OPTIONS_USER, spec.username.c_str());
    // libssh gets no known-hosts files of its own; check_server_key decides from the keys in the
    // spec instead.
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(s, SSH_OPTIONS_KEY_EXCHANGE, join(cfg.kex, ",").c_str());
    ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, join(cfg.host_keys, ",").c_str());
    // libssh keeps a separate list for each direction; one string sets both, so the two directions
    // offer the same choices. The same goes for the MACs and the compression.
    std::string ciphers = join(cfg.ciphers, ",");
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, ciphers.c_str());
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, ciphers.c_str());
    std::string macs = join(cfg.macs, ",");
    ssh_options_set(s, SSH_OPTIONS_HMAC_C_S, macs.c_str());
    ssh_options_set(s, SSH_OPTIONS_HMAC_S_C, macs.c_str());
    std::string comp = join(cfg.compression, ",");
    ssh_options_set(s, SSH_OPTIONS_COMPRESSION_C_S, comp.c_str());
    ssh_options_set(s, SSH_OPTIONS_COMPRESSION_S_C, comp.c_str());
    // ssh_options_set takes an untyped pointer and reads a 64-bit value here and a 32-bit one for
    // the time, so the width of these locals matters.
    uint64_t rekey = cfg.rekey_bytes;
    ssh_options_set(s, SSH_OPTIONS_REKEY_DATA, &rekey);
    uint32_t rekey_time = cfg.rekey_secs;
    ssh_options_set(s, SSH_OPTIONS_REKEY_TIME, &rekey_time);
    const int on = 1;
    ssh_options_set(s, SSH_OPTIONS_NODELAY, &on);
    // From here on libssh returns SSH_AGAIN instead of blocking the strand; the retry loops below
    // depend on it.
    ssh_set_blocking(s, 0);
}

// The server's key against the known hosts; the user decides without a time limit.
core::Task<std::optional<std::string>> check_server_key(Scope& scope, Hop& hop, const HostSpec& spec,
                                                const EventSink& sink, const std::string& label) {
    // The result is empty when the key is accepted; otherwise it holds the text of the refusal.
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(hop.session(), &raw) != SSH_OK || !raw) {
        co_return std::optional<std::string>("SSH handshake with " + label + " failed: no server host key");
    }
    PublicKey key(raw);
    const uint16_t port = effective_port(spec.port);
    auto status = host_key_summary(spec.known_host_keys, spec.address, port, key);
    if (status.kind == HostKeyStatus::Kind::Known) co_return std::nullopt;
    const std::string fp = sha256_fingerprint(key);
    sink.progress({ConnectStage::VerifyingHostKey, {}});
    // With nobody to ask, an unknown or changed key is refused at once, so such a run connects
    // only to servers whose key is already in the spec.
    if (sink.kind() == EventSink::Kind::None) co_return host_key_refusal(status, label, fp, "");
    auto [tx, rx] = core::oneshot<bool>();
    HostKeyPrompt prompt;
    prompt.host = label;
    prompt.key_type = key_type_name(key);
    prompt.public_key = public_key_base64(key);
    prompt.fingerprint = fp;
    // The earlier key is passed on only for a changed key, so the prompt can tell a replaced key
    // from one seen for the first time.
    if (status.kind == HostKeyStatus::Kind::Changed) prompt.previous = status.previous;
    prompt.reply = std::make_shared<core::OneshotSender<bool>>(std::move(tx));
    if (!sink.host_key_prompt(std::move(prompt))) {
        co_return std::optional<std::string>("Host key not verified: nobody is listening for the prompt");
    }
    // The answer has three forms: true accepts, false is reported as "rejected", and an empty one,
    // when no answer came, as "dismissed".
    auto answer = co_await recv_in<bool>(scope, rx);
    if (answer && *answer) {
        sink.progress({ConnectStage::Connecting, {}});
        co_return std::nullopt;
    }
    co_return host_key_refusal(status, label, fp, answer ? "rejected" : "dismissed");
}

}  // namespace

// Relays bytes between a socketpair end and a direct-tcpip channel of the jump host.
class Bridge {
public:
    // Takes over fd: the socket closes it when its last holder goes. scope_ is declared before
    // sd_, so it is already set when its strand is used here.
    Bridge(std::shared_ptr<Scope> scope, std::shared_ptr<Chan> chan, int fd)
        : scope_(std::move(scope)),
          chan_(std::move(chan)),
          sd_(std::make_shared<Socket>(scope_->strand(), boost::asio::local::stream_protocol(), fd)) {}
    // Cancels both relay tasks. They hold their own references to the scope, the channel and the
    // socket and never use this object, so they can unwind after it is gone.
    ~Bridge() { scope_->cancel(); }

    void start() {
        spawn(scope_->executor(), up(scope_, chan_, sd_, carried_));
        spawn(scope_->executor(), down(scope_, chan_, sd_));
    }

    // Waits (within the deadline) until what the upper hop wrote before closing its end has reached
    // its server: the jump host's server drops channel data it has not passed on yet when it is told
    // goodbye itself, so the wait lasts until that server closes the channel (the far end hung up).
    core::Task<void> carried(Scope& scope, Clock::time_point deadline) {
        Hop& lower = chan_->hop();
        // Needs both the flag from up() and the end of the channel; the flag alone only says that
        // the bytes were handed to the jump host's session. A jump session that has ended or a
        // passed deadline stops the wait without either.
        while (!(*carried_ && (chan_->eof || chan_->finished())) && !lower.session_ended() && Clock::now() < deadline) {
            co_await lower.again(scope, deadline);
        }
    }

private:
    // A socket, not a plain descriptor: its writes send with MSG_NOSIGNAL, so the
    // next hop closing its end can't end the program with SIGPIPE.
    using Socket = boost::asio::local::stream_protocol::socket;
    using Sd = std::shared_ptr<Socket>;
    using Buffer = std::shared_ptr<std::string>;
    // The handlers own the buffers: the reactor may still fill or drain one after a
    // cancelled task's frame is gone, until the descriptor closes.
    static Scope::WaitAwaiter<size_t> read_some(Scope& scope, Sd sd, Buffer buf) {
        return scope.wait<size_t>([sd, buf](Scope::Completion<size_t> done) {
            sd->async_read_some(boost::asio::buffer(*buf), [done, buf](const boost::system::error_code& ec, size_t n) {
                // An error and the end of the stream both become 0. A successful read into a
                // non-empty buffer returns at least 1, so 0 is free to mean the end.
                done(ec ? 0 : n);
            });
        });
    }
    static Scope::WaitAwaiter<bool> write_all(Scope& scope, Sd sd, Buffer bytes) {
        return scope.wait<bool>([sd, bytes](Scope::Completion<bool> done) {
            boost::asio::async_write(*sd, boost::asio::buffer(*bytes),
                                     [done, bytes](const boost::system::error_code& ec, size_t) { done(!ec); });
        });
    }
    static core::Task<void> up(std::shared_ptr<Scope> scope, std::shared_ptr<Chan> chan, Sd sd, std::shared_ptr<bool> carried) {
        // One buffer serves every round, because the next read starts only after the channel has
        // taken the previous bytes. Up to 32768 bytes move at a time.
        auto buf = std::make_shared<std::string>(32768, '\0');
        bool ok = true;
        for (;;) {
            auto rd = read_some(*scope, sd, buf);
            auto n = co_await rd;
            if (n == 0) break;
            if (!co_await chan->write_all(*scope, std::string_view(buf->data(), n))) {
                ok = false;
                break;
            }
        }
        // End of file tells the far server that the stream is complete, so it is left out after a
        // failed write, and also when the channel is already finished.
        if (ok && !chan->finished()) ssh_channel_send_eof(chan->get());
        *carried = true;
        // The flag is set before the kick, so a wait in carried() that resumes finds it already
        // true. It is set after a failed write too, since nothing more will be sent then.
        chan->hop().kick();
    }
    static core::Task<void> down(std::shared_ptr<Scope> scope, std::shared_ptr<Chan> chan, Sd sd) {
        for (;;) {
            co_await chan->changed(*scope);
            while (!chan->messages.empty()) {
                // The bytes move into a shared buffer before pop_front destroys the message; the
                // write needs them until it completes.
                auto bytes = std::make_shared<std::string>(std::move(chan->messages.front().bytes));
                chan->messages.pop_front();
                auto wr = write_all(*scope, sd, bytes);
                bool ok = co_await wr;
                if (!ok) co_return;
            }
            // Only the messages matter to the relay. Their entries in the arrival order are
            // dropped, or the list would grow for as long as the connection lasts.
            chan->order.clear();
            // Tested after the queue is drained, so data that came before the end of file is
            // written first. Only the sending side is shut down: the upper hop reads an end of
            // stream, while up() can still carry what it writes.
            if (chan->eof || chan->finished()) {
                ::shutdown(sd->native_handle(), SHUT_WR);
                co_return;
            }
        }
    }

    std::shared_ptr<Scope> scope_;
    std::shared_ptr<Chan> chan_;
    Sd sd_;
    std::shared_ptr<bool> carried_ = std::make_shared<bool>(false);
};

namespace {

// Establishes one hop, calling itself first for the jump host. For a target behind B, which is
// itself behind C, the order is C, then B, then the target. The time limits apply to every hop
// anew, and the same sink and answers serve the whole chain.
core::Task<Result<std::shared_ptr<SshConnection>>> establish_hop(Scope& scope, const HostSpec& spec, const EventSink& sink,
                                                         AnswerReceiver* answers, uint32_t keepalive_secs,
                                                         const ConnectLimits& limits) {
    using R = Result<std::shared_ptr<SshConnection>>;
    // Trimming serves only the test for emptiness; the address and user name are used below as
    // configured.
    if (trim(spec.address).empty()) co_return R(make_error("No host address configured"));
    if (trim(spec.username).empty()) co_return R(make_error(fmt::format("No username configured for {}", spec.address)));
    const uint16_t port = effective_port(spec.port);
    const std::string label = target_label(spec.address, port);
    auto cfg = client_config(spec, keepalive_secs);
    auto hop = std::make_shared<Hop>(scope.executor(), label);
    hop->agent_forwarding = spec.agent_forwarding;
    apply_config(hop->session(), spec, *cfg);
    std::shared_ptr<SshConnection> via;

    if (!spec.jump) {
        sink.progress({ConnectStage::Resolving, {}});
        std::vector<tcp::endpoint> candidates;
        boost::system::error_code ec;
        // A literal needs no lookup. It has passed the strict check, so ec is not looked at after
        // the parse.
        if (is_ip_literal(spec.address)) {
            candidates.emplace_back(boost::asio::ip::make_address(spec.address, ec), port);
        } else {
            auto res = co_await resolve(scope, spec.address, port, limits.resolve);
            if (res.timed_out) co_return R(make_error(fmt::format("Could not resolve {}: DNS lookup timed out", spec.address)));
            if (!res.error.empty()) co_return R(make_error(fmt::format("Could not resolve {}: {}", spec.address, res.error)));
            if (res.endpoints.empty()) co_return R(make_error(fmt::format("Could not resolve {}: no addresses", spec.address)));
            candidates = std::move(res.endpoints);
        }
        sink.progress({ConnectStage::Connecting, {}});
        std::string last;
        int fd = -1;
        // The addresses are tried one after another in the lookup's order, each with the full
        // limit: three silent addresses at 10 s each take 30 s. If none connects, the message
        // carries only the last error.
        for (const auto& ep : candidates) {
            auto r = co_await tcp_connect(scope, ep, limits.tcp);
            if (r.fd >= 0) {
                fd = r.fd;
                break;
            }
            last = r.error;
        }
        if (fd < 0) co_return R(make_error(fmt::format("Could not connect to {}:{} ({})", spec.address, port, last)));
        if (!hop->attach_fd(fd)) co_return R(make_error("SSH handshake with " + label + " failed: cannot use the socket"));
    } else {
        // The 0 is the keepalive argument, so the requested interval goes only to the final
        // target.
        auto jr = co_await establish_hop(scope, *spec.jump, sink, answers, 0, limits);
        if (!jr) {
            const auto& j = *spec.jump;
            co_return R(jr.error().context(fmt::format("Jump host {}", target_label(j.address, j.port))));
        }
        via = std::move(*jr);
        sink.progress({ConnectStage::Connecting, {}});
        auto jhop = via->hop();
        ssh_channel ch = ssh_channel_new(jhop->session());
        if (!ch) co_return R(make_error(fmt::format("Jump host could not reach {}: {}", label, describe_libssh_error(ssh_get_error(jhop->session())))));
        auto chan = std::make_shared<Chan>(jhop, ch);
        int rc;
        // The target's name goes to the jump host unresolved, so it is looked up from there and
        // may be unknown locally. The last two arguments are the originator address and port that
        // the protocol requires. The call is repeated unchanged until it stops returning
        // SSH_AGAIN.
        while ((rc = ssh_channel_open_forward(chan->get(), spec.address.c_str(), port, "127.0.0.1", 0)) == SSH_AGAIN) {
            co_await jhop->again(scope);
        }
        if (rc != SSH_OK) {
            co_return R(make_error(
                fmt::format("Jump host could not reach {}: {}", label, describe_libssh_error(ssh_get_error(jhop->session())))));
        }
        // libssh needs a descriptor to talk through, and a channel has none. sp[0] goes to the
        // bridge and sp[1] to the new session, which uses it like a TCP socket.
        int sp[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp) != 0) {
            co_return R(make_error(fmt::format("Jump host could not reach {}: {}", label, std::strerror(errno))));
        }
        // The bridge has a scope of its own, because it must go on relaying after the attempt that
        // created it is over. It shares the executor, since it uses the jump host's session.
        auto bridge = std::make_shared<Bridge>(Scope::make(scope.executor()), chan, sp[0]);
        // The relay must run before ssh_connect below, whose handshake bytes already pass through
        // it.
        bridge->start();
        hop->bridge = bridge;
        if (!hop->attach_fd(sp[1])) co_return R(make_error("SSH handshake with " + label + " failed: cannot use the socket"));
    }

    // Key exchange under the time limit; the host-key decision outside it. libssh hands us the server's key
    // only once its key exchange is over, so the user's decision comes after the limited part and needs
    // no lifting of the limit.
    const auto deadline = Clock::now() + limits.handshake;
    int rc;
    while ((rc = ssh_connect(hop->session())) == SSH_AGAIN) {
        // The time is tested only after SSH_AGAIN, so a handshake that completes on its last step
        // counts even if the deadline has just passed.
        if (Clock::now() >= deadline) {
            co_return R(make_error(fmt::format("SSH handshake with {} timed out after {}s", label,
                                               std::chrono::duration_cast<std::chrono::seconds>(limits.handshake).count())));
        }
        co_await hop->again(scope, deadline);
    }
    if (rc != SSH_OK) co_return R(make_error(describe_ssh_error(ssh_get_error(hop->session()), label)));
    // Up to here the loop above drove the session itself. The event loop takes over before the
    // host-key question, which may stay open for a long time.
    hop->start_event_loop();
    // The key is settled before authentication, so no password or signature goes to a server whose
    // key was refused.
    auto refusal = co_await check_server_key(scope, *hop, spec, sink, label);
    // A refused key ends the attempt like any failure: the connection is dropped, no disconnect is sent.
    if (refusal) co_return R(make_error(*refusal));
    sink.progress({ConnectStage::Authenticating, {}});
    auto auth = co_await authenticate_session(scope, *hop, spec, sink, label, answers);
    if (!auth) co_return R(auth.error());
    // via is empty for a direct connection; otherwise the new connection keeps the jump host's
    // alive.
    co_return R(std::make_shared<SshConnection>(hop, via));
}

}  // namespace

// A colon is required for IPv6, and a zone is turned away: "::1" is a literal, but "fe80::1%eth0"
// is not. It goes through getaddrinfo instead, which turns the zone into the scope id that the
// endpoint needs.
bool is_ip_literal(const std::string& address) {
    if (is_ipv4_literal(address)) return true;
    if (address.find(':') == std::string::npos || address.find('%') != std::string::npos) return false;
    in6_addr a6{};
    return ::inet_pton(AF_INET6, address.c_str(), &a6) == 1;
}

// The spec, the sink and the limits are held by reference across suspensions, so the caller must
// keep them alive until the task ends.
core::Task<Result<std::shared_ptr<SshConnection>>> establish_connection(Scope& scope, const HostSpec& spec,
                                                                const EventSink& sink, AnswerReceiver* answers,
                                                                uint32_t keepalive_secs, const ConnectLimits& limits) {
    co_return co_await establish_hop(scope, spec, sink, answers, keepalive_secs, limits);
}

// A bounded wait: a hop that stopped answering must not hold up the rest of the chain.
constexpr auto kDisconnectCarry = std::chrono::seconds(2);

// Calls itself for the jump host only after this hop's goodbye has been carried or its wait has
// run out. Each bridged hop can thus add up to two seconds: a target behind two jump hosts waits
// at most about four.
core::Task<void> disconnect_chain(Scope& scope, const SshConnection& conn) {
    // A copy of the pointer, so the hop stays alive across the waits below.
    auto hop = conn.hop();
    hop->disconnect();
    // The message crosses the jump host's channel: the jump host stays up until it is sent.
    if (hop->bridge) co_await hop->bridge->carried(scope, Clock::now() + kDisconnectCarry);
    if (conn.via()) co_await disconnect_chain(scope, *conn.via());
}

core::Task<Result<std::shared_ptr<Chan>>> open_session_channel(Scope& scope, const std::shared_ptr<Hop>& hop) {
    using R = Result<std::shared_ptr<Chan>>;
    ssh_channel ch = ssh_channel_new(hop->session());
    if (!ch) co_return R(make_error(describe_libssh_error(ssh_get_error(hop->session()))));
    auto chan = std::make_shared<Chan>(hop, ch);
    int rc;
    // Looked up at each call: a disconnect meanwhile frees the channel.
    while ((rc = ssh_channel_open_session(chan->get())) == SSH_AGAIN) co_await hop->again(scope);
    // The channel object is dropped on this path, so the caller gets either an open channel or an
    // error. libssh may leave its error text empty, and then a fixed sentence stands in for it.
    if (rc != SSH_OK) {
        std::string e = ssh_get_error(hop->session());
        co_return R(make_error(e.empty() ? "the server refused the channel" : describe_libssh_error(e)));
    }
    co_return R(chan);
}

}  // namespace detail
}  // namespace kelmo::ssh
