/*
 * Wraps libsodium's X25519 key agreement and Ed25519 signatures in fixed-size types. Ed25519
 * secrets are passed as 32-byte seeds and expanded on each call. Verification and the public key
 * check share one table of small-order points, which they consult before calling the library.
 */
#include "vault/crypto/curve25519.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace kelmo::vault::crypto {
namespace {

// Encodings of the points of order 1, 2, 4 and 8 (and their non-canonical
// twins), compared without the sign bit.
constexpr std::uint8_t kSmallOrder[][32] = {
    {0},
    {1},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
};

// The top bit of the last byte holds the sign, so it is masked: 0xff & 0x7f is 0x7f and matches an
// entry ending in 0x7f. The comparison stops early, so use it on public values only.
bool small_order(std::span<const std::uint8_t, 32> p) {
    return std::any_of(std::begin(kSmallOrder), std::end(kSmallOrder), [&](const std::uint8_t(&s)[32]) {
        return std::memcmp(s, p.data(), 31) == 0 && (p[31] & 0x7f) == s[31];
    });
}

}  // namespace

Bytes32 x25519_public(std::span<const std::uint8_t, 32> secret) {
    Bytes32 pk{};
    crypto_scalarmult_base(pk.data(), secret.data());
    return pk;
}

// An empty result means no shared secret was agreed, so test it before use.
std::optional<Key32> x25519(std::span<const std::uint8_t, 32> secret, std::span<const std::uint8_t, 32> peer) {
    Key32 out;
    // libsodium refuses an all-zero result.
    if (crypto_scalarmult(out.data(), secret.data(), peer.data()) != 0) return std::nullopt;
    return out;
}

Bytes32 ed25519_public(std::span<const std::uint8_t, 32> seed) {
    Bytes32 pk{};
    SecretArray<64> sk;
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    return pk;
}

// Expanding the seed here keeps the public half in step with the secret one. The same seed and
// message give the same signature.
std::array<std::uint8_t, 64> ed25519_sign(std::span<const std::uint8_t, 32> seed, std::span<const std::uint8_t> msg) {
    Bytes32 pk{};
    SecretArray<64> sk;
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    std::array<std::uint8_t, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, msg.data(), msg.size(), sk.data());
    return sig;
}

bool ed25519_verify(std::span<const std::uint8_t, 32> pk, std::span<const std::uint8_t> msg,
                    std::span<const std::uint8_t, 64> sig) {
    // The first 32 bytes of a signature encode a point, so they are checked like the key.
    if (small_order(pk) || small_order(sig.first<32>())) return false;
    return crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), pk.data()) == 0;
}

Ed25519KeyCheck ed25519_check_public(std::span<const std::uint8_t, 32> pk) {
    // This test has to come first: the library's point check also refuses small-order points,
    // which would then be reported as NotAPoint.
    if (small_order(pk)) return Ed25519KeyCheck::SmallOrder;
    if (!crypto_core_ed25519_is_valid_point(pk.data())) return Ed25519KeyCheck::NotAPoint;
    return Ed25519KeyCheck::Ok;
}

}  // namespace kelmo::vault::crypto
