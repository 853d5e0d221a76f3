// A port forward's WebSocket messages as a server sends them: the first byte
// names up to four ports (two bytes each follow), then each message is a
// length byte and that many bytes. Every event names a port asked for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kube/port_forward_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = 1 + data[0] % 4;
    std::size_t at = 1;
    std::vector<std::uint16_t> ports;
    for (std::size_t i = 0; i < count; ++i, at += 2)
        ports.push_back(at + 1 < size ? std::uint16_t(data[at] | (data[at + 1] << 8)) : std::uint16_t(8080 + i));
    kelmo::kube::PortForwardFrameDecoder decoder(ports);
    while (at < size) {
        const std::size_t length = data[at++];
        const std::size_t take = std::min(length, size - at);
        auto event = decoder.decode(std::string(reinterpret_cast<const char*>(data) + at, take));
        at += take;
        if (event && event->port_index >= ports.size()) __builtin_trap();
    }
    return 0;
}
