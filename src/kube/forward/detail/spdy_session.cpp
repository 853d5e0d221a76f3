#include "kube/forward/detail/spdy_session.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "core/channel.h"
#include "kube/exec_flow.h"
#include "kube/forward/detail/spdy_dictionary.h"
#include "kube/forward/detail/spdy_frames.h"
#include "kube/kube_client.h"
#include "net/websocket.h"

namespace kelmo::kube::detail {
namespace {

using Kind = PortForwardEvent::Kind;
using spdy::FrameDecoder;
using spdy::kFin;
using spdy::kHead;
using spdy::kMaxPayload;
using spdy::SpdyEvent;

// What the socket's reader may hold before the session takes it: enough
// that reading the network overlaps handing frames to the pairs, small
// enough that a session that falls behind soon holds the peer back
// through TCP rather than buffering here.
constexpr std::size_t kReadAhead = 1u << 20;
// What one pair's local side may leave unwritten before the session's
// reader waits for it, while no other pair of the session can still get
// data. The server gives a stream no window of its own, so the reader's
// wait holds every stream of the session back; while a pair is this full
// its session takes no new pairs (new connections open a fresh one).
constexpr std::size_t kPairInFlight = 4u << 20;
// What a full pair may hold while other pairs of its session still get
// data, so they go on while its client does not read; past it the reader
// waits for that client, as kubectl's session does at once.
constexpr std::size_t kPairSpill = 16u << 20;
// The largest piece the session's reader writes to a local side itself,
// while nothing of that pair's waits to be written (so never ahead of it):
// a small answer then costs no hand-off to the pair's writer. Bulk data
// goes to the writer, so the reader goes on decrypting while the local
// socket takes the last piece.
constexpr std::size_t kWriteOnReader = 64u << 10;

// The name/value blocks of the streams this side opens: one zlib stream
// for the whole session, as SPDY wants.
class SessionHeaderDeflater {
public:
    SessionHeaderDeflater() {
        // A small window and memory level: the blocks are a few dozen bytes.
        ok_ = ::deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 11, 1, Z_DEFAULT_STRATEGY) == Z_OK &&
              ::deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(kSpdy3Dictionary.data()),
                                     static_cast<uInt>(kSpdy3Dictionary.size())) == Z_OK;
    }
    ~SessionHeaderDeflater() { ::deflateEnd(&z_); }
    SessionHeaderDeflater(const SessionHeaderDeflater&) = delete;
    SessionHeaderDeflater& operator=(const SessionHeaderDeflater&) = delete;

    // Pairs in the order given (SPDY wants lower-case names, sorted is not required).
    std::string block(std::initializer_list<std::pair<std::string_view, std::string_view>> headers) {
        std::string plain;
        spdy::put32(plain, static_cast<std::uint32_t>(headers.size()));
        for (const auto& [k, v] : headers) {
            spdy::put32(plain, static_cast<std::uint32_t>(k.size()));
            plain += k;
            spdy::put32(plain, static_cast<std::uint32_t>(v.size()));
            plain += v;
        }
        std::string out;
        if (!ok_) return out;
        z_.next_in = reinterpret_cast<Bytef*>(plain.data());
        z_.avail_in = static_cast<uInt>(plain.size());
        char buf[512];
        do {
            z_.next_out = reinterpret_cast<Bytef*>(buf);
            z_.avail_out = sizeof buf;
            if (::deflate(&z_, Z_SYNC_FLUSH) == Z_STREAM_ERROR) return {};
            out.append(buf, sizeof buf - z_.avail_out);
        } while (z_.avail_out == 0);
        return out;
    }

private:
    z_stream z_{};
    bool ok_ = false;
};

void put_syn_stream(std::string& out, SessionHeaderDeflater& deflater, std::uint32_t stream, std::string_view type,
                    std::string_view port, std::string_view request) {
    std::string payload;
    spdy::put32(payload, stream);
    spdy::put32(payload, 0);  // associated stream
    payload.append(2, '\0');  // priority and slot
    payload += deflater.block({{"streamtype", type}, {"port", port}, {"requestid", request}});
    spdy::put_control(out, spdy::kSynStream, 0, payload);
}

}  // namespace

struct SpdyPair::State {
    explicit State(core::Sender<PortForwardEvent> sender) : tx(std::move(sender)) {}
    std::uint32_t error_stream = 0, data_stream = 0;
    core::Sender<PortForwardEvent> tx;
    std::shared_ptr<ExecFlow> flow = std::make_shared<ExecFlow>(kPairInFlight);
    // The server ended the data stream or reset one of the two.
    std::atomic<bool> ended{false};
    std::function<std::size_t(std::string_view)> write_now;  // under the session's lock
    // Under the session's lock: the server answered the ping sent after the
    // pair's streams (accepted), or refused, reset or ended the pair first.
    bool accepted = false, refused = false;
    std::function<void()> on_accepted;
};

struct SpdySession::State {
    std::string pod;
    std::shared_ptr<net::WebSocket> socket;
    mutable std::mutex mu;
    SessionHeaderDeflater deflater;
    std::uint32_t next_stream = 1;
    std::uint64_t next_request = 0;
    std::map<std::uint32_t, std::shared_ptr<SpdyPair::State>> streams;  // both of each pair
    std::size_t live = 0;
    bool done = false;        // ended or broke
    bool going_away = false;  // the server takes no new streams
    // The reader's own, on the socket's strand.
    FrameDecoder decoder;
    // Data may go from the socket's reader straight to a local side: the
    // reader has handed on everything before and holds no partial frame.
    std::atomic<bool> direct_ok{false};

    // A send of ours that nobody waits on failed: the socket is gone, and
    // dropping it ends the reader, which ends every pair.
    std::function<void(Status)> on_failure() {
        return [socket = std::weak_ptr<net::WebSocket>(socket)](Status sent) {
            if (sent) return;
            if (auto s = socket.lock()) s->abort();
        };
    }
    // Whether a pair's client fell behind: a new pair would wait with it.
    bool behind_locked() const {
        return std::any_of(streams.begin(), streams.end(),
                           [](const auto& stream) { return stream.second->flow->held() >= kPairInFlight; });
    }
    bool takes_pairs_locked() const {
        return !done && !going_away && next_stream < spdy::kMaxStream - 4 && !behind_locked();
    }
    std::shared_ptr<SpdyPair::State> pair_of(std::uint32_t stream) {
        std::lock_guard lock(mu);
        auto it = streams.find(stream);
        return it == streams.end() ? nullptr : it->second;
    }
};

namespace {

// What `p` may hold before the reader waits for its client.
std::size_t room_of(SpdySession::State& s, const SpdyPair::State& p) {
    if (p.flow->held() < kPairInFlight) return kPairInFlight;
    std::lock_guard lock(s.mu);
    for (const auto& [stream, other] : s.streams)
        if (other.get() != &p && !other->ended.load()) return kPairSpill;
    return kPairInFlight;
}

core::Task<void> deliver(SpdySession::State& s, SpdyEvent e) {
    if (e.kind == SpdyEvent::Kind::GoAway) {
        std::lock_guard lock(s.mu);
        s.going_away = true;
        co_return;
    }
    auto p = s.pair_of(e.stream);
    if (!p) co_return;
    if (e.kind == SpdyEvent::Kind::Pong) {
        std::function<void()> accepted;
        {
            std::lock_guard lock(s.mu);
            if (e.stream != p->data_stream || p->refused || p->ended.load()) co_return;
            p->accepted = true;
            accepted = std::move(p->on_accepted);
        }
        if (accepted) accepted();
        co_return;
    }
    const bool refusal = e.kind == SpdyEvent::Kind::Reset || (e.stream == p->error_stream && !e.data.empty()) ||
                         (e.stream == p->data_stream && e.fin);
    if (refusal) {
        // A reset, an error text or the data stream's end before the ping's
        // answer: the pair was refused (or ended) before it was taken.
        std::lock_guard lock(s.mu);
        if (!p->accepted) p->refused = true;
    }
    if (e.kind == SpdyEvent::Kind::Reset) {
        if (!p->ended.exchange(true)) p->tx.send(PortForwardEvent{Kind::Closed, 0, std::move(e.data)});
        co_return;
    }
    if (p->ended.load()) co_return;
    if (e.stream == p->error_stream) {
        if (!e.data.empty()) p->tx.send(PortForwardEvent{Kind::Error, 0, std::move(e.data)});
        co_return;
    }
    if (!e.data.empty()) {
        const std::size_t n = e.data.size();
        auto taking = p->flow->take(n, room_of(s, *p));
        co_await std::move(taking);
        p->tx.send(PortForwardEvent{Kind::Data, 0, std::move(e.data), ExecFlow::credit(p->flow, n)});
    }
    if (e.fin && !p->ended.exchange(true)) p->tx.send(PortForwardEvent{Kind::Closed, 0, {}});
}

// The session's one reader, on the socket's strand: every frame to its
// pair, in order; at the end every pair still open ends with it.
core::Task<void> read_session(std::shared_ptr<SpdySession::State> s) {
    auto socket = s->socket;
    std::vector<SpdyEvent> events;
    std::string why;
    for (bool end = false; !end;) {
        auto receiving = socket->next_batch(kReadAhead);
        auto batch = co_await std::move(receiving);
        s->direct_ok = false;
        events.clear();
        std::string pings;
        if (!batch || batch->empty()) {
            s->decoder.end(events, batch ? std::string() : batch.error().chain());
        } else {
            for (auto& m : *batch) {
                // A message that is one whole data frame keeps its bytes, without the head.
                if (s->decoder.carry.empty() && !s->decoder.ended) {
                    if (auto lone = spdy::lone_data_frame(m.data)) {
                        const std::uint32_t stream = lone->stream;
                        m.data.erase(0, kHead);
                        events.push_back(SpdyEvent{SpdyEvent::Kind::Data, stream, false, std::move(m.data)});
                        continue;
                    }
                }
                s->decoder.feed(m.data, events, pings);
            }
        }
        if (!pings.empty()) socket->send(net::WsMessage(true, std::move(pings)), s->on_failure());
        for (auto& e : events) {
            if (e.kind == SpdyEvent::Kind::Closed) {
                end = true;
                why = std::move(e.data);
                break;
            }
            auto delivering = deliver(*s, std::move(e));
            co_await std::move(delivering);
        }
        if (!end) s->direct_ok = s->decoder.carry.empty();
    }
    std::map<std::uint32_t, std::shared_ptr<SpdyPair::State>> left;
    {
        std::lock_guard lock(s->mu);
        s->done = true;
        left.swap(s->streams);
    }
    if (why.empty()) why = kSpdySessionEnded;
    for (auto& [stream, p] : left)
        if (stream == p->data_stream && !p->ended.exchange(true)) p->tx.send(PortForwardEvent{Kind::Closed, 0, why});
}

}  // namespace

SpdySession::SpdySession(std::shared_ptr<State> state) : s_(std::move(state)) {}
SpdySession::~SpdySession() { close(); }

core::Task<Result<std::shared_ptr<SpdySession>>> SpdySession::open(std::shared_ptr<KubeClient> client, std::string ns,
                                                                   std::string pod) {
    // The ports travel in the streams' headers, not in the query.
    auto opening = client->open_websocket(port_forward_path(ns, pod, {}), {kSpdyPortForwardProtocol}, true);
    auto upgrade = co_await std::move(opening);
    if (!upgrade) co_return Error(kPortForwardOpenFailed).with_cause(upgrade.error().chain());
    if (!upgrade->accepted()) co_return Error(status_error_text(upgrade->response.status, upgrade->response.body));
    if (upgrade->socket.subprotocol() != kSpdyPortForwardProtocol)
        co_return Error(fmt::format("the server chose no SPDY port-forward session (\"{}\")", upgrade->socket.subprotocol()));
    auto state = std::make_shared<State>();
    state->pod = std::move(pod);
    state->socket = std::make_shared<net::WebSocket>(std::move(upgrade->socket));
    state->socket->set_direct_hook([w = std::weak_ptr<State>(state)](std::string_view m) -> std::optional<std::string> {
        auto s = w.lock();
        if (!s || !s->direct_ok.load()) return std::string(m);
        const auto lone = spdy::lone_data_frame(m);
        if (!lone) return std::string(m);
        std::lock_guard lock(s->mu);
        auto it = s->streams.find(lone->stream);
        if (it == s->streams.end()) return std::string(m);
        auto& p = *it->second;
        if (lone->stream != p.data_stream || p.ended.load()) return std::string(m);
        std::string_view payload = lone->payload;
        if (p.write_now && p.flow->held() == 0 && payload.size() <= kWriteOnReader) {
            payload.remove_prefix(p.write_now(payload));
            if (payload.empty()) return std::nullopt;
        }
        if (!p.flow->try_take(payload.size())) {
            std::string rest;
            spdy::put_data(rest, lone->stream, 0, payload);
            return rest;
        }
        p.tx.send(PortForwardEvent{Kind::Data, 0, std::string(payload), ExecFlow::credit(p.flow, payload.size())});
        return std::nullopt;
    });
    state->direct_ok = true;
    auto reading = read_session(state);
    core::spawn(*state->socket->executor(), std::move(reading)).detach();
    co_return std::make_shared<SpdySession>(std::move(state));
}

bool upgrade_unanswered(const Error& error) { return error.message() == kPortForwardOpenFailed; }

const std::string& SpdySession::pod() const { return s_->pod; }

bool SpdySession::takes_pairs() const {
    std::lock_guard lock(s_->mu);
    return s_->takes_pairs_locked();
}

std::size_t SpdySession::live_pairs() const {
    std::lock_guard lock(s_->mu);
    return s_->live;
}

void SpdySession::close() {
    if (s_ && s_->socket) s_->socket->abort();
}

std::shared_ptr<SpdyPair> SpdySession::start(std::uint16_t port) {
    auto [tx, rx] = core::channel<PortForwardEvent>();
    auto p = std::make_shared<SpdyPair::State>(std::move(tx));
    const std::string number = std::to_string(port);
    {
        std::lock_guard lock(s_->mu);
        if (!s_->takes_pairs_locked()) return nullptr;
        p->error_stream = s_->next_stream;
        p->data_stream = s_->next_stream + 2;
        s_->next_stream += 4;
        const std::string request = std::to_string(s_->next_request++);
        // As kubectl: the error stream first, ended from our side at once
        // (we never write on it), then the data stream; in one message.
        std::string frames;
        put_syn_stream(frames, s_->deflater, p->error_stream, "error", number, request);
        spdy::put_data(frames, p->error_stream, kFin, {});
        put_syn_stream(frames, s_->deflater, p->data_stream, "data", number, request);
        // A ping right after, with the data stream's id: the server handles
        // a session's frames in order, so its answer says the pair was taken
        // (a refusal of it comes first).
        std::string ping;
        spdy::put32(ping, p->data_stream);
        spdy::put_control(frames, spdy::kPing, 0, ping);
        s_->streams[p->error_stream] = p;
        s_->streams[p->data_stream] = p;
        ++s_->live;
        // Sent under the lock: the streams' ids and header blocks must reach
        // the server in the order they were made.
        s_->socket->send(net::WsMessage(true, std::move(frames)), s_->on_failure());
    }
    return std::make_shared<SpdyPair>(shared_from_this(), std::move(p), std::move(rx));
}

SpdyPair::SpdyPair(std::shared_ptr<SpdySession> session, std::shared_ptr<State> state,
                   core::Receiver<PortForwardEvent> rx)
    : session_(std::move(session)), s_(std::move(state)), rx_(std::move(rx)) {}

SpdyPair::~SpdyPair() {
    // What waits here gives its room back before the reader is told.
    rx_.close();
    auto& ss = *session_->s_;
    bool reset = false;
    {
        std::lock_guard lock(ss.mu);
        ss.streams.erase(s_->data_stream);
        ss.streams.erase(s_->error_stream);
        --ss.live;
        reset = !ss.done;
    }
    if (!reset) return;
    std::string frames;
    spdy::put_rst_stream(frames, s_->data_stream, spdy::kCancel);
    spdy::put_rst_stream(frames, s_->error_stream, spdy::kCancel);
    ss.socket->send(net::WsMessage(true, std::move(frames)), ss.on_failure());
}

void SpdyPair::close_send() {
    std::string frame;
    spdy::put_data(frame, s_->data_stream, kFin, {});
    session_->s_->socket->send(net::WsMessage(true, std::move(frame)), session_->s_->on_failure());
}


void SpdyPair::when_accepted(std::function<void()> accepted) {
    {
        std::lock_guard lock(session_->s_->mu);
        if (s_->refused) return;
        if (!s_->accepted) {
            s_->on_accepted = std::move(accepted);
            return;
        }
    }
    accepted();
}

bool SpdyPair::refused() const {
    std::lock_guard lock(session_->s_->mu);
    return s_->refused || (!s_->accepted && s_->ended.load());
}

void SpdyPair::write_data_directly(std::function<std::size_t(std::string_view)> write_now) {
    std::lock_guard lock(session_->s_->mu);
    s_->write_now = std::move(write_now);
}

core::Task<std::vector<PortForwardEvent>> SpdyPair::next_batch() {
    std::vector<PortForwardEvent> out;
    if (pulled_closed_) co_return out;
    auto first = co_await rx_.recv();
    if (!first) {
        out.push_back(PortForwardEvent{Kind::Closed, 0, kSpdySessionEnded});
    } else {
        out.push_back(std::move(*first));
        while (out.back().kind != Kind::Closed) {
            auto more = rx_.try_recv();
            if (!more) break;
            out.push_back(std::move(*more));
        }
    }
    if (out.back().kind == Kind::Closed) pulled_closed_ = true;
    co_return out;
}

void SpdyPair::send(std::size_t port_index, std::string_view bytes, std::function<void(Status)> done) {
    if (port_index != 0) return done(Error(fmt::format("no port number {} in this forward", port_index)));
    std::string frames;
    frames.reserve(bytes.size() + kHead * (1 + bytes.size() / kMaxPayload));
    do {
        const auto piece = bytes.substr(0, kMaxPayload);
        spdy::put_data(frames, s_->data_stream, 0, piece);
        bytes.remove_prefix(piece.size());
    } while (!bytes.empty());
    session_->s_->socket->send(net::WsMessage(true, std::move(frames)), std::move(done));
}

void SpdyPair::send_frame(std::string frame, std::size_t length, std::function<void(Status, std::string)> done) {
    length = std::clamp(length, kHead, frame.size());
    spdy::put_data_head(frame, 0, s_->data_stream, 0, length - kHead);
    session_->s_->socket->send_part(std::move(frame), length, std::move(done));
}

}  // namespace kelmo::kube::detail
