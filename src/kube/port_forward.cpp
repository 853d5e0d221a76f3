/*
 * Carries a pod's ports over one WebSocket, with events either pushed or pulled. open() upgrades
 * the connection, checks the chosen subprotocol and keeps the socket in State. Then events()
 * spawns read_forward, which decodes messages into a channel under the byte limit of ExecFlow, or
 * next() and next_batch() decode them in the caller with State's own decoder. Once the reader has
 * started, the pull forms give nothing. Sends take a separate path: they put the data channel's
 * byte before the payload and queue the frame on the socket.
 */
#include "kube/port_forward.h"

#include <fmt/format.h>

#include <atomic>

#include "core/executor.h"
#include "kube/exec_flow.h"
#include "kube/exec_stream.h"
#include "kube/kube_client.h"
#include "kube/port_forward_frames.h"
#include "net/http_client.h"
#include "net/websocket.h"

namespace kelmo::kube {
namespace {

using Kind = PortForwardEvent::Kind;

// What the socket may read ahead of the consumer.
constexpr std::size_t kReadAhead = 1u << 20;

// The push form's reader: the socket reads ahead only a little, and each
// data event waits for room in the flow and carries the credit that gives it
// back, so a consumer that falls behind holds the pod's side (through TCP)
// instead of a growing queue.
core::Task<void> read_forward(std::shared_ptr<net::WebSocket> socket, std::vector<std::uint16_t> ports,
                              std::shared_ptr<ExecFlow> flow, core::Sender<PortForwardEvent> events) {
    PortForwardFrameDecoder decoder(std::move(ports));
    for (;;) {
        auto receiving = socket->next_batch(kReadAhead);
        auto batch = co_await std::move(receiving);
        if (!batch) {
            events.send(PortForwardEvent{Kind::Closed, 0, batch.error().chain()});
            co_return;
        }
        // An empty batch is the socket's normal end, reported below as Closed with no text.
        if (batch->empty()) break;
        for (auto& m : *batch) {
            auto event = decoder.decode(std::move(m.data));
            if (!event) continue;
            // Read before the event is moved into the channel; the check after the send still
            // needs it.
            const bool closed = event->kind == Kind::Closed;
            if (event->kind == Kind::Data) {
                // Room is taken before the event is sent, so a full flow suspends this loop and no
                // further batch is read. Error and Closed events take no room and pass at once.
                auto taking = flow->take(event->data.size());
                co_await std::move(taking);
                event->credit = ExecFlow::credit(flow, event->data.size());
            }
            // A failed send means nobody receives any more, and a Closed event must stay the last
            // one, so both end the reader.
            if (!events.send(std::move(*event)) || closed) co_return;
        }
    }
    events.send(PortForwardEvent{Kind::Closed, 0, {}});
}

}  // namespace

// Each port becomes its own query parameter: 80 and 443 give "?ports=80&ports=443". Their order is
// the order of port indexes, and so of channels.
std::string port_forward_path(const std::string& ns, const std::string& pod, const std::vector<std::uint16_t>& ports) {
    std::string path = fmt::format("/api/v1/namespaces/{}/pods/{}/portforward", path_segment(ns), path_segment(pod));
    for (std::size_t i = 0; i < ports.size(); ++i) path += fmt::format("{}ports={}", i ? "&" : "?", ports[i]);
    return path;
}

std::string port_forward_failure_text(const Error& error) {
    // open() uses this message just for a failed connection, with the real reason as cause. The
    // causes alone are shown, joined by ": ", without the general message.
    if (error.message() == kPortForwardOpenFailed && !error.causes().empty()) {
        std::string out;
        for (const auto& cause : error.causes()) out += (out.empty() ? "" : ": ") + cause;
        return out;
    }
    // A refusal reads as status_error_text made it: "{message} ({code})".
    std::string_view text = error.message();
    // Only a last group of digits is cut: "pods not found (404)" becomes "pods not found", while
    // "denied (by policy)" and a bare " ()" stay whole. The three characters taken off the length
    // are the space and both brackets.
    const auto open = text.rfind(" (");
    if (open != std::string_view::npos && text.size() > open + 3 && text.back() == ')' &&
        text.substr(open + 2, text.size() - open - 3).find_first_not_of("0123456789") == std::string_view::npos)
        text = text.substr(0, open);
    Error shown{std::string(text)};
    for (const auto& cause : error.causes()) shown.with_cause(cause);
    return shown.chain();
}

struct PortForwardStream::State {
    // `ports` is declared before `decoder`, so it copies `p` before the decoder's initializer
    // moves it away.
    explicit State(std::vector<std::uint16_t> p) : ports(p), decoder(std::move(p)) {}
    std::vector<std::uint16_t> ports;
    // The first port's data channel is open (its port frame was pulled) and
    // the stream goes on; shared with the socket's direct hook.
    std::shared_ptr<std::atomic<bool>> data_open = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<net::WebSocket> socket;
    bool closable = false;  // v5.channel.k8s.io
    PortForwardFrameDecoder decoder;  // for next()
    // Set once a pull form has given Closed: later pulls return nothing without touching the
    // socket, and events() starts no reader.
    bool pulled_closed = false;
    bool reading = false;  // events() took the socket
    std::shared_ptr<ExecFlow> flow = std::make_shared<ExecFlow>(kStreamInFlight);
    // Declared last, so it is destroyed first, ahead of State's shares of the flow and the socket.
    core::JoinHandle<void> reader;
};

PortForwardStream::PortForwardStream(std::unique_ptr<State> state) : s_(std::move(state)) {}
PortForwardStream::PortForwardStream(PortForwardStream&&) noexcept = default;
PortForwardStream& PortForwardStream::operator=(PortForwardStream&&) noexcept = default;
PortForwardStream::~PortForwardStream() = default;

core::Task<Result<PortForwardStream>> PortForwardStream::open(std::shared_ptr<KubeClient> client, std::string ns,
                                                              std::string pod, std::vector<std::uint16_t> ports) {
    // The last port's error channel is 2i+1, so 127 ports reach channel 253. A 128th would need
    // 255, the byte that begins a close message.
    if (ports.empty() || ports.size() > 127) co_return Error("a port forward needs between 1 and 127 ports");
    // The form that can end one direction first: a client's end of stream
    // then reaches the pod as a socket's shutdown would.
    auto opening = client->open_websocket(port_forward_path(ns, pod, ports),
                                          {kPortForwardCloseProtocol, kPortForwardChannelProtocol, kPortForwardProtocol},
                                          true);
    auto upgrade = co_await std::move(opening);
    // The fixed message with the reason as cause is what port_forward_failure_text recognizes. A
    // refusal below carries the server's text as its message instead.
    if (!upgrade) co_return Error(kPortForwardOpenFailed).with_cause(upgrade.error().chain());
    if (!upgrade->accepted()) co_return Error(status_error_text(upgrade->response.status, upgrade->response.body));
    const std::string chosen = upgrade->socket.subprotocol();
    // The upgrade can succeed with a subprotocol that was not offered, or none; the framing would
    // then be unknown, so the stream is not built.
    if (chosen != kPortForwardProtocol && chosen != kPortForwardChannelProtocol && chosen != kPortForwardCloseProtocol)
        co_return Error(fmt::format("the server chose no port-forward protocol we speak (\"{}\")", chosen));
    auto state = std::make_unique<State>(std::move(ports));
    state->closable = chosen == kPortForwardCloseProtocol;
    state->socket = std::make_shared<net::WebSocket>(std::move(upgrade->socket));
    co_return PortForwardStream(std::move(state));
}

const std::vector<std::uint16_t>& PortForwardStream::ports() const { return s_->ports; }
std::shared_ptr<core::Executor> PortForwardStream::executor() const { return s_->socket->executor(); }
std::size_t PortForwardStream::buffered() const { return s_->flow->held(); }

core::Receiver<PortForwardEvent> PortForwardStream::events() {
    auto [tx, rx] = core::channel<PortForwardEvent>();
    // When a reader already runs or the end was pulled, `tx` is dropped on return and the receiver
    // is closed from the start.
    if (!s_->reading && !s_->pulled_closed) {
        s_->reading = true;
        // The reader gets its own shares of the socket and flow and a copy of the ports, never a
        // pointer to State, and it decodes with its own decoder.
        auto reading = read_forward(s_->socket, s_->ports, s_->flow, std::move(tx));
        s_->reader = core::spawn(core::background_executor(), std::move(reading));
    }
    return std::move(rx);
}

core::Task<std::optional<PortForwardEvent>> PortForwardStream::next() {
    if (s_->reading || s_->pulled_closed) co_return std::nullopt;
    auto socket = s_->socket;
    for (;;) {
        auto receiving = socket->next();
        auto m = co_await std::move(receiving);
        std::optional<PortForwardEvent> event;
        // A failed read and a normal end both become Closed; only the failure has text.
        if (!m) event = PortForwardEvent{Kind::Closed, 0, m.error().chain()};
        else if (!*m) event = PortForwardEvent{Kind::Closed, 0, {}};
        else event = s_->decoder.decode(std::move((*m)->data));
        // A frame that only names its port gives no event, so the loop reads on instead of
        // returning none, which would look like the end.
        if (!event) continue;
        if (event->kind == Kind::Closed) s_->pulled_closed = true;
        co_return event;
    }
}

core::Task<std::vector<PortForwardEvent>> PortForwardStream::next_batch() {
    std::vector<PortForwardEvent> out;
    if (s_->reading || s_->pulled_closed) co_return out;
    auto socket = s_->socket;
    // A batch may hold nothing but port frames; reading on until there is an event keeps an empty
    // result meaning the end.
    while (out.empty()) {
        auto receiving = socket->next_batch(kReadAhead);
        auto batch = co_await std::move(receiving);
        if (!batch || batch->empty()) {
            out.push_back(PortForwardEvent{Kind::Closed, 0, batch ? std::string() : batch.error().chain()});
            break;
        }
        for (auto& m : *batch) {
            auto event = s_->decoder.decode(std::move(m.data));
            if (!event) continue;
            const bool closed = event->kind == Kind::Closed;
            out.push_back(std::move(*event));
            // Messages after a Closed event are discarded, which keeps it last.
            if (closed) break;
        }
    }
    if (out.back().kind == Kind::Closed) s_->pulled_closed = true;
    // Until channel 0's port frame is decoded here, the direct hook must pass messages on whole;
    // otherwise the two port bytes would be written out as data.
    s_->data_open->store(s_->decoder.opened[0] && !s_->pulled_closed);
    co_return out;
}

void PortForwardStream::write_data_directly(std::function<std::size_t(std::string_view)> write_now) {
    s_->socket->set_direct_hook(
        [open = s_->data_open, write_now = std::move(write_now)](std::string_view m) -> std::optional<std::string> {
            // Only channel 0, the first port's data, is written directly. Error text, other ports
            // and messages without a payload go to the decoder untouched.
            if (m.size() < 2 || m[0] != 0 || !open->load()) return std::string(m);
            const std::size_t n = write_now(m.substr(1));
            // The one added is the channel byte: with 100 bytes of payload in a 101-byte message,
            // 100 written consumes it, while 40 written leaves the channel byte and the last 60.
            if (n + 1 == m.size()) return std::nullopt;
            std::string rest(1, '\0');  // the channel byte stays for the decoder
            rest.append(m.substr(1 + n));
            return rest;
        });
}

void PortForwardStream::send(std::size_t port_index, std::string_view bytes, std::function<void(Status)> done) {
    // A bad index is reported through `done` at once, on the caller's thread, and nothing is
    // queued.
    if (port_index >= s_->ports.size()) return done(Error(fmt::format("no port number {} in this forward", port_index)));
    std::string frame;
    frame.reserve(bytes.size() + 1);
    // Port index 3 sends on channel 6; the odd channels carry errors from the server.
    frame.push_back(char(2 * port_index));
    frame.append(bytes);
    s_->socket->send(net::WsMessage(true, std::move(frame)), std::move(done));
}

bool PortForwardStream::can_close_send() const { return s_->closable; }

void PortForwardStream::close_send(std::size_t port_index) {
    if (!s_->closable || port_index >= s_->ports.size()) return;
    // For port index 1 the message is the bytes 255 and 2.
    const char close[] = {char(255), char(2 * port_index)};
    // Queued after every send before it, so the pod reads all of them first.
    s_->socket->send(net::WsMessage(true, std::string(close, 2)), [](Status) {});
}

core::Task<Status> PortForwardStream::write(std::size_t port_index, std::string bytes) {
    if (port_index >= s_->ports.size()) co_return Error(fmt::format("no port number {} in this forward", port_index));
    auto socket = s_->socket;  // kept alive for the whole send
    std::string frame(1, char(2 * port_index));
    frame += bytes;
    net::WsMessage message(true, std::move(frame));
    auto sending = socket->send(std::move(message));
    co_return co_await std::move(sending);
}

}  // namespace kelmo::kube
