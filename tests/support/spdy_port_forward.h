#pragma once
// kubectl's port-forward on the test API server: SPDY/3.1 frames tunnelled
// in the WebSocket subprotocol "SPDY/3.1+portforward.k8s.io". Each forwarded
// connection is a pair of streams the client opens with the headers
// streamtype ("error" or "data"), port and requestid; the data stream is
// relayed to a loopback port when the test set one for that port, else its
// bytes are echoed. The error stream carries a failure text, then ends.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "support/test_server.h"

namespace kelmo::test {

inline constexpr const char* kSpdyPortForwardProtocol = "SPDY/3.1+portforward.k8s.io";

// The loopback port a pod port is relayed to; none echoes.
using PortTargetLookup = std::function<std::optional<std::uint16_t>(int port)>;
// Why the pod the session was opened for can take no more connections (it
// was deleted, or made anew under its name); none while it can.
using PodGoneCheck = std::function<std::optional<std::string>()>;

// Serves one tunnelled SPDY session, with as many stream pairs at once as
// the client opens, until the client goes. A pair that opens once the pod
// is gone gets the check's text on its error stream, then both its streams
// end, as a kubelet's do; pairs already open go on. With split_frames, each
// frame the server sends spans three messages. Once cut_fd (when not -1) is
// readable the connection is reset, as a proxy that cuts it would.
void serve_spdy_port_forward(ServerWebSocket& ws, const std::string& pod, const PortTargetLookup& target_of,
                             const PodGoneCheck& gone, bool split_frames = false, int cut_fd = -1);

}  // namespace kelmo::test
