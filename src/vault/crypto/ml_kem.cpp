/*
 * Implements ML-KEM-768: key generation, encapsulation and decapsulation over a small public-key
 * encryption scheme. Polynomials are multiplied in the NTT domain, where the matrix is sampled and
 * the key vectors are stored. Encryption is deterministic in its randomness r, which is itself
 * hashed from the message and the key hash. Decapsulation relies on this: it decrypts, encrypts
 * again and compares, and on a mismatch hands out a key derived from z instead of reporting an
 * error.
 */
#include "vault/crypto/ml_kem.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "vault/crypto/keccak.h"

namespace kelmo::vault::crypto::mlkem768 {
namespace {

constexpr int kN = 256;
constexpr int kK = 3;
constexpr std::uint32_t kQ = 3329;
constexpr int kDu = 10;
constexpr int kDv = 4;
constexpr std::size_t kPolyBytes = 384;
constexpr std::size_t kPkePublic = kPolyBytes * kK;  // t-hat part of ek

using Poly = std::array<std::uint32_t, kN>;  // coefficients in [0, q)
using Vec = std::array<Poly, kK>;

// Zeroes its buffers on scope exit; the polynomials below hold secrets.
template <class T>
struct Wiped {
    T v{};
    ~Wiped() { sodium_memzero(&v, sizeof(T)); }
};

// Powers of 17, a 256th root of unity mod q, indexed by 7-bit reversal. For i = 1, rev is 64, so
// zetas[1] = 17^64 and gammas[1] = 17^129. zetas drives the transforms, gammas the pairwise
// products.
struct Tables {
    std::array<std::uint32_t, 128> zetas{};
    std::array<std::uint32_t, 128> gammas{};
    Tables() {
        auto pow = [](std::uint32_t b, unsigned e) {
            std::uint32_t r = 1;
            while (e--) r = r * b % kQ;
            return r;
        };
        for (unsigned i = 0; i < 128; ++i) {
            unsigned rev = 0;
            for (int b = 0; b < 7; ++b) rev |= ((i >> b) & 1) << (6 - b);
            zetas[i] = pow(17, rev);
            gammas[i] = pow(17, 2 * rev + 1);
        }
    }
};
const Tables& tables() {
    static const Tables t;
    return t;
}

inline std::uint32_t add(std::uint32_t a, std::uint32_t b) { return (a + b) % kQ; }
// Inputs must be below q. Adding q first keeps the unsigned difference from wrapping: 0 - 1 gives
// 3328.
inline std::uint32_t sub(std::uint32_t a, std::uint32_t b) { return (a + kQ - b) % kQ; }
inline std::uint32_t mul(std::uint32_t a, std::uint32_t b) { return a * b % kQ; }

// Stops at blocks of length 2, because q has no 512th root of unity. The result is 128 pairs,
// which have to be multiplied as pairs by multiply_add, not coefficient by coefficient.
void ntt(Poly& f) {
    const auto& z = tables().zetas;
    int i = 1;
    for (int len = 128; len >= 2; len /= 2) {
        for (int start = 0; start < kN; start += 2 * len) {
            std::uint32_t zeta = z[i++];
            for (int j = start; j < start + len; ++j) {
                std::uint32_t t = mul(zeta, f[j + len]);
                f[j + len] = sub(f[j], t);
                f[j] = add(f[j], t);
            }
        }
    }
}

void ntt_inverse(Poly& f) {
    const auto& z = tables().zetas;
    int i = 127;
    for (int len = 2; len <= 128; len *= 2) {
        for (int start = 0; start < kN; start += 2 * len) {
            std::uint32_t zeta = z[i--];
            for (int j = start; j < start + len; ++j) {
                std::uint32_t t = f[j];
                f[j] = add(t, f[j + len]);
                // The operands are the other way round than in a plain inverse butterfly, which
                // supplies the minus sign, so the forward table can be used backwards unchanged.
                f[j + len] = mul(zeta, sub(f[j + len], t));
            }
        }
    }
    // 3303 is the inverse of 128 mod q (128 * 3303 = 127 * 3329 + 1) and cancels the doubling of
    // the seven layers.
    for (auto& c : f) c = mul(c, 3303);
}

// acc += a * b in the NTT domain.
void multiply_add(Poly& acc, const Poly& a, const Poly& b) {
    const auto& g = tables().gammas;
    for (int i = 0; i < 128; ++i) {
        std::uint32_t a0 = a[2 * i], a1 = a[2 * i + 1], b0 = b[2 * i], b1 = b[2 * i + 1];
        // Each pair is a0 + a1 * X, multiplied modulo X^2 - gammas[i], so the X^2 term folds back
        // into c0. Even two unreduced products stay near 2.2e7, well within 32 bits.
        std::uint32_t c0 = (a0 * b0 + mul(mul(a1, b1), g[i])) % kQ;
        std::uint32_t c1 = (a0 * b1 + a1 * b0) % kQ;
        acc[2 * i] = add(acc[2 * i], c0);
        acc[2 * i + 1] = add(acc[2 * i + 1], c1);
    }
}

// Packs `bits`-wide values, least significant bit first.
void byte_encode(const Poly& f, int bits, std::uint8_t* out) {
    std::uint64_t acc = 0;
    int have = 0;
    std::size_t o = 0;
    for (int i = 0; i < kN; ++i) {
        // Values must already be below 2^bits, since there is no mask here and higher bits would
        // spill into the next value.
        acc |= std::uint64_t(f[i]) << have;
        have += bits;
        while (have >= 8) {
            out[o++] = std::uint8_t(acc);
            acc >>= 8;
            have -= 8;
        }
    }
}

void byte_decode(const std::uint8_t* in, int bits, Poly& f) {
    std::uint64_t acc = 0;
    int have = 0;
    std::size_t p = 0;
    const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
    for (int i = 0; i < kN; ++i) {
        while (have < bits) {
            acc |= std::uint64_t(in[p++]) << have;
            have += 8;
        }
        // Gives the raw value: at 12 bits it can be up to 4095, above q. check_encapsulation_key
        // depends on seeing it, while decode12_reduced brings it into range.
        f[i] = std::uint32_t(acc & mask);
        acc >>= bits;
        have -= bits;
    }
}

void decode12_reduced(const std::uint8_t* in, Poly& f) {
    byte_decode(in, 12, f);
    for (auto& c : f) c %= kQ;
}

// Rounds x * 2^d / q to the nearest integer, modulo 2^d. For d = 1, x from 833 to 2496 gives 1 and
// the rest gives 0; 2497 rounds to 2, which the mask wraps to 0.
inline std::uint32_t compress(std::uint32_t x, int d) {
    return std::uint32_t(((std::uint64_t(x) << d) + kQ / 2) / kQ) & ((1u << d) - 1);
}
inline std::uint32_t decompress(std::uint32_t y, int d) {
    return (y * kQ + (1u << (d - 1))) >> d;
}

void sample_ntt(const std::uint8_t* rho, std::uint8_t j, std::uint8_t i, Poly& a) {
    Shake128 xof;
    xof.absorb({rho, 32});
    std::uint8_t idx[2] = {j, i};
    xof.absorb(idx);
    int n = 0;
    std::uint8_t c[3 * 56];
    while (n < kN) {
        xof.squeeze(c);
        for (std::size_t p = 0; p < sizeof c && n < kN; p += 3) {
            // Three bytes hold two 12-bit candidates: 01 23 45 in hex gives 0x301 = 769 and 0x452
            // = 1106. Those of q or more are dropped to keep the result uniform.
            std::uint32_t d1 = c[p] | (std::uint32_t(c[p + 1] & 0x0f) << 8);
            std::uint32_t d2 = (c[p + 1] >> 4) | (std::uint32_t(c[p + 2]) << 4);
            if (d1 < kQ) a[n++] = d1;
            if (d2 < kQ && n < kN) a[n++] = d2;
        }
    }
}

// SamplePolyCBD with eta = 2 over PRF(seed, nonce) = SHAKE256(seed || nonce, 128).
void sample_cbd2(const std::uint8_t* seed, std::uint8_t nonce, Poly& f) {
    Wiped<std::array<std::uint8_t, 128>> buf;
    Shake256 prf;
    prf.absorb({seed, 32});
    prf.absorb({&nonce, 1});
    prf.squeeze(buf.v);
    for (int i = 0; i < kN; ++i) {
        // Each coefficient uses four bits, two counted for and two against, so it lies in -2..2.
        // Bits 0011 give 2, and 0100 gives -1, stored as 3328.
        std::uint32_t bits = buf.v[i / 2] >> (4 * (i % 2));
        std::uint32_t x = (bits & 1) + ((bits >> 1) & 1);
        std::uint32_t y = ((bits >> 2) & 1) + ((bits >> 3) & 1);
        f[i] = (x + kQ - y) % kQ;
    }
}

using Matrix = std::array<Vec, kK>;

// A-hat[i][j] = SampleNTT(rho || j || i).
void expand_matrix(const std::uint8_t* rho, Matrix& a) {
    for (int i = 0; i < kK; ++i)
        for (int j = 0; j < kK; ++j) sample_ntt(rho, std::uint8_t(j), std::uint8_t(i), a[i][j]);
}

// K-PKE.Encrypt(ek, m, r).
void pke_encrypt(const std::uint8_t* ek, const std::uint8_t* m, const std::uint8_t* r, std::uint8_t* ct) {
    Vec t_hat;
    for (int i = 0; i < kK; ++i) decode12_reduced(ek + kPolyBytes * i, t_hat[i]);
    const std::uint8_t* rho = ek + kPkePublic;
    Matrix a;
    expand_matrix(rho, a);

    Wiped<Vec> y, e1, u;
    Wiped<Poly> e2, v, mu;
    std::uint8_t nonce = 0;
    // The nonce runs on through y (0..2), e1 (3..5) and e2 (6), giving each polynomial its own
    // stream from r.
    for (int i = 0; i < kK; ++i) sample_cbd2(r, nonce++, y.v[i]);
    for (int i = 0; i < kK; ++i) sample_cbd2(r, nonce++, e1.v[i]);
    sample_cbd2(r, nonce, e2.v);
    for (auto& p : y.v) ntt(p);

    for (int i = 0; i < kK; ++i) {
        // The indices are swapped compared with keygen_internal, because encryption uses the
        // transposed matrix. u starts at zero through Wiped, as multiply_add only accumulates.
        for (int j = 0; j < kK; ++j) multiply_add(u.v[i], a[j][i], y.v[j]);
        ntt_inverse(u.v[i]);
        for (int n = 0; n < kN; ++n) u.v[i][n] = add(u.v[i][n], e1.v[i][n]);
    }
    for (int j = 0; j < kK; ++j) multiply_add(v.v, t_hat[j], y.v[j]);
    ntt_inverse(v.v);
    for (int n = 0; n < kN; ++n) {
        std::uint32_t bit = (m[n / 8] >> (n % 8)) & 1;
        // A message bit becomes 0 or 1665, about half of q, so small noise can be rounded away on
        // decryption.
        mu.v[n] = bit * ((kQ + 1) / 2);
        v.v[n] = add(add(v.v[n], e2.v[n]), mu.v[n]);
    }

    constexpr std::size_t u_bytes = 32 * kDu;
    for (int i = 0; i < kK; ++i) {
        for (auto& c : u.v[i]) c = compress(c, kDu);
        byte_encode(u.v[i], kDu, ct + u_bytes * i);
    }
    for (auto& c : v.v) c = compress(c, kDv);
    byte_encode(v.v, kDv, ct + u_bytes * kK);
}

// K-PKE.Decrypt(dk_pke, c).
void pke_decrypt(const std::uint8_t* dk_pke, const std::uint8_t* ct, std::uint8_t* m) {
    constexpr std::size_t u_bytes = 32 * kDu;
    Wiped<Vec> s_hat;
    Wiped<Poly> w, v;
    Vec u;
    for (int i = 0; i < kK; ++i) {
        byte_decode(ct + u_bytes * i, kDu, u[i]);
        for (auto& c : u[i]) c = decompress(c, kDu);
        ntt(u[i]);
        decode12_reduced(dk_pke + kPolyBytes * i, s_hat.v[i]);
        multiply_add(w.v, s_hat.v[i], u[i]);
    }
    ntt_inverse(w.v);
    byte_decode(ct + u_bytes * kK, kDv, v.v);
    // Must be cleared first, since the loop below only ORs bits in.
    std::memset(m, 0, 32);
    for (int n = 0; n < kN; ++n) {
        // v minus s * u leaves the encoded bit plus small noise. Compressing to one bit picks the
        // nearer of 0 and q / 2: 1700 gives 1, 3300 gives 0.
        std::uint32_t x = sub(decompress(v.v[n], kDv), w.v[n]);
        m[n / 8] |= std::uint8_t(compress(x, 1) << (n % 8));
    }
}

void hash_g(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint8_t out[64]) {
    Sha3_512 g;
    g.absorb(a);
    g.absorb(b);
    g.squeeze({out, 64});
}

}  // namespace

void keygen_internal(std::span<const std::uint8_t, 32> d, std::span<const std::uint8_t, 32> z,
                     std::span<std::uint8_t, kEncapsulationKeySize> ek,
                     std::span<std::uint8_t, kDecapsulationKeySize> dk) {
    Wiped<std::array<std::uint8_t, 64>> rho_sigma;
    const std::uint8_t k = kK;
    hash_g(d, {&k, 1}, rho_sigma.v.data());
    const std::uint8_t* rho = rho_sigma.v.data();
    const std::uint8_t* sigma = rho_sigma.v.data() + 32;

    Matrix a;
    expand_matrix(rho, a);
    Wiped<Vec> s, e;
    Vec t;
    std::uint8_t nonce = 0;
    for (int i = 0; i < kK; ++i) sample_cbd2(sigma, nonce++, s.v[i]);
    for (int i = 0; i < kK; ++i) sample_cbd2(sigma, nonce++, e.v[i]);
    for (auto& p : s.v) ntt(p);
    // The error is transformed too, because t is summed and stored in the NTT domain.
    for (auto& p : e.v) ntt(p);
    for (int i = 0; i < kK; ++i) {
        t[i] = e.v[i];
        for (int j = 0; j < kK; ++j) multiply_add(t[i], a[i][j], s.v[j]);
        byte_encode(t[i], 12, ek.data() + kPolyBytes * i);
        byte_encode(s.v[i], 12, dk.data() + kPolyBytes * i);
    }
    std::memcpy(ek.data() + kPkePublic, rho, 32);

    std::uint8_t* p = dk.data() + kPkePublic;
    // Needs the complete ek, rho included. The secret key is laid out as the packed s, ek, the
    // hash of ek, then z, and decaps walks it in that order.
    std::memcpy(p, ek.data(), kEncapsulationKeySize);
    p += kEncapsulationKeySize;
    auto h = hash_encapsulation_key(ek);
    std::memcpy(p, h.data(), 32);
    std::memcpy(p + 32, z.data(), 32);
}

bool check_encapsulation_key(EncapsulationKey ek) {
    for (int i = 0; i < kK; ++i) {
        Poly f;
        byte_decode(ek.data() + kPolyBytes * i, 12, f);
        // Rejects coefficients of q or more, so 3328 passes and 3329 fails. pke_encrypt would
        // reduce such values silently.
        if (std::any_of(f.begin(), f.end(), [](std::uint32_t c) { return c >= kQ; })) return false;
    }
    return true;
}

std::array<std::uint8_t, 32> hash_encapsulation_key(EncapsulationKey ek) { return sha3_256(ek); }

// ek_hash has to be hash_encapsulation_key(ek): decaps uses the hash stored in dk, and any other
// value makes the two sides derive different secrets. m must be fresh and secret, as the shared
// secret follows from it and public data.
void encaps_internal(EncapsulationKey ek, std::span<const std::uint8_t, 32> ek_hash,
                     std::span<const std::uint8_t, 32> m, std::span<std::uint8_t, kCiphertextSize> ct,
                     std::span<std::uint8_t, kSharedSecretSize> shared_secret) {
    Wiped<std::array<std::uint8_t, 64>> kr;
    hash_g(m, ek_hash, kr.v.data());
    pke_encrypt(ek.data(), m.data(), kr.v.data() + 32, ct.data());
    std::memcpy(shared_secret.data(), kr.v.data(), 32);
}

void decaps(std::span<const std::uint8_t, kDecapsulationKeySize> dk,
            std::span<const std::uint8_t, kCiphertextSize> ct,
            std::span<std::uint8_t, kSharedSecretSize> shared_secret) {
    const std::uint8_t* dk_pke = dk.data();
    const std::uint8_t* ek = dk.data() + kPkePublic;
    const std::uint8_t* h = ek + kEncapsulationKeySize;
    const std::uint8_t* z = h + 32;

    Wiped<std::array<std::uint8_t, 32>> m;
    Wiped<std::array<std::uint8_t, 64>> kr;
    Wiped<std::array<std::uint8_t, 32>> k_bar;
    std::array<std::uint8_t, kCiphertextSize> ct2;
    pke_decrypt(dk_pke, ct.data(), m.v.data());
    hash_g(m.v, {h, 32}, kr.v.data());
    Shake256 j;
    j.absorb({z, 32});
    j.absorb(ct);
    // The fallback key is computed for every ciphertext, before the comparison, so both outcomes
    // do the same work. It depends on the secret z, so the sender cannot predict it.
    j.squeeze(k_bar.v);
    pke_encrypt(ek, m.v.data(), kr.v.data() + 32, ct2.data());

    // Select without branching: mask is 0xff when the re-encryption differs.
    std::uint8_t diff = 0;
    // Goes over the whole ciphertext instead of stopping at the first difference, so timing does
    // not show where one occurs.
    for (std::size_t i = 0; i < kCiphertextSize; ++i) diff |= ct[i] ^ ct2[i];
    // Turns any nonzero diff into 0xff: 0 gives 255 >> 8 = 0, while 1 gives 256 >> 8 = 1, negated
    // to all ones. Even diff = 255 gives 510 >> 8 = 1.
    std::uint8_t mask = std::uint8_t(-std::int32_t((std::uint32_t(diff) + 0xff) >> 8));
    for (int i = 0; i < 32; ++i)
        shared_secret[i] = std::uint8_t((kr.v[i] & ~mask) | (k_bar.v[i] & mask));
}

}  // namespace kelmo::vault::crypto::mlkem768
