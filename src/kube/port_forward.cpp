#include "kube/port_forward.h"

#include <fmt/format.h>

#include "core/executor.h"
#include "kube/kube_client.h"
#include "net/http_client.h"
#include "net/websocket.h"

namespace kelmo::kube {
namespace {

using Kind = PortForwardEvent::Kind;

// One reader per stream: the first frame of every channel names its port and
// is checked; later frames are data or error text.
core::Task<void> read_forward(core::Receiver<Result<net::WsMessage>> messages, std::vector<std::uint16_t> ports,
                              core::Sender<PortForwardEvent> events) {
    std::vector<bool> opened(ports.size() * 2, false);
    while (auto m = co_await messages.recv()) {
        if (!m->ok()) {
            events.send(PortForwardEvent{Kind::Closed, 0, m->error().chain()});
            co_return;
        }
        const std::string& data = (*m)->data;
        if (data.empty()) continue;
        const auto channel = static_cast<unsigned char>(data[0]);
        if (channel >= opened.size()) continue;
        const std::size_t index = channel / 2;
        if (!opened[channel]) {
            opened[channel] = true;
            const std::uint16_t port = data.size() >= 3 ? std::uint16_t(std::uint8_t(data[1]) | (std::uint8_t(data[2]) << 8)) : 0;
            if (port != ports[index]) {
                events.send(PortForwardEvent{Kind::Closed, index,
                                             fmt::format("the server opened channel {} for port {}, not {}", int(channel), port, ports[index])});
                co_return;
            }
            if (data.size() == 3) continue;
            // Some servers put the first bytes right after the port.
            if (!events.send(PortForwardEvent{channel % 2 ? Kind::Error : Kind::Data, index, data.substr(3)})) co_return;
            continue;
        }
        if (!events.send(PortForwardEvent{channel % 2 ? Kind::Error : Kind::Data, index, data.substr(1)})) co_return;
    }
    events.send(PortForwardEvent{Kind::Closed, 0, {}});
}

}  // namespace

std::string port_forward_path(const std::string& ns, const std::string& pod, const std::vector<std::uint16_t>& ports) {
    std::string path = fmt::format("/api/v1/namespaces/{}/pods/{}/portforward", path_segment(ns), path_segment(pod));
    for (std::size_t i = 0; i < ports.size(); ++i) path += fmt::format("{}ports={}", i ? "&" : "?", ports[i]);
    return path;
}

struct PortForwardStream::State {
    std::vector<std::uint16_t> ports;
    std::shared_ptr<net::WebSocket> socket;
    std::optional<core::Receiver<PortForwardEvent>> events;
    core::JoinHandle<void> reader;
};

PortForwardStream::PortForwardStream(std::unique_ptr<State> state) : s_(std::move(state)) {}
PortForwardStream::PortForwardStream(PortForwardStream&&) noexcept = default;
PortForwardStream& PortForwardStream::operator=(PortForwardStream&&) noexcept = default;
PortForwardStream::~PortForwardStream() = default;

core::Task<Result<PortForwardStream>> PortForwardStream::open(std::shared_ptr<KubeClient> client, std::string ns,
                                                              std::string pod, std::vector<std::uint16_t> ports) {
    if (ports.empty() || ports.size() > 127) co_return Error("a port forward needs between 1 and 127 ports");
    auto opening = client->open_websocket(port_forward_path(ns, pod, ports), {kPortForwardProtocol});
    auto upgrade = co_await std::move(opening);
    if (!upgrade) co_return Error("could not open the port forward").with_cause(upgrade.error().chain());
    if (!upgrade->accepted()) co_return Error(status_error_text(upgrade->response.status, upgrade->response.body));
    if (upgrade->socket.subprotocol() != kPortForwardProtocol)
        co_return Error(fmt::format("the server chose no port-forward protocol we speak (\"{}\")", upgrade->socket.subprotocol()));
    auto state = std::make_unique<State>();
    state->ports = ports;
    state->socket = std::make_shared<net::WebSocket>(std::move(upgrade->socket));
    auto [tx, rx] = core::channel<PortForwardEvent>();
    state->events.emplace(std::move(rx));
    auto reading = read_forward(state->socket->messages(), std::move(ports), std::move(tx));
    state->reader = core::spawn(core::background_executor(), std::move(reading));
    co_return PortForwardStream(std::move(state));
}

const std::vector<std::uint16_t>& PortForwardStream::ports() const { return s_->ports; }

core::Receiver<PortForwardEvent> PortForwardStream::events() {
    if (s_->events) {
        auto rx = std::move(*s_->events);
        s_->events.reset();
        return rx;
    }
    auto [tx, rx] = core::channel<PortForwardEvent>();
    return std::move(rx);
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
