/*
 * Implements the Keccak permutation and the sponge built on it, plus one-shot SHA3 hashes.
 * Absorbing XORs input into the first rate_ bytes of the state and permutes whenever they fill.
 * The first squeeze pads the input and switches direction, after which output is read from the
 * same bytes. pos_ is the byte offset in the current block for both directions, so reset() is
 * needed before a sponge can take a new message.
 */
#include "vault/crypto/keccak.h"

#include <sodium.h>

namespace kelmo::vault::crypto {
namespace {

constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// Rotation offsets and lane order of the combined rho and pi steps.
constexpr unsigned kRho[24] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 2, 14,
                               27, 41, 56, 8, 25, 43, 62, 18, 39, 61, 20, 44};
constexpr unsigned kPi[24] = {10, 7, 11, 17, 18, 3, 5, 16, 8, 21, 24, 4,
                              15, 23, 19, 13, 12, 2, 20, 14, 22, 9, 6, 1};

// n must be 1 to 63, since a shift by 64 is undefined; the offsets in kRho and the literal 1 below
// keep to that.
inline std::uint64_t rotl(std::uint64_t x, unsigned n) { return (x << n) | (x >> (64 - n)); }

}  // namespace

void keccak_f1600(std::array<std::uint64_t, 25>& a) {
    for (int round = 0; round < 24; ++round) {
        std::uint64_t c[5];
        // Column parities are all taken before any lane changes, because each column is mixed with
        // the parities of two neighbours.
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; ++x) {
            std::uint64_t d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
        }
        std::uint64_t t = a[1];
        // Walks one cycle through the 24 lanes other than a[0], carrying the displaced lane in t,
        // so no second state is needed.
        for (int i = 0; i < 24; ++i) {
            std::uint64_t next = a[kPi[i]];
            a[kPi[i]] = rotl(t, kRho[i]);
            t = next;
        }
        for (int y = 0; y < 25; y += 5) {
            std::uint64_t row[5];
            // The row is copied first because each new lane depends on the old values of the next
            // two.
            for (int x = 0; x < 5; ++x) row[x] = a[y + x];
            for (int x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
        }
        a[0] ^= kRoundConstants[round];
    }
}

KeccakSponge::~KeccakSponge() { sodium_memzero(state_.data(), sizeof(state_)); }

void KeccakSponge::reset() {
    sodium_memzero(state_.data(), sizeof(state_));
    pos_ = 0;
    squeezing_ = false;
}

// Byte i sits in lane i / 8, lowest byte first whatever the host byte order: byte 9 goes to bits 8
// to 15 of lane 1.
static inline void xor_byte(std::array<std::uint64_t, 25>& s, std::size_t i, std::uint8_t b) {
    s[i / 8] ^= std::uint64_t(b) << (8 * (i % 8));
}

void KeccakSponge::absorb(std::span<const std::uint8_t> data) {
    for (std::uint8_t b : data) {
        xor_byte(state_, pos_++, b);
        // A full block is permuted at once, so pos_ stays below rate_ and padding has room for at
        // least one byte.
        if (pos_ == rate_) {
            keccak_f1600(state_);
            pos_ = 0;
        }
    }
}

void KeccakSponge::pad_and_switch() {
    xor_byte(state_, pos_, domain_);
    // With one free byte left, both padding values land on it; for SHA3 that gives 0x06 ^ 0x80 =
    // 0x86.
    xor_byte(state_, rate_ - 1, 0x80);
    keccak_f1600(state_);
    pos_ = 0;
    squeezing_ = true;
}

void KeccakSponge::squeeze(std::span<std::uint8_t> out) {
    if (!squeezing_) pad_and_switch();
    for (auto& b : out) {
        // The next permutation waits until another byte is wanted, so split squeezes give the same
        // stream as one large one.
        if (pos_ == rate_) {
            keccak_f1600(state_);
            pos_ = 0;
        }
        b = std::uint8_t(state_[pos_ / 8] >> (8 * (pos_ % 8)));
        ++pos_;
    }
}

std::array<std::uint8_t, 32> sha3_256(std::span<const std::uint8_t> data) {
    Sha3_256 h;
    h.absorb(data);
    return h.finish();
}

std::array<std::uint8_t, 64> sha3_512(std::span<const std::uint8_t> data) {
    Sha3_512 h;
    h.absorb(data);
    return h.finish();
}

}  // namespace kelmo::vault::crypto
