/*
 * Turns each WebSocket message into at most one event, using `opened` to tell a channel's first
 * message, which names its port, from later payloads. Messages must therefore come in order,
 * through one decoder per stream.
 */
#include "kube/port_forward_frames.h"

#include <fmt/format.h>

namespace kelmo::kube {

std::optional<PortForwardEvent> PortForwardFrameDecoder::decode(std::string data) {
    using Kind = PortForwardEvent::Kind;
    if (data.empty()) return std::nullopt;
    const auto channel = static_cast<unsigned char>(data[0]);
    // Empty messages and channels beyond the requested ports are ignored.
    if (channel >= opened.size()) return std::nullopt;
    const std::size_t index = channel / 2;
    const Kind kind = channel % 2 ? Kind::Error : Kind::Data;
    if (opened[channel]) {
        data.erase(0, 1);
        return PortForwardEvent{kind, index, std::move(data)};
    }
    opened[channel] = true;
    // Low byte first: 0x90 0x1F is 0x1F90, port 8080. A shorter message reads as port 0.
    const std::uint16_t port = data.size() >= 3 ? std::uint16_t(std::uint8_t(data[1]) | (std::uint8_t(data[2]) << 8)) : 0;
    if (port != ports[index])
        return PortForwardEvent{Kind::Closed, index,
                                fmt::format("the server opened channel {} for port {}, not {}", int(channel), port, ports[index])};
    if (data.size() == 3) return std::nullopt;
    // Some servers put the first bytes right after the port.
    data.erase(0, 3);
    return PortForwardEvent{kind, index, std::move(data)};
}

}  // namespace kelmo::kube
