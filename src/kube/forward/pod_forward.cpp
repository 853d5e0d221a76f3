#include "kube/forward/pod_forward.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "core/channel.h"
#include "core/executor.h"
#include "core/sleep.h"
#include "core/timeout.h"
#include "kube/client_cache.h"
#include "kube/forward/detail/loopback_tcp.h"
#include "kube/forward/detail/spdy_frames.h"
#include "kube/forward/detail/spdy_session.h"
#include "kube/forward/forward_stop.h"
#include "kube/kube_client.h"
#include "kube/port_forward.h"

namespace kelmo::kube {
namespace {

using detail::TcpConn;
using detail::TcpListener;
using Status = PodForwardStatus;

// Local reads for the pod (one message each), and how much of them may wait
// to be sent before the local side is held back. The reads are larger than
// a 32 KiB copy buffer for speed: a bulk upload costs a frame, a send and a
// wake-up per read, and at 256 KiB the tunnel keeps up with kubectl's.
constexpr std::size_t kRelayBuffer = 256 * 1024;
constexpr std::size_t kUploadWindow = 1024 * 1024;
constexpr std::size_t kDemoBuffer = 4096;
// A client that never ends a request head cannot make us hold more than this.
constexpr std::size_t kDemoPendingLimit = 64 * 1024;
constexpr auto kWatchInterval = std::chrono::seconds(4);
// How long a connection that is over waits for its copies to let go.
constexpr auto kCopyWait = std::chrono::seconds(2);

constexpr std::string_view kDemoBody = "Hello from the Kelmo demo cluster\n";

// Counts one running connection for as long as it lives.
struct ActiveConnection {
    explicit ActiveConnection(std::shared_ptr<PodForwardState> s) : state(std::move(s)) {
        state->total_connections.fetch_add(1);
        state->active_connections.fetch_add(1);
    }
    ~ActiveConnection() { state->active_connections.fetch_sub(1); }
    std::shared_ptr<PodForwardState> state;
};

core::Task<void> send_after(std::chrono::milliseconds delay, core::Sender<bool> tx) {
    co_await core::sleep_for(delay);
    tx.send(false);
}

// True when the stop came first.
core::Task<bool> wait_or_stop(std::chrono::milliseconds delay, std::shared_ptr<ForwardStop> stop) {
    auto [tx, rx] = core::channel<bool>();
    StopSubscription subscription(stop, [tx] { tx.send(true); });
    auto sleeping = send_after(delay, tx);
    auto sleeper = core::spawn(core::background_executor(), std::move(sleeping));
    auto v = co_await rx.recv();
    co_return v.value_or(true);
}

// Sets the status unless the forward has been stopped meanwhile.
void report(PodForwardState& state, const ForwardStop& stop, Status status) {
    if (!stop.stopped()) state.set_status(std::move(status));
}

// The bytes sent to the pod that the socket has not yet put on the wire,
// shared with the sends' completions (they run on the socket's thread).
struct UploadWindow {
    std::atomic<std::size_t> in_flight{0};
    std::atomic<bool> failed{false};
    core::Sender<int> wake;
    core::Receiver<int> woken;
    explicit UploadWindow(std::pair<core::Sender<int>, core::Receiver<int>> ch)
        : wake(std::move(ch.first)), woken(std::move(ch.second)) {}
};

// What the copies tell their relay.
constexpr int kUploadDone = 1, kStopped = 2, kDownloadDone = 3, kUnanswered = 4;

template <class Stream>
core::Task<void> copy_to_pod(std::shared_ptr<TcpConn> conn, std::shared_ptr<Stream> stream,
                             std::shared_ptr<PodForwardState> state, core::Sender<int> done) {
    // Each read goes out as one message (a SPDY pair's is read into its
    // frame; a WebSocket stream's copied once into it); the next read
    // overlaps the send, and a slow pod holds the local side back once
    // kUploadWindow bytes wait to be sent.
    auto window = std::make_shared<UploadWindow>(core::channel<int>());
    const auto drain_to = [&](std::size_t limit) -> core::Task<bool> {
        while (window->in_flight.load() > limit && !window->failed.load())
            if (!co_await window->woken.recv()) co_return false;
        co_return !window->failed.load();
    };
    const auto sent_callback = [&](std::size_t n) {
        return [window, state, n](kelmo::Status sent) {
            if (sent) state->bytes_to_pod.fetch_add(n);
            else window->failed = true;
            window->in_flight.fetch_sub(n);
            window->wake.send(1);
        };
    };
    for (;;) {
        if (!co_await drain_to(kUploadWindow)) break;
        if constexpr (requires { stream->send_frame(std::string(), nullptr); }) {
            // A SPDY pair's read lands in its frame, after room for the
            // head: no copy on our side before the socket's masking.
            auto reading = conn->read_into(std::string(detail::spdy::kHead + kRelayBuffer, '\0'), detail::spdy::kHead);
            auto frame = co_await std::move(reading);
            if (!frame || frame->size() == detail::spdy::kHead) break;
            const std::size_t n = frame->size() - detail::spdy::kHead;
            if (n < kRelayBuffer / 4) frame->shrink_to_fit();  // small reads hold no big frame
            window->in_flight.fetch_add(n);
            stream->send_frame(std::move(*frame), sent_callback(n));
        } else {
            auto reading = conn->read_some();
            auto got = co_await std::move(reading);
            if (!got || got->empty()) break;
            const auto n = got->size();
            window->in_flight.fetch_add(n);
            stream->send(0, *got, sent_callback(n));
        }
    }
    (void)co_await drain_to(0);
    // A SPDY pair half-closes; a WebSocket stream cannot, and its pod side
    // goes on until it ends.
    if constexpr (requires { stream->close_send(); })
        if (!window->failed.load()) stream->close_send();
    done.send(kUploadDone);
}

// What the pod side's copy is told of its stream: a plain stream has no
// second pair to go on over.
struct NoSecondPair {
    void answer() {}
    bool leave_unanswered(PortForwardEvent&, bool) { return false; }
};

template <class Stream, class Pair = NoSecondPair>
core::Task<void> copy_from_pod(std::shared_ptr<TcpConn> conn, std::shared_ptr<Stream> stream,
                               std::shared_ptr<PodForwardState> state, core::Sender<int> done, Pair pair = {}) {
    // The stream reads ahead while a batch is written, so the two sockets'
    // waits overlap; each batch goes out in one gathered write, in order,
    // and the last one is done before the shutdown.
    bool cut = false;
    for (bool ended = false; !ended;) {
        auto receiving = stream->next_batch();
        auto events = co_await std::move(receiving);
        std::vector<std::string> pieces;
        std::size_t bytes = 0;
        ended = events.empty();
        for (auto& event : events) {
            // An error text on the port's error channel ends the stream too.
            if (event.kind != PortForwardEvent::Kind::Data) {
                ended = true;
                if (pair.leave_unanswered(event, pieces.empty())) {
                    done.send(kUnanswered);
                    co_return;
                }
                // A stream cut off (reset, or its connection gone) ends the
                // local connection whole, so it does not wait half-open.
                cut = event.kind == PortForwardEvent::Kind::Closed && !event.data.empty();
                break;
            }
            pair.answer();
            bytes += event.data.size();
            pieces.push_back(std::move(event.data));
        }
        if (pieces.empty()) continue;
        auto writing = conn->write_all(std::move(pieces));
        if (!co_await std::move(writing)) break;
        state->bytes_from_pod.fetch_add(bytes);
    }
    if (cut) conn->close();
    else conn->shutdown_send();
    done.send(kDownloadDone);
}

// Data that comes while the loop above waits goes out from the socket's
// reader at once, with no copy and no wake-up; while a batch is still being
// written it waits its turn in the stream.
template <class Stream>
void write_pod_data_directly(Stream& stream, std::shared_ptr<TcpConn> conn,
                             std::shared_ptr<PodForwardState> state) {
    stream.write_data_directly([conn = std::move(conn), state = std::move(state)](std::string_view bytes) -> std::size_t {
        const std::size_t n = conn->write_now(bytes);
        state->bytes_from_pod.fetch_add(n);
        return n;
    });
}

core::Task<void> join_copies(core::JoinHandle<void> up, core::JoinHandle<void> down) {
    co_await up;
    co_await down;
}

// Cuts the copies of a connection that is over and waits, briefly, until
// they are gone: none may go on writing to a connection counted as ended.
// The stream's error channel needs no draining: the pod side's copy reads it.
core::Task<void> end_copies(core::JoinHandle<void> up, core::JoinHandle<void> down) {
    up.abort();
    down.abort();
    auto joining = core::with_timeout(kCopyWait, join_copies(std::move(up), std::move(down)));
    (void)co_await std::move(joining);
}

// Relays one local connection over its opened stream until either side ends.
template <class Stream>
core::Task<void> relay_stream(std::shared_ptr<TcpConn> conn, std::shared_ptr<Stream> stream,
                              std::shared_ptr<PodForwardState> state, std::shared_ptr<ForwardStop> stop) {
    auto [tx, rx] = core::channel<int>();
    StopSubscription subscription(stop, [tx] { tx.send(kStopped); });
    // The pod side's loop runs where the socket reads, so a message reaches
    // the local socket without a hand-off between threads.
    write_pod_data_directly(*stream, conn, state);
    auto up = copy_to_pod(conn, stream, state, tx);
    auto down = copy_from_pod(conn, stream, state, tx);
    auto reader = stream->executor();
    auto up_task = core::spawn(core::background_executor(), std::move(up));
    auto down_task = core::spawn(*reader, std::move(down));
    int finished = 0;
    while (finished < 2) {
        auto v = co_await rx.recv();
        if (!v || *v == kStopped) break;
        ++finished;
    }
    conn->close();
    auto ending = end_copies(std::move(up_task), std::move(down_task));
    co_await std::move(ending);
}

// A connection's sending side over a stream pair that may yet turn out
// dead: a pair opens without waiting, so a pod that is gone (or was made
// anew under its name) shows only as a pair that fails before the pod sent
// anything. A second pair takes over only while the client has sent
// nothing: what it sent may have reached the pod, and a request must never
// run twice. A dead pair's failed sends do not end the copying.
class PairUpload {
public:
    explicit PairUpload(std::shared_ptr<detail::SpdyPair> pair) : pair_(std::move(pair)) {}

    void send_frame(std::string frame, std::function<void(kelmo::Status)> done) {
        std::lock_guard lock(mu_);
        if (answered_.load()) {
            pair_->send_frame(std::move(frame), std::move(done));
            return;
        }
        if (frame.size() > detail::spdy::kHead) sent_ = true;
        pair_->send_frame(std::move(frame), [done = std::move(done)](kelmo::Status) { done(kelmo::Status{}); });
    }
    void close_send() {
        std::lock_guard lock(mu_);
        send_closed_ = true;
        pair_->close_send();
    }
    // The pod sent data: the pair works. Called from the session's reader
    // (under its lock), so it takes no lock of its own.
    void answer() { answered_.store(true, std::memory_order_relaxed); }
    bool answered() const { return answered_.load(); }
    // Whether a second pair may take over: the client sent nothing and the
    // pod did not answer.
    bool may_move() {
        std::lock_guard lock(mu_);
        return !sent_ && !answered_.load();
    }
    // Goes on over `next`; false once the client sent anything or the pod
    // answered.
    bool move_to(std::shared_ptr<detail::SpdyPair> next) {
        std::lock_guard lock(mu_);
        if (sent_ || answered_.load()) return false;
        pair_ = std::move(next);
        if (send_closed_) pair_->close_send();
        return true;
    }

private:
    std::mutex mu_;
    std::shared_ptr<detail::SpdyPair> pair_;
    bool sent_ = false, send_closed_ = false;
    std::atomic<bool> answered_{false};
};

// A pair's pod side: an error text, a reset or the session's end before
// the pod sent anything leaves the local connection as it is and reports
// the failure's text in `failure`.
struct SecondPairWatch {
    std::shared_ptr<PairUpload> upload;
    std::shared_ptr<std::string> failure;
    void answer() { upload->answer(); }
    bool leave_unanswered(PortForwardEvent& event, bool nothing_yet) {
        const bool failed = event.kind == PortForwardEvent::Kind::Error || !event.data.empty();
        if (!failed || !nothing_yet || upload->answered()) return false;
        *failure = std::move(event.data);
        return true;
    }
};

// One local connection over stream pairs: the first, and a second one when
// the first failed before its pod answered.
class PairRelay {
public:
    PairRelay(std::shared_ptr<TcpConn> conn, std::shared_ptr<PodForwardState> state, std::shared_ptr<ForwardStop> stop)
        : conn_(std::move(conn)), state_(std::move(state)), channel_(core::channel<int>()),
          stop_(stop, [tx = channel_.first] { tx.send(kStopped); }) {}

    bool may_move() const { return !upload_ || upload_->may_move(); }

    // Rides `pair` until the connection is done (none) or the pair failed
    // before its pod answered and a second pair may take over (its text).
    core::Task<std::optional<std::string>> ride(std::shared_ptr<detail::SpdyPair> pair) {
        if (!upload_) {
            upload_ = std::make_shared<PairUpload>(pair);
            auto up = copy_to_pod(conn_, upload_, state_, channel_.first);
            up_task_ = core::spawn(core::background_executor(), std::move(up));
        } else if (!upload_->move_to(pair)) {
            co_return std::nullopt;
        }
        // The pod side's loop runs where the session reads, and what the
        // local socket takes at once goes straight from the session's reader.
        pair->write_data_directly(
            [conn = conn_, state = state_, upload = upload_](std::string_view bytes) -> std::size_t {
                upload->answer();
                const std::size_t n = conn->write_now(bytes);
                state->bytes_from_pod.fetch_add(n);
                return n;
            });
        auto failure = std::make_shared<std::string>();
        auto reader = pair->executor();
        auto down = copy_from_pod(conn_, pair, state_, channel_.first, SecondPairWatch{upload_, failure});
        down_task_ = core::spawn(*reader, std::move(down));
        bool down_done = false;
        while (!down_done || !up_done_) {
            auto v = co_await channel_.second.recv();
            if (!v || *v == kStopped) co_return std::nullopt;
            if (*v == kUnanswered) co_return std::move(*failure);
            if (*v == kUploadDone) up_done_ = true;
            if (*v == kDownloadDone) down_done = true;
        }
        co_return std::nullopt;
    }

    // Once the connection is closed: its copies end before its work does.
    core::Task<void> finish() {
        auto ending = end_copies(std::move(up_task_), std::move(down_task_));
        co_await std::move(ending);
    }

private:
    std::shared_ptr<TcpConn> conn_;
    std::shared_ptr<PodForwardState> state_;
    std::pair<core::Sender<int>, core::Receiver<int>> channel_;
    StopSubscription stop_;
    std::shared_ptr<PairUpload> upload_;
    core::JoinHandle<void> up_task_, down_task_;
    bool up_done_ = false;
};

// The forward's one SPDY session, which every connection to the pod it
// points at shares (a stream pair each): opened when the first connection
// needs it, and again only once it ended, broke or the forward moved on to
// another pod (the old one then ends with its last pair). Connections that
// come while it opens wait for that one opening.
class SessionSlot {
public:
    // The session for `pod`; none when the server speaks no SPDY session
    // (this one failed to open, or an earlier one did and WebSocket streams
    // worked) or the forward has stopped.
    core::Task<std::shared_ptr<detail::SpdySession>> get(std::shared_ptr<KubeClient> client, std::string ns,
                                                         std::string pod) {
        for (;;) {
            std::optional<core::OneshotReceiver<bool>> wait;
            {
                std::lock_guard lock(mu_);
                if (closed_ || off_) co_return nullptr;
                if (current_ && current_->pod() == pod && current_->takes_pairs()) co_return current_;
                if (opening_) {
                    auto [tx, rx] = core::oneshot<bool>();
                    waiters_.push_back(std::move(tx));
                    wait.emplace(std::move(rx));
                } else {
                    opening_ = true;
                }
            }
            if (wait) {
                auto opened = co_await std::move(*wait);
                if (!opened || !*opened) co_return nullptr;
                continue;
            }
            auto opening = detail::SpdySession::open(client, ns, pod);
            auto opened = co_await std::move(opening);
            std::shared_ptr<detail::SpdySession> old;
            std::vector<core::OneshotSender<bool>> waiters;
            std::shared_ptr<detail::SpdySession> out;
            {
                std::lock_guard lock(mu_);
                opening_ = false;
                waiters.swap(waiters_);
                if (opened && !closed_) {
                    old = std::move(current_);
                    current_ = *opened;
                    out = current_;
                }
            }
            if (opened && !out) (*opened)->close();
            for (auto& w : waiters) w.send(out != nullptr);
            co_return out;
        }
    }
    bool disabled() {
        std::lock_guard lock(mu_);
        return off_;
    }
    // A pair of it failed before its pod answered: the pod it was opened for
    // may be gone, or made anew under the same name, so the next pair goes
    // over a new session (this one ends with its last pair).
    void retire(const std::shared_ptr<detail::SpdySession>& session) {
        std::shared_ptr<detail::SpdySession> gone;
        std::lock_guard lock(mu_);
        if (current_ == session) gone = std::move(current_);
    }
    // WebSocket streams worked where the session did not.
    void disable() {
        std::shared_ptr<detail::SpdySession> gone;
        std::lock_guard lock(mu_);
        off_ = true;
        gone = std::move(current_);
    }
    void close() {
        std::shared_ptr<detail::SpdySession> gone;
        {
            std::lock_guard lock(mu_);
            closed_ = true;
            gone = std::move(current_);
        }
        if (gone) gone->close();
    }

private:
    std::mutex mu_;
    bool off_ = false, closed_ = false, opening_ = false;
    std::shared_ptr<detail::SpdySession> current_;
    std::vector<core::OneshotSender<bool>> waiters_;
};

struct StartedPair {
    std::shared_ptr<detail::SpdySession> session;
    std::shared_ptr<detail::SpdyPair> pair;
};

// A stream pair in the forward's session; none when there is no session.
core::Task<StartedPair> start_pair(SessionSlot& slot, std::shared_ptr<KubeClient> client, const std::string& ns,
                                   const ForwardTarget& target) {
    // A session that ended just before start gets one successor.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto getting = slot.get(client, ns, target.first);
        auto session = co_await std::move(getting);
        if (!session) co_return StartedPair{};
        if (auto pair = session->start(target.second)) co_return StartedPair{std::move(session), std::move(pair)};
    }
    co_return StartedPair{};
}

core::Task<void> connect_and_relay(std::shared_ptr<TcpConn> conn, std::shared_ptr<KubeClient> client,
                                   PodForwardRequest request, std::shared_ptr<PodForwardState> state,
                                   std::shared_ptr<ForwardStop> stop, std::shared_ptr<SessionSlot> slot,
                                   std::optional<PairRelay>& riding) {
    bool retried = false;
    std::optional<std::string> session_failed;  // the pod it failed for
    std::shared_ptr<PortForwardStream> stream;
    while (!stream) {
        auto target = state->current_target();
        if (!target) {
            auto resolving = resolve_forward_target(client, request);
            auto resolved = co_await std::move(resolving);
            if (!resolved) {
                conn->close();
                co_return;
            }
            target = *resolved;
            if (!stop->stopped()) state->set_current_target(target);
            report(*state, *stop, Status{Status::Kind::Active, {}});
        }
        std::string failure;
        // No new pair (nor session) for a connection that could not go on over it.
        if (riding && !riding->may_move()) {
            conn->close();
            co_return;
        }
        if (riding || (!session_failed && !slot->disabled())) {
            auto starting = start_pair(*slot, client, request.ns, *target);
            auto started = co_await std::move(starting);
            if (started.pair) {
                if (!riding) riding.emplace(conn, state, stop);
                auto riding_on = riding->ride(std::move(started.pair));
                auto unanswered = co_await std::move(riding_on);
                if (!unanswered) {
                    conn->close();
                    co_return;
                }
                slot->retire(started.session);
                failure = std::move(*unanswered);
            } else if (stop->stopped() || riding) {
                conn->close();
                co_return;
            } else {
                // Opened below as its own WebSocket, which says why when it fails too.
                session_failed = target->first;
            }
        }
        if (!riding) {
            auto opening = PortForwardStream::open(client, request.ns, target->first, {target->second});
            auto opened = co_await std::move(opening);
            if (opened) {
                stream = std::make_shared<PortForwardStream>(std::move(*opened));
                // Port-forward works where the session did not: the server has none.
                if (session_failed == target->first) slot->disable();
                break;
            }
            failure = port_forward_failure_text(opened.error());
        }
        if (retried) {
            conn->close();
            co_return;
        }
        retried = true;
        state->set_current_target(std::nullopt);
        report(*state, *stop, Status{Status::Kind::Retrying, std::move(failure)});
    }
    auto relaying = relay_stream(conn, std::move(stream), state, stop);
    co_await std::move(relaying);
}

core::Task<void> relay_pod_connection(std::shared_ptr<TcpConn> conn, std::shared_ptr<KubeClient> client,
                                      PodForwardRequest request, std::shared_ptr<PodForwardState> state,
                                      std::shared_ptr<ForwardStop> stop, std::shared_ptr<SessionSlot> slot) {
    ActiveConnection counted(state);
    std::optional<PairRelay> riding;  // once a pair carried this connection
    auto relaying = connect_and_relay(conn, std::move(client), std::move(request), state, std::move(stop),
                                      std::move(slot), riding);
    co_await std::move(relaying);
    conn->close();
    if (riding) {
        auto finishing = riding->finish();
        co_await std::move(finishing);
    }
}

core::Task<void> serve_demo_connection(std::shared_ptr<TcpConn> conn, std::shared_ptr<PodForwardState> state) {
    ActiveConnection counted(state);
    const std::string reply = demo_forward_reply();
    std::string pending;
    for (;;) {
        auto reading = conn->read_some();
        auto got = co_await std::move(reading);
        if (!got || got->empty()) break;
        state->bytes_to_pod.fetch_add(got->size());
        pending.append(*got);
        bool failed = false;
        for (auto end = pending.find("\r\n\r\n"); end != std::string::npos; end = pending.find("\r\n\r\n")) {
            pending.erase(0, end + 4);
            auto writing = conn->write_all(reply);
            auto written = co_await std::move(writing);
            if (!written) {
                failed = true;
                break;
            }
            state->bytes_from_pod.fetch_add(reply.size());
        }
        if (failed || pending.size() >= kDemoPendingLimit) break;
    }
    conn->close();
}

core::Task<void> accept_pod_connections(std::shared_ptr<TcpListener> listener, std::shared_ptr<KubeClient> client,
                                        PodForwardRequest request, std::shared_ptr<PodForwardState> state,
                                        std::shared_ptr<ForwardStop> stop) {
    auto slot = std::make_shared<SessionSlot>();
    while (!stop->stopped()) {
        auto accepting = listener->accept(request.demo ? kDemoBuffer : kRelayBuffer);
        auto conn = co_await std::move(accepting);
        if (stop->stopped()) break;
        if (!conn) {
            // a failed accept is passed over; the pause keeps a broken socket from spinning
            co_await core::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (request.demo) {
            // demo connections end with their clients, not with the forward
            auto serving = serve_demo_connection(std::move(*conn), state);
            core::spawn(core::background_executor(), std::move(serving)).detach();
            continue;
        }
        (*conn)->set_no_delay();
        auto relaying = relay_pod_connection(std::move(*conn), client, request, state, stop, slot);
        core::spawn(core::background_executor(), std::move(relaying)).detach();
    }
    listener->close();
    slot->close();
}

core::Task<void> watch_forward_target(std::shared_ptr<KubeClient> client, PodForwardRequest request,
                                      std::shared_ptr<PodForwardState> state, std::shared_ptr<ForwardStop> stop) {
    for (;;) {
        auto waiting = wait_or_stop(kWatchInterval, stop);
        if (co_await std::move(waiting)) co_return;
        bool healthy = false;
        if (auto target = state->current_target()) {
            auto reading = read_object(client,
                                       fmt::format("/api/v1/namespaces/{}/pods/{}", path_segment(request.ns),
                                                   path_segment(target->first)),
                                       true);
            auto pod = co_await std::move(reading);
            healthy = pod && *pod && pod_is_running(**pod);
        }
        if (stop->stopped()) co_return;
        if (healthy) {
            if (state->status().kind != Status::Kind::Active) report(*state, *stop, Status{Status::Kind::Active, {}});
            continue;
        }
        auto resolving = resolve_forward_target(client, request);
        auto resolved = co_await std::move(resolving);
        if (stop->stopped()) co_return;
        if (!resolved) {
            state->set_current_target(std::nullopt);
            report(*state, *stop, Status{Status::Kind::Retrying, resolved.error().chain()});
        } else {
            state->set_current_target(*resolved);
            report(*state, *stop, Status{Status::Kind::Active, {}});
        }
    }
}

}  // namespace

std::string demo_forward_reply() {
    return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: {}\r\n\r\n{}", kDemoBody.size(),
                       kDemoBody);
}

PodForwardStatus PodForwardState::status() const {
    std::lock_guard lock(status_mutex_);
    return status_;
}

void PodForwardState::set_status(PodForwardStatus status) {
    std::lock_guard lock(status_mutex_);
    status_ = std::move(status);
}

std::optional<ForwardTarget> PodForwardState::current_target() const {
    std::lock_guard lock(target_mutex_);
    return target_;
}

void PodForwardState::set_current_target(std::optional<ForwardTarget> target) {
    std::lock_guard lock(target_mutex_);
    target_ = std::move(target);
}

PodForwardHandle::PodForwardHandle(std::shared_ptr<PodForwardState> state, std::shared_ptr<ForwardStop> stop,
                                   std::uint16_t local_port)
    : state_(std::move(state)), stop_(std::move(stop)), local_port_(local_port) {}
PodForwardHandle::PodForwardHandle(PodForwardHandle&&) noexcept = default;
PodForwardHandle& PodForwardHandle::operator=(PodForwardHandle&& o) noexcept {
    if (this != &o) {
        stop();
        state_ = std::move(o.state_);
        stop_ = std::move(o.stop_);
        local_port_ = o.local_port_;
    }
    return *this;
}
PodForwardHandle::~PodForwardHandle() { stop(); }

void PodForwardHandle::stop() {
    if (auto s = std::move(stop_)) s->stop();
    if (state_) state_->set_status(Status{Status::Kind::Stopped, {}});
}

core::Task<Result<PodForwardHandle>> open_pod_forward(PodForwardRequest request) {
    auto bound = TcpListener::bind("127.0.0.1", request.local_port);
    if (auto* failed = std::get_if<TcpListener::BindError>(&bound)) {
        if (failed->in_use) co_return Error(fmt::format("port {} is already in use", request.local_port));
        co_return Error(fmt::format("couldn't listen on 127.0.0.1:{}: {}", request.local_port, failed->text));
    }
    auto listener = std::get<std::shared_ptr<TcpListener>>(std::move(bound));
    auto state = std::make_shared<PodForwardState>();
    auto stop = std::make_shared<ForwardStop>();
    const std::uint16_t port = listener->port();
    std::shared_ptr<KubeClient> client;
    if (request.demo) {
        state->set_current_target(ForwardTarget(request.name + "-demo", request.remote_port));
    } else {
        auto connecting = connect_context(request.context, true);
        auto clients = co_await std::move(connecting);
        if (!clients) {
            listener->close();
            co_return std::move(clients).error();
        }
        client = clients->client;
        auto resolving = resolve_forward_target(client, request);
        auto resolved = co_await std::move(resolving);
        if (!resolved) {
            listener->close();
            co_return std::move(resolved).error();
        }
        state->set_current_target(*resolved);
    }
    state->set_status(Status{Status::Kind::Active, {}});
    // registered before the loop runs, so a stop that comes first still closes the port
    stop->on_stop([listener] { listener->close(); });
    auto accepting = accept_pod_connections(listener, client, request, state, stop);
    core::spawn(core::background_executor(), std::move(accepting)).detach();
    if (!request.demo) {
        auto watching = watch_forward_target(client, request, state, stop);
        core::spawn(core::background_executor(), std::move(watching)).detach();
    }
    co_return PodForwardHandle(std::move(state), std::move(stop), port);
}

core::Task<void> run_pod_forward_task(PodForwardRequest request, core::OneshotSender<Result<PodForwardHandle>> reply) {
    auto opening = open_pod_forward(std::move(request));
    auto outcome = co_await std::move(opening);
    // a handle nobody takes is dropped inside send, which stops it
    reply.send(std::move(outcome));
}

}  // namespace kelmo::kube
