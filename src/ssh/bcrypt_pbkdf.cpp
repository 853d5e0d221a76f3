/*
 * Derives key bytes from a passphrase and salt by hashing both with SHA-512, running a
 * Blowfish-based hash over the digests and spreading the 32-byte results across the key. The
 * cipher's starting tables are not stored as literals: they are computed from pi in fixed-point
 * arithmetic on first use and then kept. Each hash copies those tables into its own cipher state,
 * so the cached tables are the only state shared between calls.
 */
#include "ssh/bcrypt_pbkdf.h"

#include <openssl/sha.h>
#include <sodium.h>

#include <algorithm>
#include <vector>

namespace kelmo::ssh {
namespace {

constexpr size_t kWords = 18 + 1024;

// Fixed-point number: limb 0 is the integer part, limbs 1.. the fraction, base 2^32.
using Fixed = std::vector<uint32_t>;

// Long division from the most significant limb down. The remainder is below d, so each quotient
// fits 32 bits; the last remainder is dropped, which rounds down. {16, 0} / 5 gives {3,
// 858993459}.
void div_small(Fixed& a, uint32_t d) {
    uint64_t rem = 0;
    for (auto& limb : a) {
        uint64_t cur = (rem << 32) | limb;
        limb = static_cast<uint32_t>(cur / d);
        rem = cur % d;
    }
}

// Works from the least significant limb up, so b needs at least as many limbs as a. Computing 0 -
// 1 in a limb stores 4294967295 and passes -1 to the next; a carry out of limb 0 is lost.
void add_to(Fixed& a, const Fixed& b, bool subtract) {
    int64_t carry = 0;
    for (size_t i = a.size(); i-- > 0;) {
        int64_t v = static_cast<int64_t>(a[i]) + (subtract ? -static_cast<int64_t>(b[i]) : b[i]) + carry;
        carry = 0;
        if (v < 0) {
            v += (int64_t{1} << 32);
            carry = -1;
        } else if (v >= (int64_t{1} << 32)) {
            v -= (int64_t{1} << 32);
            carry = 1;
        }
        a[i] = static_cast<uint32_t>(v);
    }
}

bool is_zero(const Fixed& a) {
    return std::all_of(a.begin(), a.end(), [](uint32_t v) { return v == 0; });
}

// factor * arctan(1/x) added to acc.
void add_arctan(Fixed& acc, uint32_t factor, uint32_t x) {
    // term holds factor / x^(2k+1) between passes; part is a copy, so dividing by 2k+1 does not
    // disturb the running power.
    Fixed term(acc.size(), 0);
    term[0] = factor;
    div_small(term, x);
    // Must fit 32 bits, so x stays below 65536; 239 gives 57121.
    const uint32_t x2 = x * x;
    Fixed part(acc.size());
    for (uint32_t k = 0;; ++k) {
        part = term;
        div_small(part, 2 * k + 1);
        // Terms shrink until they truncate to zero at this precision, which ends the loop. This
        // needs x above 1.
        if (is_zero(part)) break;
        add_to(acc, part, k % 2 == 1);
        div_small(term, x2);
    }
}

struct Blowfish {
    uint32_t P[18];
    uint32_t S[4][256];

    Blowfish() {
        const auto& init = blowfish_initial_state();
        std::copy_n(init.begin(), 18, P);
        for (int i = 0; i < 4; ++i) std::copy_n(init.begin() + 18 + 256 * i, 256, S[i]);
    }
    uint32_t F(uint32_t x) const {
        return ((S[0][x >> 24] + S[1][(x >> 16) & 0xff]) ^ S[2][(x >> 8) & 0xff]) + S[3][x & 0xff];
    }
    // Each pass does two rounds with the halves in alternating roles, which avoids a swap per
    // round; the halves are crossed once on output.
    void encipher(uint32_t& xl, uint32_t& xr) const {
        uint32_t l = xl, r = xr;
        l ^= P[0];
        for (int i = 1; i <= 16; i += 2) {
            r ^= F(l) ^ P[i];
            l ^= F(r) ^ P[i + 1];
        }
        xl = r ^ P[17];
        xr = l;
    }
    // Reads four bytes big-endian, wrapping to the start of data. The caller keeps j, so
    // successive calls continue the stream: 18 words from a 64-byte key use 72 bytes, the last 8
    // being its first 8 again. len must not be zero.
    static uint32_t word(const uint8_t* data, size_t len, size_t& j) {
        uint32_t t = 0;
        for (int i = 0; i < 4; ++i) {
            if (j >= len) j = 0;
            t = (t << 8) | data[j++];
        }
        return t;
    }
    // With dlen 0 data is never read and may be null. Each enciphered pair overwrites table
    // entries that the next encipherment uses, so the loops cannot be reordered or run in
    // parallel.
    void expand(const uint8_t* data, size_t dlen, const uint8_t* key, size_t klen) {
        size_t j = 0;
        for (auto& p : P) p ^= word(key, klen, j);
        j = 0;
        uint32_t l = 0, r = 0;
        for (int i = 0; i < 18; i += 2) {
            if (dlen) {
                l ^= word(data, dlen, j);
                r ^= word(data, dlen, j);
            }
            encipher(l, r);
            P[i] = l;
            P[i + 1] = r;
        }
        // l, r and j carry on from the P loop; resetting them here would change every derived key.
        for (auto& box : S) {
            for (int k = 0; k < 256; k += 2) {
                if (dlen) {
                    l ^= word(data, dlen, j);
                    r ^= word(data, dlen, j);
                }
                encipher(l, r);
                box[k] = l;
                box[k + 1] = r;
            }
        }
    }
};

void bcrypt_hash(const uint8_t* sha2pass, const uint8_t* sha2salt, uint8_t* out) {
    Blowfish bf;
    bf.expand(sha2salt, 64, sha2pass, 64);
    for (int i = 0; i < 64; ++i) {
        bf.expand(nullptr, 0, sha2salt, 64);
        bf.expand(nullptr, 0, sha2pass, 64);
    }
    static const char magic[] = "OxychromaticBlowfishSwatDynamite";
    uint32_t cdata[8];
    size_t j = 0;
    for (auto& c : cdata) c = Blowfish::word(reinterpret_cast<const uint8_t*>(magic), 32, j);
    for (int i = 0; i < 64; ++i) {
        for (int b = 0; b < 8; b += 2) bf.encipher(cdata[b], cdata[b + 1]);
    }
    // Words were read big-endian but are written little-endian: 0x01020304 comes out as 04 03 02
    // 01.
    for (int i = 0; i < 8; ++i) {
        out[4 * i + 3] = static_cast<uint8_t>(cdata[i] >> 24);
        out[4 * i + 2] = static_cast<uint8_t>(cdata[i] >> 16);
        out[4 * i + 1] = static_cast<uint8_t>(cdata[i] >> 8);
        out[4 * i + 0] = static_cast<uint8_t>(cdata[i]);
    }
    // A plain memset on locals about to die may be optimised away; sodium_memzero is not.
    sodium_memzero(&bf, sizeof bf);
    sodium_memzero(cdata, sizeof cdata);
}

}  // namespace

const std::array<uint32_t, kWords>& blowfish_initial_state() {
    static const std::array<uint32_t, kWords> state = [] {
        // The guard limbs absorb the truncation errors of the many divisions, keeping them out of
        // the words that are copied.
        Fixed pi(kWords + 1 + 4, 0);  // integer limb, the words, guard limbs
        // Machin's formula: pi = 16 arctan(1/5) - 4 arctan(1/239).
        add_arctan(pi, 16, 5);
        Fixed neg(pi.size(), 0);
        add_arctan(neg, 4, 239);
        add_to(pi, neg, true);
        std::array<uint32_t, kWords> out{};
        std::copy_n(pi.begin() + 1, kWords, out.begin());
        return out;
    }();
    return state;
}

std::string bcrypt_pbkdf(std::string_view pass, std::string_view salt, size_t key_len, unsigned rounds) {
    constexpr size_t kOut = 32;
    std::string key(key_len, '\0');
    if (rounds < 1 || key_len == 0) return key;
    // stride is the number of 32-byte blocks needed and amt the bytes taken from each: 48 bytes
    // give stride 2 and amt 24.
    const size_t stride = (key_len + kOut - 1) / kOut;
    size_t amt = (key_len + stride - 1) / stride;
    uint8_t sha2pass[64], sha2salt[64], out[kOut], tmp[kOut];
    SHA512(reinterpret_cast<const uint8_t*>(pass.data()), pass.size(), sha2pass);
    std::string countsalt(salt);
    countsalt.resize(salt.size() + 4);
    size_t remaining = key_len;
    for (uint32_t count = 1; remaining > 0; ++count) {
        countsalt[salt.size() + 0] = static_cast<char>((count >> 24) & 0xff);
        countsalt[salt.size() + 1] = static_cast<char>((count >> 16) & 0xff);
        countsalt[salt.size() + 2] = static_cast<char>((count >> 8) & 0xff);
        countsalt[salt.size() + 3] = static_cast<char>(count & 0xff);
        SHA512(reinterpret_cast<const uint8_t*>(countsalt.data()), countsalt.size(), sha2salt);
        bcrypt_hash(sha2pass, sha2salt, tmp);
        std::copy_n(tmp, kOut, out);
        // Starts at 1 because the first hash is already in out. Each round salts with the digest
        // of the previous result.
        for (unsigned r = 1; r < rounds; ++r) {
            SHA512(tmp, kOut, sha2salt);
            bcrypt_hash(sha2pass, sha2salt, tmp);
            for (size_t i = 0; i < kOut; ++i) out[i] ^= tmp[i];
        }
        amt = std::min(amt, remaining);
        size_t i = 0;
        for (; i < amt; ++i) {
            // Blocks are interleaved, not concatenated: with stride 2, block 1 fills bytes 0, 2, 4
            // and block 2 fills 1, 3, 5.
            size_t dest = i * stride + (count - 1);
            if (dest >= key_len) break;
            key[dest] = static_cast<char>(out[i]);
        }
        // Subtracts the bytes really written, since the break can come before amt. For key_len 97,
        // amt is 25, but block 2 stops at i = 24, where dest is 97.
        remaining -= i;
    }
    sodium_memzero(sha2pass, sizeof sha2pass);
    sodium_memzero(out, sizeof out);
    sodium_memzero(tmp, sizeof tmp);
    return key;
}

}  // namespace kelmo::ssh
