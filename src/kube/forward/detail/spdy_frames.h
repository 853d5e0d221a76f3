#pragma once
// The SPDY/3.1 frames of a port-forward tunnel (see spdy_tunnel.h): the
// heads and frames this side writes, and the decoder of what the server
// sends. Private to kube/forward.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kube/port_forward.h"

namespace kelmo::kube::detail::spdy {

inline constexpr std::size_t kHead = 8;
inline constexpr std::uint16_t kVersion = 3;
inline constexpr std::uint16_t kSynStream = 1, kRstStream = 3, kPing = 6, kGoAway = 7;
inline constexpr std::uint8_t kFin = 0x01;
// Client streams are odd: the pair's error stream, then its data stream.
inline constexpr std::uint32_t kErrorStream = 1, kDataStream = 3;
// A frame's length is 24 bits.
inline constexpr std::size_t kMaxPayload = (1u << 24) - 1;

std::uint32_t be32(std::string_view b, std::size_t at);
// The payload length in a frame's head.
std::size_t length_of(std::string_view head);
void put32(std::string& out, std::uint32_t v);
void put_control(std::string& out, std::uint16_t type, std::uint8_t flags, std::string_view payload);
void put_data(std::string& out, std::uint32_t stream, std::uint8_t flags, std::string_view payload);

// Turns the tunnel's bytes into the pair's events. The server's header
// blocks (its replies) are skipped unread: their names say nothing this
// side needs, and no later block of ours depends on them.
struct FrameDecoder {
    std::string carry;  // a frame not yet whole
    bool ended = false;

    // `pings` gathers the answers owed to the server's pings.
    void feed(std::string_view bytes, std::vector<PortForwardEvent>& out, std::string& pings);
    void end(std::vector<PortForwardEvent>& out, std::string text);

private:
    void take(std::string_view& bytes, std::vector<PortForwardEvent>& out, std::string& pings);
    void frame(std::string_view f, std::vector<PortForwardEvent>& out, std::string& pings);
};

// Whether `m` is exactly one data frame of the data stream, without flags:
// then its payload.
std::optional<std::string_view> lone_data_frame(std::string_view m);

}  // namespace kelmo::kube::detail::spdy
