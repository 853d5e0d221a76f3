/*
 * Checks the streaming SipHash hasher and the 64-bit FNV-1a function. A one-shot reference is
 * first tied to a published SipHash-2-4 value, then serves as the measure for SipHash-1-3 over
 * many lengths and splits. The last SipHash test fixes how texts and integers are turned into
 * bytes before hashing; changing that layout would change the resulting hashes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/fnv.h"
#include "core/siphash.h"

namespace kelmo::core {
namespace {

// Independent one-shot SipHash-c-d, written straight from the paper's block
// description, to check the streaming hasher against.
template <int C, int D>
std::uint64_t reference_siphash(const std::vector<std::uint8_t>& m, std::uint64_t k0, std::uint64_t k1) {
    // b must stay between 1 and 63, since a shift by 64 bits would be undefined.
    auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    std::uint64_t v[4] = {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                          k1 ^ 0x7465646279746573ULL};
    auto sipround = [&] {
        v[0] += v[1], v[1] = rotl(v[1], 13), v[1] ^= v[0], v[0] = rotl(v[0], 32);
        v[2] += v[3], v[3] = rotl(v[3], 16), v[3] ^= v[2];
        v[0] += v[3], v[3] = rotl(v[3], 21), v[3] ^= v[0];
        v[2] += v[1], v[1] = rotl(v[1], 17), v[1] ^= v[2], v[2] = rotl(v[2], 32);
    };
    std::vector<std::uint8_t> padded = m;
    // There is room for the length byte even when the message fills its blocks: 15 bytes pad to
    // 16, but 16 bytes pad to 24. The last byte holds the length modulo 256.
    padded.resize((m.size() / 8 + 1) * 8, 0);
    padded.back() = static_cast<std::uint8_t>(m.size());
    for (std::size_t i = 0; i < padded.size(); i += 8) {
        std::uint64_t w = 0;
        // Reads from the highest byte down, which gives a little-endian word on a host of either
        // byte order.
        for (int k = 7; k >= 0; --k) w = (w << 8) | padded[i + static_cast<std::size_t>(k)];
        // The word goes into v[3] before the rounds and into v[0] after them; both are part of the
        // algorithm.
        v[3] ^= w;
        for (int r = 0; r < C; ++r) sipround();
        v[0] ^= w;
    }
    v[2] ^= 0xff;
    for (int r = 0; r < D; ++r) sipround();
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> m(n);
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i);
    return m;
}

constexpr std::uint64_t kK0 = 0x0706050403020100ULL;  // key bytes 00..0f
constexpr std::uint64_t kK1 = 0x0f0e0d0c0b0a0908ULL;

TEST(SipHash, PublishedSipHash24Vectors) {
    // From the SipHash paper: key 00..0f, messages of 0 and 15 counting bytes.
    EXPECT_EQ(SipHasher24(kK0, kK1).finish(), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ((SipHasher24(kK0, kK1).write(counting(15)).finish()), 0xa129ca6149be45e5ULL);
    // Holding the reference to the same published value is what lets the next test rely on it for
    // other round counts.
    EXPECT_EQ((reference_siphash<2, 4>(counting(15), kK0, kK1)), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, Sip13MatchesTheReferenceForEveryLengthAndSplit) {
    // Lengths 0 to 40 cover empty input, partial blocks and up to five full ones.
    for (std::size_t n = 0; n <= 40; ++n) {
        auto m = counting(n);
        for (auto [k0, k1] : {std::pair<std::uint64_t, std::uint64_t>{kK0, kK1}, {0, 0}}) {
            std::uint64_t want = reference_siphash<1, 3>(m, k0, k1);
            EXPECT_EQ(SipHasher13(k0, k1).write(m).finish(), want) << n;
            // Streaming in two pieces gives the same hash as one piece.
            std::size_t cut = n / 3;
            // For n = 40 the cut falls at 13, five bytes into the second block, so the hasher must
            // carry a partial block between writes. For n below 3 the first write is empty.
            SipHasher13 h(k0, k1);
            h.write(std::span(m).first(cut));
            h.write(std::span(m).subspan(cut));
            EXPECT_EQ(h.finish(), want) << n;
        }
    }
}

TEST(SipHash, IdLayoutOfTextsAndIntegers) {
    // A text is its bytes then 0xFF; integers are 8 bytes little-endian.
    std::vector<std::uint8_t> text = {'r', 'o', 'w', 0xFF};
    EXPECT_EQ(hash64("row"), (reference_siphash<1, 3>(text, 0, 0)));
    EXPECT_NE(hash64("ab"), hash64("a"));
    // One byte for the 7, eight for 42 (0x2a) with the low byte first, then 'x' and its end mark:
    // eleven bytes in all.
    std::vector<std::uint8_t> tagged = {7, 0x2a, 0, 0, 0, 0, 0, 0, 0, 'x', 0xFF};
    EXPECT_EQ(SipHasher13().write_u8(7).write_usize(42).write_str("x").finish(),
              (reference_siphash<1, 3>(tagged, 0, 0)));
}

TEST(Fnv1a64, KnownVectors) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
    // Also proves that the function can run at compile time.
    static_assert(fnv1a64("a") == 0xaf63dc4c8601ec8cULL);
}

}  // namespace
}  // namespace kelmo::core
