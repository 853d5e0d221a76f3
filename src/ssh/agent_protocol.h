#pragma once
// The few ssh-agent protocol pieces Kelmo speaks: message kinds and the
// length prefix every message carries, capped so a broken peer cannot make
// us allocate without bound.
#include <cstdint>
#include <optional>

namespace kelmo::ssh::agent_protocol {

inline constexpr uint8_t kFailure = 5;
inline constexpr uint8_t kRequestIdentities = 11;
inline constexpr uint8_t kIdentitiesAnswer = 12;
inline constexpr uint8_t kSignRequest = 13;
inline constexpr uint32_t kLongestMessage = 256 * 1024;

// The body length a four-byte big-endian prefix gives; nothing when it is
// zero or over the cap.
inline std::optional<uint32_t> message_length(const unsigned char (&prefix)[4]) {
    const uint32_t n = uint32_t(prefix[0]) << 24 | uint32_t(prefix[1]) << 16 | uint32_t(prefix[2]) << 8 | prefix[3];
    if (n == 0 || n > kLongestMessage) return std::nullopt;
    return n;
}

}  // namespace kelmo::ssh::agent_protocol
