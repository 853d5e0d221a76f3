#pragma once
// Random bytes: libsodium's generator (seeded from the operating system) for
// keys, nonces and seeds; the operating system directly for identifiers.
#include <array>
#include <cstdint>
#include <span>

namespace kelmo::vault::crypto {

void fill_random(std::span<std::uint8_t> out);

// 16 bytes of a version 4 UUID straight from the OS generator. A failure is
// an internal fault: it aborts with "could not retrieve random bytes for uuid: ...".
std::array<std::uint8_t, 16> random_uuid_v4();

}  // namespace kelmo::vault::crypto
