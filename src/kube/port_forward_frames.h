#pragma once
// The messages of a port forward's WebSocket (see port_forward.h) turned into
// events: the first message of every channel names its port and is checked;
// later ones are data or error text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kube/port_forward.h"

namespace kelmo::kube {

struct PortForwardFrameDecoder {
    std::vector<std::uint16_t> ports;
    std::vector<bool> opened;  // by channel

    explicit PortForwardFrameDecoder(std::vector<std::uint16_t> p)
        : ports(std::move(p)), opened(ports.size() * 2, false) {}

    // Takes the message's bytes: the payload keeps them, without its channel
    // byte. None for a message that carries nothing.
    std::optional<PortForwardEvent> decode(std::string data);
};

}  // namespace kelmo::kube
