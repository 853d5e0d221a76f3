#pragma once
// Tunnels over one SSH connection: local (a listener here, carried to a fixed
// target through the host), remote (the host listens, connections come back
// to a target as seen from here) and dynamic (a SOCKS5 proxy here). Forwards
// listen on loopback unless the tunnel names another address, which is used
// as the tunnel stores it.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/channel.h"
#include "core/oneshot.h"
#include "ssh/records.h"

namespace kelmo::ssh {

enum class ForwardKind : uint8_t { Local = 0, Remote = 1, Dynamic = 2 };

struct ForwardSpec {
    std::string bind_address;
    std::string remote_host;
    uint16_t bind_port = 0;
    uint16_t remote_port = 0;
    ForwardKind kind = ForwardKind::Local;
};

// The SSH session is up (`running`), or the final text of the tunnel.
struct ForwardStateEvent {
    bool running = false;
    std::string text;
};
struct ForwardHostKeyEvent {
    HostKeyPrompt prompt;
};
struct ForwardListeningEvent {
    std::string address;  // "127.0.0.1:8080", "[::1]:8080"
};
struct ForwardConnectionsEvent {
    uint32_t open = 0;
};
struct ForwardTrafficEvent {
    uint64_t bytes_up = 0, bytes_down = 0;
};
// Always the last event; the reason when the forward did not end by a stop.
struct ForwardEndedEvent {
    std::optional<std::string> reason;
};
// A stage of the connection while it is made (resolving, connecting, verifying the host key,
// authenticating). The local forward's own list of events has six kinds and no such stage; the
// connection steps send their stages on this queue too, and that holds: the tunnel rows show
// them, which the listening and ended events alone cannot tell. It goes last so the six kinds
// keep their order.
struct ForwardProgressEvent {
    ConnectProgress progress;
};
using ForwardEvent = std::variant<ForwardStateEvent, ForwardHostKeyEvent, ForwardListeningEvent,
                                  ForwardConnectionsEvent, ForwardTrafficEvent, ForwardEndedEvent,
                                  ForwardProgressEvent>;

struct ForwardHandle {
    core::OneshotSender<bool> stop;  // sending on it, or dropping it, stops the forward
    core::Receiver<ForwardEvent> events;
};

ForwardHandle start_forward(HostSpec host, ForwardSpec spec, ConnectLimits limits = {});

// "localhost" -> "127.0.0.1", "*" -> "0.0.0.0", "" -> "127.0.0.1", else trimmed.
std::string listen_address(const std::string& bind_address);

}  // namespace kelmo::ssh
