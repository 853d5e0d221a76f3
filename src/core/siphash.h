#pragma once
// SipHash with a 128-bit key, streaming. SipHasher13 (1 compression and 3
// finalisation rounds) with zero keys is the stable 64-bit hash behind ids;
// its write_* helpers lay values out the way those ids are defined: integers
// as 8 little-endian bytes, texts as their bytes followed by 0xFF.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelmo::core {

template <int CompressionRounds, int FinalRounds>
class SipHasher {
public:
    explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    SipHasher& write(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) push(b);
        return *this;
    }
    SipHasher& write(std::string_view bytes) {
        for (char c : bytes) push(static_cast<std::uint8_t>(c));
        return *this;
    }
    SipHasher& write_u8(std::uint8_t v) {
        push(v);
        return *this;
    }
    SipHasher& write_u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) push(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    SipHasher& write_u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) push(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // A size or index: 8 bytes little-endian.
    SipHasher& write_usize(std::size_t v) { return write_u64(static_cast<std::uint64_t>(v)); }
    // A text: its bytes, then 0xFF.
    SipHasher& write_str(std::string_view text) {
        write(text);
        return write_u8(0xFF);
    }

    // The hash of everything written so far; more may be written afterwards.
    std::uint64_t finish() const {
        std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
        std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xFF) << 56) | tail_;
        v3 ^= b;
        for (int i = 0; i < CompressionRounds; ++i) round(v0, v1, v2, v3);
        v0 ^= b;
        v2 ^= 0xFF;
        for (int i = 0; i < FinalRounds; ++i) round(v0, v1, v2, v3);
        return v0 ^ v1 ^ v2 ^ v3;
    }

private:
    static constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    static void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    void push(std::uint8_t b) {
        tail_ |= static_cast<std::uint64_t>(b) << (8 * (length_ % 8));
        ++length_;
        if (length_ % 8 == 0) {
            v3_ ^= tail_;
            for (int i = 0; i < CompressionRounds; ++i) round(v0_, v1_, v2_, v3_);
            v0_ ^= tail_;
            tail_ = 0;
        }
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    std::uint64_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

inline std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0) {
    return SipHasher13(k0, k1).write(bytes).finish();
}

// A text's 64-bit id: SipHash-1-3, zero keys, over its bytes and 0xFF.
inline std::uint64_t hash64(std::string_view text) { return SipHasher13().write_str(text).finish(); }

}  // namespace kelmo::core
