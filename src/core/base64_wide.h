#pragma once
// Internal to base64.cpp: the bulk of a long text in the standard alphabet,
// 24 bytes (32 symbols) a step with AVX2 when the processor has it. Agent
// transfers move hundreds of megabytes through base64; the byte-at-a-time
// loops cost more than the SSH session's cipher. Each returns how far it got,
// a whole number of steps, and leaves the rest (and every fault) to the
// caller's exact loops.
#include <cstddef>
#include <cstdint>

namespace kelmo::core::detail {

// Input bytes encoded, a multiple of 24; `out` receives 4/3 of them. Reads
// at most `n` bytes of `in`.
std::size_t base64_encode_wide(const std::uint8_t* in, std::size_t n, char* out);

// Symbols decoded, a multiple of 32: it stops before the first step that
// holds anything but the 64 symbols (padding too). `out` receives 3/4 of
// them. Reads at most `n` symbols.
std::size_t base64_decode_wide(const char* in, std::size_t n, std::uint8_t* out);

}  // namespace kelmo::core::detail
