#include "kube/forward/detail/spdy_tunnel.h"

#include <fmt/format.h>
#include <zlib.h>

#include <atomic>

#include "kube/forward/detail/spdy_dictionary.h"
#include "kube/forward/detail/spdy_frames.h"
#include "kube/kube_client.h"
#include "net/websocket.h"

namespace kelmo::kube::detail {
namespace {

using Kind = PortForwardEvent::Kind;
using spdy::FrameDecoder;
using spdy::kDataStream;
using spdy::kErrorStream;
using spdy::kFin;
using spdy::kHead;
using spdy::kMaxPayload;
using spdy::kSynStream;
using spdy::lone_data_frame;
using spdy::put32;
using spdy::put_control;
using spdy::put_data;

constexpr std::size_t kReadAhead = 1u << 20;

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
