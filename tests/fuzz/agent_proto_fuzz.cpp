// The agent protocol's line parsers: requests, frames and client frames, and
// a result's data stepped over against the same data read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/proto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (auto r = kelmo::agent::read_request(line)) (void)kelmo::agent::encode_request_line(*r);
    if (auto f = kelmo::agent::decode_frame(line)) (void)kelmo::agent::encode_frame(*f);
    // A result's data stepped over is taken or refused exactly as when it is read.
    const bool read = kelmo::agent::decode_frame(line).ok();
    if (kelmo::agent::decode_frame(line, kelmo::agent::ResultData::Skip).ok() != read) __builtin_trap();
    if (auto f = kelmo::agent::read_client_frame(line)) (void)kelmo::agent::encode_client_frame_line(*f);
    return 0;
}
