#include "kube/forward/pod_relay.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/sleep.h"
#include "core/timeout.h"
#include "kube/forward/forward_target.h"
#include "kube/kube_client.h"
#include "kube/forward/detail/loopback_tcp.h"
#include "kube/forward/detail/spdy_frames.h"
#include "kube/forward/detail/spdy_session.h"
#include "kube/port_forward.h"

namespace kelmo::kube {
namespace {

using detail::TcpConn;

// How much of the local reads may wait to be sent before the local side is
// held back.
constexpr std::size_t kUploadWindow = 1024 * 1024;
// How long a client's first bytes wait for a server that answers no ping.
constexpr auto kAcceptWait = std::chrono::milliseconds(2000);
// How long a connection that is over waits for its copies to let go.
constexpr auto kCopyWait = std::chrono::seconds(2);

void count(const std::shared_ptr<std::atomic<std::uint64_t>>& counter, std::size_t n) {
    if (counter) counter->fetch_add(n);
}

// A SPDY pair's read buffer: a whole frame, the head's room first.
constexpr std::size_t kFrameSize = detail::spdy::kHead + kPodRelayRead;
// Frame buffers kept for the next reads: enough that a bulk upload, with
// its window's worth of frames in flight, reads into buffers the socket
// gave back rather than into fresh ones.
constexpr std::size_t kSpareFrames = 4;

// The frame buffers the socket gave back after their sends.
class SpareFrames {
public:
    // A buffer of kFrameSize bytes (its contents are stale).
    std::string take() {
        {
            std::lock_guard lock(mu_);
            if (!spare_.empty()) {
                std::string b = std::move(spare_.back());
                spare_.pop_back();
                return b;
            }
        }
        return std::string(kFrameSize, '\0');
    }
    void give_back(std::string b) {
        if (b.size() != kFrameSize) return;
        std::lock_guard lock(mu_);
        if (spare_.size() < kSpareFrames) spare_.push_back(std::move(b));
    }
    // A connection that reads little at a time keeps one buffer, not a bulk upload's.
    void keep_only(std::string b) {
        std::lock_guard lock(mu_);
        spare_.clear();
        spare_.push_back(std::move(b));
    }

private:
    std::mutex mu_;
    std::vector<std::string> spare_;
};

// The bytes sent to the pod that the socket has not yet put on the wire,
// shared with the sends' completions (they run on the socket's thread).
struct UploadWindow {
    std::atomic<std::size_t> in_flight{0};
    std::atomic<bool> failed{false};
    SpareFrames frames;
    core::Sender<int> wake;
    core::Receiver<int> woken;
    explicit UploadWindow(std::pair<core::Sender<int>, core::Receiver<int>> ch)
        : wake(std::move(ch.first)), woken(std::move(ch.second)) {}
    // A send of n bytes is over.
    void sent(const std::shared_ptr<std::atomic<std::uint64_t>>& to_pod, std::size_t n, bool ok) {
        if (ok) count(to_pod, n);
        else failed = true;
        in_flight.fetch_sub(n);
        wake.send(1);
    }
};

// What the copies tell their relay.
constexpr int kUploadDone = 1, kStopped = 2, kDownloadDone = 3, kUnanswered = 4, kClientGone = 5;

// After the client's end on a stream that cannot pass it on: keepalive
// probes after this long, and how often the socket is looked at.
constexpr auto kGoneProbe = std::chrono::seconds(10);
constexpr auto kGoneCheck = std::chrono::milliseconds(1000);

template <class Stream>
core::Task<void> copy_to_pod(std::shared_ptr<TcpConn> conn, std::shared_ptr<Stream> stream,
                             RelayCounters counters, core::Sender<int> done) {
    // Each read goes out as one message (a SPDY pair's is read into its
    // frame, a buffer the socket gave back after an earlier send; a
    // WebSocket stream's copied once into it); the next read overlaps the
    // send, and a slow pod holds the local side back once kUploadWindow
    // bytes wait to be sent.
    auto window = std::make_shared<UploadWindow>(core::channel<int>());
    const auto drain_to = [&](std::size_t limit) -> core::Task<bool> {
        while (window->in_flight.load() > limit && !window->failed.load())
            if (!co_await window->woken.recv()) co_return false;
        co_return !window->failed.load();
    };
    const auto sent_callback = [&](std::size_t n) {
        return [window, to_pod = counters.to_pod, n](kelmo::Status sent) { window->sent(to_pod, n, sent.ok()); };
    };
    for (;;) {
        if (!co_await drain_to(kUploadWindow)) break;
        if constexpr (requires { stream->send_frame(std::string(), 0, nullptr); }) {
            // A SPDY pair's read lands in its frame, after room for the
            // head: no copy on our side before the socket's masking.
            constexpr std::size_t head = detail::spdy::kHead;
            std::string frame = window->frames.take();
            // Bytes already at hand are read here, on this thread: a bulk
            // upload then costs no trip through the socket's strand and
            // back per read.
            std::size_t n = conn->read_now(frame.data() + head, frame.size() - head);
            if (n == 0) {
                auto reading = conn->read_filling(std::move(frame), head);
                auto filled = co_await std::move(reading);
                if (!filled || filled->n == 0) break;
                n = filled->n;
                frame = std::move(filled->buf);
            }
            if (n < kPodRelayRead / 4) {
                // A small read goes out in a frame of its own size: what
                // waits to be sent holds no big buffers.
                std::string small(frame, 0, head + n);
                window->frames.keep_only(std::move(frame));
                frame = std::move(small);
            }
            window->in_flight.fetch_add(n);
            stream->send_frame(std::move(frame), head + n,
                               [window, to_pod = counters.to_pod, n](kelmo::Status sent, std::string buf) {
                                   window->frames.give_back(std::move(buf));
                                   window->sent(to_pod, n, sent.ok());
                               });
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
    // The local end of stream ends what goes to the pod, and its answer
    // still comes: a SPDY pair half-closes, a WebSocket stream sends its
    // close message where the server speaks the form that has one (else the
    // pod side goes on until it ends).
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
                               RelayCounters counters, core::Sender<int> done, Pair pair = {}) {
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
        count(counters.from_pod, bytes);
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
                             RelayCounters counters) {
    stream.write_data_directly([conn = std::move(conn), from_pod = std::move(counters.from_pod)](std::string_view bytes) -> std::size_t {
        const std::size_t n = conn->write_now(bytes);
        count(from_pod, n);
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

}  // namespace

// A connection's sending side over a stream pair that may yet turn out
// dead: a pair opens without waiting, so a pod that is gone (or was made
// anew under its name) shows only as a pair that fails before the pod sent
// anything. What the client sends waits until the server took the pair
// (SpdyPair::when_accepted), so a pair refused at its opening carried none
// of it and a second pair may take it over whole, as a failed open of the
// connection's own would. Once anything went out a second pair never takes
// over: it may have reached the pod, and a request must never run twice.
// A dead pair's failed sends do not end the copying.
class PairUpload {
public:
    explicit PairUpload(std::shared_ptr<detail::SpdyPair> pair) : pair_(std::move(pair)) {}

    void send_frame(std::string frame, std::size_t length, std::function<void(kelmo::Status, std::string)> done) {
        std::lock_guard lock(mu_);
        if (!accepted_) {
            held_.push_back(Held{std::move(frame), length, std::move(done)});
            return;
        }
        send_locked(std::move(frame), length, std::move(done));
    }
    void close_send() {
        std::lock_guard lock(mu_);
        send_closed_ = true;
        if (accepted_) pair_->close_send();
    }
    // `from` was taken by the server (or the wait for it is over): what was
    // held goes out, in order.
    void accepted(const detail::SpdyPair* from) {
        std::lock_guard lock(mu_);
        if (from != pair_.get() || accepted_) return;
        accepted_ = true;
        for (auto& h : held_) send_locked(std::move(h.frame), h.length, std::move(h.done));
        held_.clear();
        if (send_closed_) pair_->close_send();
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
    // Goes on over `next`, with what was held for the last one; false once
    // the client sent anything or the pod answered.
    bool move_to(std::shared_ptr<detail::SpdyPair> next) {
        std::lock_guard lock(mu_);
        if (sent_ || answered_.load()) return false;
        pair_ = std::move(next);
        accepted_ = false;
        return true;
    }

private:
    struct Held {
        std::string frame;
        std::size_t length;
        std::function<void(kelmo::Status, std::string)> done;
    };
    void send_locked(std::string frame, std::size_t length, std::function<void(kelmo::Status, std::string)> done) {
        if (answered_.load()) {
            pair_->send_frame(std::move(frame), length, std::move(done));
            return;
        }
        if (length > detail::spdy::kHead) sent_ = true;
        pair_->send_frame(std::move(frame), length, [done = std::move(done)](kelmo::Status, std::string buf) {
            done(kelmo::Status{}, std::move(buf));
        });
    }

    std::mutex mu_;
    std::shared_ptr<detail::SpdyPair> pair_;
    bool sent_ = false, send_closed_ = false, accepted_ = false;
    std::vector<Held> held_;
    std::atomic<bool> answered_{false};
};

namespace {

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

// Tells `tx` of the stop, when there is one.
void subscribe(std::optional<StopSubscription>& into, const std::shared_ptr<ForwardStop>& stop, core::Sender<int> tx) {
    if (stop) into.emplace(stop, [tx = std::move(tx)] { tx.send(kStopped); });
}

}  // namespace

PairRelay::PairRelay(std::shared_ptr<TcpConn> conn, RelayCounters counters, std::shared_ptr<ForwardStop> stop)
    : conn_(std::move(conn)), counters_(std::move(counters)), channel_(core::channel<int>()) {
    subscribe(stop_, stop, channel_.first);
}

bool PairRelay::may_move() const { return !upload_ || upload_->may_move(); }

core::Task<std::optional<std::string>> PairRelay::ride(std::shared_ptr<detail::SpdyPair> pair) {
    if (!upload_) {
        upload_ = std::make_shared<PairUpload>(pair);
        auto up = copy_to_pod(conn_, upload_, counters_, channel_.first);
        up_task_ = core::spawn(core::background_executor(), std::move(up));
    } else if (!upload_->move_to(pair)) {
        co_return std::nullopt;
    }
    // The client's bytes go once the server took the pair; should it never
    // answer the ping, they go after kAcceptWait, as they would have at once.
    pair->when_accepted([upload = std::weak_ptr<PairUpload>(upload_), at = pair.get()] {
        if (auto u = upload.lock()) u->accepted(at);
    });
    core::background_executor().post_after(
        kAcceptWait, [upload = std::weak_ptr<PairUpload>(upload_), weak = std::weak_ptr<detail::SpdyPair>(pair)] {
            auto u = upload.lock();
            auto p = weak.lock();
            if (u && p && !p->refused()) u->accepted(p.get());
        });
    // Small pieces the local socket takes at once go straight from the
    // session's reader; the rest is written by the pod side's loop on a
    // worker of its own, so the reader never waits on the local socket.
    // The pair keeps this writer and the upload keeps the pair: the upload
    // is held weakly, so a pair whose connection is over is dropped (its
    // streams reset, its queued data given back).
    pair->write_data_directly(
        [conn = conn_, from_pod = counters_.from_pod,
         upload = std::weak_ptr<PairUpload>(upload_)](std::string_view bytes) -> std::size_t {
            if (auto u = upload.lock()) u->answer();
            const std::size_t n = conn->write_now(bytes);
            count(from_pod, n);
            return n;
        });
    auto failure = std::make_shared<std::string>();
    auto down = copy_from_pod(conn_, pair, counters_, channel_.first, SecondPairWatch{upload_, failure});
    down_task_ = core::spawn(core::background_executor(), std::move(down));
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

core::Task<void> PairRelay::finish() {
    auto ending = end_copies(std::move(up_task_), std::move(down_task_));
    co_await std::move(ending);
}

namespace {

// The uid of the pod that has the name now.
core::Task<Result<std::string>> pod_uid(std::shared_ptr<KubeClient> client, const std::string& ns,
                                        const std::string& pod) {
    auto reading = read_object(std::move(client),
                               fmt::format("/api/v1/namespaces/{}/pods/{}", path_segment(ns), path_segment(pod)), false);
    auto read = co_await std::move(reading);
    if (!read) co_return std::move(read).error();
    const Json::json_pointer at("/metadata/uid");
    const Json& object = **read;
    co_return object.contains(at) && object.at(at).is_string() ? object.at(at).get<std::string>() : std::string();
}

}  // namespace

core::Task<SessionSlot::Lookup> SessionSlot::get(std::shared_ptr<KubeClient> client, std::string ns, std::string pod) {
    {
        std::lock_guard lock(mu_);
        if (closed_ || off_) co_return Lookup{};
    }
    auto reading = pod_uid(client, ns, pod);
    auto uid = co_await std::move(reading);
    if (!uid) co_return Lookup{nullptr, std::move(uid).error()};
    for (;;) {
        std::optional<core::OneshotReceiver<Opened>> wait;
        {
            std::lock_guard lock(mu_);
            if (closed_ || off_) co_return Lookup{};
            if (current_ && current_->pod() == pod && current_uid_ == *uid && current_->takes_pairs())
                co_return Lookup{current_, {}};
            if (opening_) {
                auto [tx, rx] = core::oneshot<Opened>();
                waiters_.push_back(std::move(tx));
                wait.emplace(std::move(rx));
            } else {
                opening_ = true;
            }
        }
        if (wait) {
            auto opened = co_await std::move(*wait);
            if (!opened) co_return Lookup{};
            if (opened->failure) co_return Lookup{nullptr, std::move(opened->failure)};
            if (!opened->session) co_return Lookup{};
            continue;
        }
        auto opening = detail::SpdySession::open(client, ns, pod);
        auto opened = co_await std::move(opening);
        std::shared_ptr<detail::SpdySession> old;
        std::vector<core::OneshotSender<Opened>> waiters;
        Lookup out;
        if (!opened && detail::upgrade_unanswered(opened.error())) out.failure = opened.error();
        {
            std::lock_guard lock(mu_);
            opening_ = false;
            waiters.swap(waiters_);
            if (opened && !closed_) {
                old = std::move(current_);
                current_ = *opened;
                current_uid_ = *uid;
                out.session = current_;
            }
        }
        if (opened && !out.session) (*opened)->close();
        for (auto& w : waiters) w.send(Opened{out.session != nullptr, out.failure});
        co_return out;
    }
}

bool SessionSlot::disabled() {
    std::lock_guard lock(mu_);
    return off_;
}

void SessionSlot::retire(const std::shared_ptr<detail::SpdySession>& session) {
    std::shared_ptr<detail::SpdySession> gone;
    std::lock_guard lock(mu_);
    if (current_ == session) gone = std::move(current_);
}

void SessionSlot::disable() {
    std::shared_ptr<detail::SpdySession> gone;
    std::lock_guard lock(mu_);
    off_ = true;
    gone = std::move(current_);
}

void SessionSlot::close() {
    std::shared_ptr<detail::SpdySession> gone;
    {
        std::lock_guard lock(mu_);
        closed_ = true;
        gone = std::move(current_);
    }
    if (gone) gone->close();
}

core::Task<StartedPair> start_pair(SessionSlot& slot, std::shared_ptr<KubeClient> client, const std::string& ns,
                                   const std::string& pod, std::uint16_t port) {
    // A session that ended just before start gets one successor. Whether it
    // ends before a pair starts or while the pair waits for its pod is a
    // race with the server's cut: both must fail the connection alike.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto getting = slot.get(client, ns, pod);
        auto got = co_await std::move(getting);
        if (!got.session) co_return StartedPair{nullptr, nullptr, std::move(got.failure)};
        if (auto pair = got.session->start(port)) co_return StartedPair{std::move(got.session), std::move(pair), {}};
    }
    co_return StartedPair{nullptr, nullptr, Error(detail::kSpdySessionEnded)};
}

namespace {

// A stream that cannot end the pod side's input (a server without the close
// message) leaves the pod waiting on a client that may be gone whole, and a
// pod that keeps its connections (an HTTP server's keep-alive) then holds
// the relay, its stream and the client's socket for ever. A client that
// only ended its sending side still wants the answer, and the socket tells
// the two apart only once keepalive probes meet the reset of one that is
// gone (soon after its host dropped the closed socket): the connection ends
// then.
core::Task<void> end_when_client_gone(std::shared_ptr<TcpConn> conn, core::Sender<int> tx) {
    conn->keep_alive(kGoneProbe);
    while (!conn->gone()) co_await core::sleep_for(kGoneCheck);
    tx.send(kClientGone);
}

}  // namespace

core::Task<void> relay_stream(std::shared_ptr<TcpConn> conn, std::shared_ptr<PortForwardStream> stream,
                              RelayCounters counters, std::shared_ptr<ForwardStop> stop) {
    auto [tx, rx] = core::channel<int>();
    std::optional<StopSubscription> subscription;
    subscribe(subscription, stop, tx);
    // The pod side's loop runs where the socket reads, so a message reaches
    // the local socket without a hand-off between threads, and never ahead
    // of a batch the loop took and has yet to write.
    write_pod_data_directly(*stream, conn, counters);
    auto up = copy_to_pod(conn, stream, counters, tx);
    auto down = copy_from_pod(conn, stream, counters, tx);
    auto reader = stream->executor();
    auto up_task = core::spawn(core::background_executor(), std::move(up));
    auto down_task = core::spawn(*reader, std::move(down));
    for (int finished = 0; finished < 2; ++finished) {
        auto v = co_await rx.recv();
        if (!v || *v == kStopped || *v == kClientGone) break;
        // Owns what it uses, and ends once the connection is closed.
        if (*v == kUploadDone && !stream->can_close_send())
            core::spawn(core::background_executor(), end_when_client_gone(conn, tx)).detach();
    }
    conn->close();
    auto ending = end_copies(std::move(up_task), std::move(down_task));
    co_await std::move(ending);
}

}  // namespace kelmo::kube
