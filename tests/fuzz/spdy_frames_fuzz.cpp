// A SPDY/3.1 port-forward session's bytes as a server sends them, cut into
// messages (the first byte sets their size): after its Closed event the
// decoder gives nothing more, never holds more than one frame's bytes, and
// owes a whole ping frame for each ping.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kube/forward/detail/spdy_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace spdy = kelmo::kube::detail::spdy;
    using Kind = spdy::SpdyEvent::Kind;
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] * 13;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    spdy::FrameDecoder decoder;
    std::vector<spdy::SpdyEvent> out;
    bool closed = false;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::string_view m = bytes.substr(at, piece);
        (void)spdy::lone_data_frame(m);
        std::string pings;
        const std::size_t before = out.size();
        decoder.feed(m, out, pings);
        if (closed && out.size() != before) __builtin_trap();
        for (std::size_t i = before; i < out.size(); ++i) {
            if (closed) __builtin_trap();
            closed = out[i].kind == Kind::Closed;
        }
        if (decoder.carry.size() > spdy::kHead + spdy::kMaxPayload + piece) __builtin_trap();
        for (std::string_view p = pings; !p.empty(); p.remove_prefix(spdy::kHead + spdy::length_of(p)))
            if (p.size() < spdy::kHead || p.size() < spdy::kHead + spdy::length_of(p)) __builtin_trap();
    }
    return 0;
}
