#pragma once
// The SPDY/3.1 frames of a port-forward session (see spdy_session.h): the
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
// RST_STREAM's status for a stream this side no longer wants.
inline constexpr std::uint32_t kCancel = 5;
// The highest stream id; client streams are odd.
inline constexpr std::uint32_t kMaxStream = 0x7fffffff;
// A frame's length is 24 bits.
inline constexpr std::size_t kMaxPayload = (1u << 24) - 1;

std::uint32_t be32(std::string_view b, std::size_t at);
// The payload length in a frame's head.
std::size_t length_of(std::string_view head);
void put32(std::string& out, std::uint32_t v);
void put_control(std::string& out, std::uint16_t type, std::uint8_t flags, std::string_view payload);
void put_data(std::string& out, std::uint32_t stream, std::uint8_t flags, std::string_view payload);
// The head of a data frame whose `length` bytes of payload already sit in
// `frame` after kHead bytes left for it at `at`.
void put_data_head(std::string& frame, std::size_t at, std::uint32_t stream, std::uint8_t flags, std::size_t length);
void put_rst_stream(std::string& out, std::uint32_t stream, std::uint32_t status);

// What the server said about one stream, or about the whole session
// (GoAway: no new streams; those open go on; Pong: the answer to a ping of
// ours, whose id is odd, as this side's streams are).
struct SpdyEvent {
    enum class Kind { Data, Reset, GoAway, Pong, Closed };
    Kind kind = Kind::Data;
    std::uint32_t stream = 0;  // Data and Reset; Pong: the ping's id
    bool fin = false;          // Data: the stream ends after it
    std::string data;          // Data: the payload; Reset and Closed: why
};

// Turns the session's bytes into events. The server's header blocks (its
// replies) are skipped unread: their names say nothing this side needs, and
// no later block of ours depends on them.
struct FrameDecoder {
    std::string carry;  // a frame not yet whole
    bool ended = false;

    // `pings` gathers the answers owed to the server's pings (even ids).
    void feed(std::string_view bytes, std::vector<SpdyEvent>& out, std::string& pings);
    // The session's end: one Closed event, the last.
    void end(std::vector<SpdyEvent>& out, std::string text);

private:
    void take(std::string_view& bytes, std::vector<SpdyEvent>& out, std::string& pings);
    void frame(std::string_view f, std::vector<SpdyEvent>& out, std::string& pings);
};

struct LoneData {
    std::uint32_t stream = 0;
    std::string_view payload;
};
// Whether `m` is exactly one data frame with a payload and no flags.
std::optional<LoneData> lone_data_frame(std::string_view m);

}  // namespace kelmo::kube::detail::spdy
