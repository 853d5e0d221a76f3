#include "kube/forward/detail/spdy_frames.h"

#include <fmt/format.h>

#include <cstring>

namespace kelmo::kube::detail::spdy {
namespace {

using Kind = SpdyEvent::Kind;

void put_head(char* at, std::uint32_t first, std::uint8_t flags, std::size_t length) {
    const std::uint8_t head[kHead] = {std::uint8_t(first >> 24), std::uint8_t(first >> 16), std::uint8_t(first >> 8),
                                      std::uint8_t(first),       flags,
                                      std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length)};
    std::memcpy(at, head, kHead);
}

}  // namespace

std::uint32_t be32(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

std::size_t length_of(std::string_view head) {
    return (std::size_t(std::uint8_t(head[5])) << 16) | (std::size_t(std::uint8_t(head[6])) << 8) |
           std::uint8_t(head[7]);
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(char((v >> shift) & 0xff));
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

void put_data_head(std::string& frame, std::size_t at, std::uint32_t stream, std::uint8_t flags, std::size_t length) {
    put_head(frame.data() + at, stream & 0x7fffffff, flags, length);
}

void put_rst_stream(std::string& out, std::uint32_t stream, std::uint32_t status) {
    std::string payload;
    put32(payload, stream & 0x7fffffff);
    put32(payload, status);
    put_control(out, kRstStream, 0, payload);
}

void FrameDecoder::feed(std::string_view bytes, std::vector<SpdyEvent>& out, std::string& pings) {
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

void FrameDecoder::end(std::vector<SpdyEvent>& out, std::string text) {
    ended = true;
    carry.clear();
    out.push_back(SpdyEvent{Kind::Closed, 0, false, std::move(text)});
}

void FrameDecoder::take(std::string_view& bytes, std::vector<SpdyEvent>& out, std::string& pings) {
    while (!ended && bytes.size() >= kHead) {
        const std::size_t length = length_of(bytes);
        if (bytes.size() < kHead + length) return;
        frame(bytes.substr(0, kHead + length), out, pings);
        bytes.remove_prefix(kHead + length);
    }
}

void FrameDecoder::frame(std::string_view f, std::vector<SpdyEvent>& out, std::string& pings) {
    const std::uint8_t flags = std::uint8_t(f[4]);
    const std::string_view payload = f.substr(kHead);
    if ((std::uint8_t(f[0]) & 0x80) == 0) {
        if (!payload.empty() || (flags & kFin))
            out.push_back(SpdyEvent{Kind::Data, be32(f, 0) & 0x7fffffff, (flags & kFin) != 0, std::string(payload)});
        return;
    }
    const std::uint16_t version = std::uint16_t(((std::uint8_t(f[0]) & 0x7f) << 8) | std::uint8_t(f[1]));
    const std::uint16_t type = std::uint16_t((std::uint8_t(f[2]) << 8) | std::uint8_t(f[3]));
    if (version != kVersion) return end(out, fmt::format("the server sent a SPDY/{} frame in a SPDY/3.1 tunnel", version));
    switch (type) {
        case kRstStream:
            if (payload.size() >= 8)
                out.push_back(SpdyEvent{Kind::Reset, be32(payload, 0) & 0x7fffffff, false,
                                        fmt::format("the server reset the stream (status {})", be32(payload, 4))});
            return;
        case kPing:
            if (payload.size() >= 4 && (be32(payload, 0) & 1) != 0)
                out.push_back(SpdyEvent{Kind::Pong, be32(payload, 0), false, {}});
            else
                put_control(pings, kPing, 0, payload);
            return;
        case kGoAway: out.push_back(SpdyEvent{Kind::GoAway, 0, false, {}}); return;
        default: return;  // replies, settings, headers, window updates
    }
}

std::optional<LoneData> lone_data_frame(std::string_view m) {
    if (m.size() <= kHead || (std::uint8_t(m[0]) & 0x80) != 0 || m[4] != 0) return std::nullopt;
    if (length_of(m) + kHead != m.size()) return std::nullopt;
    return LoneData{be32(m, 0) & 0x7fffffff, m.substr(kHead)};
}

}  // namespace kelmo::kube::detail::spdy
