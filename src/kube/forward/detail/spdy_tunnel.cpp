#include "kube/forward/detail/spdy_tunnel.h"

#include <fmt/format.h>
#include <zlib.h>

#include <atomic>
#include <cstring>

#include "kube/forward/detail/spdy_dictionary.h"
#include "kube/kube_client.h"
#include "net/websocket.h"

namespace kelmo::kube::detail {
namespace {

using Kind = PortForwardEvent::Kind;

constexpr std::size_t kReadAhead = 1u << 20;
constexpr std::size_t kHead = 8;
constexpr std::uint16_t kVersion = 3;
constexpr std::uint16_t kSynStream = 1, kRstStream = 3, kPing = 6, kGoAway = 7;
constexpr std::uint8_t kFin = 0x01;
// Client streams are odd: the pair's error stream, then its data stream.
constexpr std::uint32_t kErrorStream = 1, kDataStream = 3;
// A frame's length is 24 bits.
constexpr std::size_t kMaxPayload = (1u << 24) - 1;

std::uint32_t be32(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// The payload length in a frame's head.
std::size_t length_of(std::string_view head) {
    return (std::size_t(std::uint8_t(head[5])) << 16) | (std::size_t(std::uint8_t(head[6])) << 8) |
           std::uint8_t(head[7]);
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(char((v >> shift) & 0xff));
}

void put_head(char* at, std::uint32_t first, std::uint8_t flags, std::size_t length) {
    const std::uint8_t head[kHead] = {std::uint8_t(first >> 24), std::uint8_t(first >> 16), std::uint8_t(first >> 8),
                                      std::uint8_t(first),       flags,
                                      std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length)};
    std::memcpy(at, head, kHead);
}

void put_control(std::string& out, std::uint16_t type, std::uint8_t flags, std::string_view payload) {
    const std::size_t at = out.size();
    out.resize(at + kHead);
    put_head(out.data() + at, (0x8000u | kVersion) << 16 | type, flags, payload.size());
    out.append(payload);
}

void put_data(std::string& out, std::uint32_t stream, std::uint8_t flags, std::string_view payload) {
    const std::size_t at = out.size();
    out.resize(at + kHead);
    put_head(out.data() + at, stream & 0x7fffffff, flags, payload.size());
    out.append(payload);
}

// The name/value block of one stream's headers, compressed as the session's
// first zlib stream from our side (this tunnel sends only these two).
class HeaderDeflater {
public:
    HeaderDeflater() {
        // A small window and memory level: the blocks are a few dozen bytes.
        ok_ = ::deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 11, 1, Z_DEFAULT_STRATEGY) == Z_OK &&
              ::deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(kSpdy3Dictionary.data()),
                                     static_cast<uInt>(kSpdy3Dictionary.size())) == Z_OK;
    }
    ~HeaderDeflater() { ::deflateEnd(&z_); }
    HeaderDeflater(const HeaderDeflater&) = delete;
    HeaderDeflater& operator=(const HeaderDeflater&) = delete;

    // Pairs in the order given (SPDY wants lower-case names, sorted is not required).
    std::string block(std::initializer_list<std::pair<std::string_view, std::string_view>> headers) {
        std::string plain;
        put32(plain, static_cast<std::uint32_t>(headers.size()));
        for (const auto& [k, v] : headers) {
            put32(plain, static_cast<std::uint32_t>(k.size()));
            plain += k;
            put32(plain, static_cast<std::uint32_t>(v.size()));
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

std::string syn_stream(HeaderDeflater& deflater, std::uint32_t stream, std::string_view type, std::string_view port) {
    std::string payload;
    put32(payload, stream);
    put32(payload, 0);        // associated stream
    payload.append(2, '\0');  // priority and slot
    payload += deflater.block({{"streamtype", type}, {"port", port}, {"requestid", "0"}});
    std::string frame;
    put_control(frame, kSynStream, 0, payload);
    return frame;
}

// Turns the tunnel's bytes into the pair's events. The server's header
// blocks (its replies) are skipped unread: their names say nothing this
// side needs, and no later block of ours depends on them.
struct FrameDecoder {
    std::string carry;  // a frame not yet whole
    bool ended = false;

    // `pings` gathers the answers owed to the server's pings.
    void feed(std::string_view bytes, std::vector<PortForwardEvent>& out, std::string& pings) {
        if (ended) return;
        if (!carry.empty()) {
            carry.append(bytes);
            // A large frame comes in many messages: gather it before looking again.
            if (carry.size() < kHead || carry.size() < kHead + length_of(carry)) return;
            std::string held = std::move(carry);
            carry.clear();
            std::string_view rest = held;
            take(rest, out, pings);
            if (!ended) carry.assign(rest);
            return;
        }
        take(bytes, out, pings);
        if (!ended) carry.assign(bytes);
    }

    void end(std::vector<PortForwardEvent>& out, std::string text) {
        ended = true;
        carry.clear();
        out.push_back(PortForwardEvent{Kind::Closed, 0, std::move(text)});
    }

private:
    void take(std::string_view& bytes, std::vector<PortForwardEvent>& out, std::string& pings) {
        while (!ended && bytes.size() >= kHead) {
            const std::size_t length = length_of(bytes);
            if (bytes.size() < kHead + length) return;
            frame(bytes.substr(0, kHead + length), out, pings);
            bytes.remove_prefix(kHead + length);
        }
    }

    void frame(std::string_view f, std::vector<PortForwardEvent>& out, std::string& pings) {
        const std::uint8_t flags = std::uint8_t(f[4]);
        const std::string_view payload = f.substr(kHead);
        if ((std::uint8_t(f[0]) & 0x80) == 0) {
            const std::uint32_t stream = be32(f, 0) & 0x7fffffff;
            if (stream == kDataStream) {
                if (!payload.empty()) out.push_back(PortForwardEvent{Kind::Data, 0, std::string(payload)});
                if (flags & kFin) end(out, {});
            } else if (stream == kErrorStream && !payload.empty()) {
                out.push_back(PortForwardEvent{Kind::Error, 0, std::string(payload)});
            }
            return;
        }
        const std::uint16_t version = std::uint16_t(((std::uint8_t(f[0]) & 0x7f) << 8) | std::uint8_t(f[1]));
        const std::uint16_t type = std::uint16_t((std::uint8_t(f[2]) << 8) | std::uint8_t(f[3]));
        if (version != kVersion) return end(out, fmt::format("the server sent a SPDY/{} frame in a SPDY/3.1 tunnel", version));
        switch (type) {
            case kRstStream:
                if (payload.size() >= 8) {
                    const std::uint32_t stream = be32(payload, 0) & 0x7fffffff;
                    if (stream == kDataStream || stream == kErrorStream)
                        end(out, fmt::format("the server reset the stream (status {})", be32(payload, 4)));
                }
                return;
            case kPing: put_control(pings, kPing, 0, payload); return;
            case kGoAway: return end(out, {});
            default: return;  // replies, settings, headers, window updates
        }
    }
};

// Whether `m` is exactly one data frame of the data stream, without flags:
// then its payload.
std::optional<std::string_view> lone_data_frame(std::string_view m) {
    if (m.size() <= kHead || (std::uint8_t(m[0]) & 0x80) != 0 || m[4] != 0) return std::nullopt;
    if ((be32(m, 0) & 0x7fffffff) != kDataStream) return std::nullopt;
    if (length_of(m) + kHead != m.size()) return std::nullopt;
    return m.substr(kHead);
}

// Said once when the tunnel turns out gone: a send of ours that no caller
// waits on failed (the streams' opening, a ping's answer), or the socket
// ended before the server sent a thing. The socket is dropped, so its
// reader ends too.
struct Broken {
    std::function<void()> said;
    std::atomic<bool> done{false};
    std::weak_ptr<net::WebSocket> socket;

    void say() {
        if (done.exchange(true)) return;
        if (auto s = socket.lock()) s->abort();
        if (said) said();
    }
    static std::function<void(Status)> on_failure(const std::shared_ptr<Broken>& broken) {
        return [broken](Status sent) {
            if (!sent) broken->say();
        };
    }
};

}  // namespace

struct SpdyTunnel::State {
    std::shared_ptr<net::WebSocket> socket;
    std::shared_ptr<Broken> broken = std::make_shared<Broken>();
    bool answered = false;  // the server has sent something
    FrameDecoder decoder;
    bool started = false;
    bool pulled_closed = false;
    // Data may go from the socket's reader straight to the local side: the
    // decoder holds no partial frame and the first batch has been pulled.
    std::shared_ptr<std::atomic<bool>> direct_ok = std::make_shared<std::atomic<bool>>(false);
};

SpdyTunnel::SpdyTunnel(std::unique_ptr<State> state) : s_(std::move(state)) {}
SpdyTunnel::SpdyTunnel(SpdyTunnel&&) noexcept = default;
SpdyTunnel& SpdyTunnel::operator=(SpdyTunnel&&) noexcept = default;
SpdyTunnel::~SpdyTunnel() = default;

core::Task<Result<SpdyTunnel>> SpdyTunnel::open(std::shared_ptr<KubeClient> client, std::string ns, std::string pod) {
    // The ports travel in the streams' headers, not in the query.
    auto opening = client->open_websocket(port_forward_path(ns, pod, {}), {kSpdyPortForwardProtocol});
    auto upgrade = co_await std::move(opening);
    if (!upgrade) co_return Error("could not open the port forward").with_cause(upgrade.error().chain());
    if (!upgrade->accepted()) co_return Error(status_error_text(upgrade->response.status, upgrade->response.body));
    if (upgrade->socket.subprotocol() != kSpdyPortForwardProtocol)
        co_return Error(fmt::format("the server chose no SPDY port-forward tunnel (\"{}\")", upgrade->socket.subprotocol()));
    auto state = std::make_unique<State>();
    state->socket = std::make_shared<net::WebSocket>(std::move(upgrade->socket));
    co_return SpdyTunnel(std::move(state));
}

void SpdyTunnel::start(std::uint16_t port, std::function<void()> broken) {
    if (s_->started) return;
    s_->started = true;
    s_->broken->said = std::move(broken);
    s_->broken->socket = s_->socket;
    // As kubectl: the error stream first, ended from our side at once (we
    // never write on it), then the data stream; in one message.
    const std::string number = std::to_string(port);
    HeaderDeflater deflater;
    std::string frames = syn_stream(deflater, kErrorStream, "error", number);
    put_data(frames, kErrorStream, kFin, {});
    frames += syn_stream(deflater, kDataStream, "data", number);
    s_->socket->send(net::WsMessage(true, std::move(frames)), Broken::on_failure(s_->broken));
}

std::shared_ptr<core::Executor> SpdyTunnel::executor() const { return s_->socket->executor(); }

core::Task<std::vector<PortForwardEvent>> SpdyTunnel::next_batch() {
    std::vector<PortForwardEvent> out;
    if (s_->pulled_closed) co_return out;
    auto socket = s_->socket;
    while (out.empty()) {
        auto receiving = socket->next_batch(kReadAhead);
        auto batch = co_await std::move(receiving);
        if (!batch || batch->empty()) {
            if (!s_->answered) s_->broken->say();
            s_->decoder.end(out, batch ? std::string() : batch.error().chain());
            break;
        }
        s_->answered = true;
        std::string pings;
        for (auto& m : *batch) {
            // A message that is one whole data frame keeps its bytes, without the head.
            if (s_->decoder.carry.empty() && !s_->decoder.ended && lone_data_frame(m.data)) {
                m.data.erase(0, kHead);
                out.push_back(PortForwardEvent{Kind::Data, 0, std::move(m.data)});
                continue;
            }
            s_->decoder.feed(m.data, out, pings);
        }
        if (!pings.empty()) socket->send(net::WsMessage(true, std::move(pings)), Broken::on_failure(s_->broken));
    }
    if (out.back().kind == Kind::Closed) s_->pulled_closed = true;
    s_->direct_ok->store(!s_->pulled_closed && s_->decoder.carry.empty());
    co_return out;
}

void SpdyTunnel::write_data_directly(std::function<std::size_t(std::string_view)> write_now) {
    s_->socket->set_direct_hook(
        [ok = s_->direct_ok, write_now = std::move(write_now)](std::string_view m) -> std::optional<std::string> {
            auto payload = ok->load() ? lone_data_frame(m) : std::nullopt;
            if (!payload) return std::string(m);
            const std::size_t n = write_now(*payload);
            if (n == payload->size()) return std::nullopt;
            std::string rest;
            put_data(rest, kDataStream, 0, payload->substr(n));
            return rest;
        });
}

void SpdyTunnel::send(std::size_t port_index, std::string_view bytes, std::function<void(Status)> done) {
    if (port_index != 0) return done(Error(fmt::format("no port number {} in this forward", port_index)));
    std::string frames;
    frames.reserve(bytes.size() + kHead * (1 + bytes.size() / kMaxPayload));
    do {
        const auto piece = bytes.substr(0, kMaxPayload);
        put_data(frames, kDataStream, 0, piece);
        bytes.remove_prefix(piece.size());
    } while (!bytes.empty());
    s_->socket->send(net::WsMessage(true, std::move(frames)), std::move(done));
}

}  // namespace kelmo::kube::detail
