/*
 * Generates ML-DSA-65 keys, signs and verifies, with the SHAKE sponges supplying the hashes and
 * sampling streams. Arithmetic keeps coefficients in [0, q), and they become small signed numbers
 * only around packing and norm checks. Products are taken in the NTT domain: expand_a samples the
 * matrix directly there, other factors go through ntt, and ntt_inverse brings the sums back.
 * Signing draws a mask, derives a challenge from the high bits of the matrix product, and retries
 * until the response meets the norm and hint limits. Verification rebuilds those high bits from
 * the signature and hints, then compares challenge hashes.
 */
#include "vault/crypto/ml_dsa.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <memory>

#include "vault/crypto/keccak.h"

namespace kelmo::vault::crypto::mldsa65 {
namespace {

constexpr int kN = 256;
constexpr std::int32_t kQ = 8380417;
constexpr int kD = 13;
constexpr int kTau = 49;
constexpr std::size_t kCTildeBytes = 48;
constexpr std::int32_t kGamma1 = 1 << 19;
constexpr std::int32_t kGamma2 = (kQ - 1) / 32;
constexpr int kK = 6;
constexpr int kL = 5;
constexpr std::int32_t kEta = 4;
// Largest size of a coefficient of c * s: 49 terms of at most 4 each give 196. The rejection
// bounds in sign and verify subtract it.
constexpr std::int32_t kBeta = kTau * kEta;
constexpr int kOmega = 55;

constexpr std::size_t kT1Bytes = 320;   // 10 bits per coefficient
constexpr std::size_t kEtaBytes = 128;  // 4 bits
constexpr std::size_t kT0Bytes = 416;   // 13 bits
constexpr std::size_t kZBytes = 640;    // 20 bits
constexpr std::size_t kW1Bytes = 128;   // 4 bits

using Poly = std::array<std::int32_t, kN>;  // coefficients in [0, q) unless noted
using VecL = std::array<Poly, kL>;
using VecK = std::array<Poly, kK>;
using Matrix = std::array<VecL, kK>;

// Holds a zero-initialised value and clears it on every scope exit, early returns included.
// sodium_memzero is used because a plain memset before the end of a lifetime may be optimised
// away.
template <class T>
struct Wiped {
    T v{};
    ~Wiped() { sodium_memzero(&v, sizeof(T)); }
};

// Big working sets live on the heap to keep stack frames small.
template <class T>
struct HeapWiped {
    std::unique_ptr<T> p = std::make_unique<T>();
    ~HeapWiped() { sodium_memzero(p.get(), sizeof(T)); }
    T& operator*() { return *p; }
    T* operator->() { return p.get(); }
};

inline std::int32_t reduce(std::int64_t a) {
    std::int64_t r = a % kQ;
    // The remainder takes the sign of a, so a negative one gets q added through a mask rather than
    // a branch: -1 becomes 8380416.
    return std::int32_t(r + (kQ & -(r < 0)));
}
inline std::int32_t addq(std::int32_t a, std::int32_t b) { return reduce(std::int64_t(a) + b); }
inline std::int32_t subq(std::int32_t a, std::int32_t b) { return reduce(std::int64_t(a) - b); }
inline std::int32_t mulq(std::int32_t a, std::int32_t b) { return reduce(std::int64_t(a) * b); }
// Centred representative in (-(q-1)/2, (q-1)/2].
inline std::int32_t centred(std::int32_t a) { return a - (kQ & -std::int32_t(a > (kQ - 1) / 2)); }

// Powers of 1753, a 512th root of unity mod q, with the exponent being the bit-reversed index:
// entry 1 has rev = 128 and holds 1753^128. The static is built once, on first use, and C++ makes
// that initialisation thread-safe.
const std::array<std::int32_t, kN>& zetas() {
    static const std::array<std::int32_t, kN> z = [] {
        std::array<std::int32_t, kN> t{};
        for (unsigned i = 0; i < kN; ++i) {
            unsigned rev = 0;
            for (int b = 0; b < 8; ++b) rev |= ((i >> b) & 1) << (7 - b);
            std::int32_t r = 1;
            for (unsigned e = 0; e < rev; ++e) r = mulq(r, 1753);
            t[i] = r;
        }
        return t;
    }();
    return z;
}

// Transforms in place over eight layers, using entries 1 to 255 of the table in order. The output
// order is the one pointwise and ntt_inverse expect, so coefficients must not be rearranged in
// between.
void ntt(Poly& w) {
    const auto& z = zetas();
    int m = 0;
    for (int len = 128; len >= 1; len /= 2) {
        for (int start = 0; start < kN; start += 2 * len) {
            std::int32_t zeta = z[++m];
            for (int j = start; j < start + len; ++j) {
                std::int32_t t = mulq(zeta, w[j + len]);
                w[j + len] = subq(w[j], t);
                w[j] = addq(w[j], t);
            }
        }
    }
}

void ntt_inverse(Poly& w) {
    const auto& z = zetas();
    int m = kN;
    for (int len = 1; len < kN; len *= 2) {
        for (int start = 0; start < kN; start += 2 * len) {
            // The inverse walks the table backwards from entry 255 and negates each root, undoing
            // the layers of ntt in reverse.
            std::int32_t zeta = kQ - z[--m];
            for (int j = start; j < start + len; ++j) {
                std::int32_t t = w[j];
                w[j] = addq(t, w[j + len]);
                w[j + len] = mulq(zeta, subq(t, w[j + len]));
            }
        }
    }
    // 8347681 is the inverse of 256 mod q (256 * 8347681 = 255 * q + 1) and removes the factor 2
    // gathered in each of the eight layers.
    for (auto& c : w) c = mulq(c, 8347681);
}

void pointwise(Poly& out, const Poly& a, const Poly& b) {
    for (int i = 0; i < kN; ++i) out[i] = mulq(a[i], b[i]);
}
void pointwise_add(Poly& acc, const Poly& a, const Poly& b) {
    for (int i = 0; i < kN; ++i) acc[i] = addq(acc[i], mulq(a[i], b[i]));
}

// Packs (b - w) in `bits` bits, least significant bit first; b = 0 packs w itself.
void bit_pack(const Poly& w, std::int32_t b, int bits, std::uint8_t* out) {
    std::uint64_t acc = 0;
    int have = 0;
    std::size_t o = 0;
    for (int i = 0; i < kN; ++i) {
        // b - w must lie in [0, 2^bits), or the mask silently drops bits. With b = 4 and 4 bits, 4
        // packs as 0 and -4 as 8. As 256 * bits is a multiple of 8, no bits are left over at the
        // end.
        acc |= std::uint64_t(std::uint32_t(b - w[i]) & ((1u << bits) - 1)) << have;
        have += bits;
        while (have >= 8) {
            out[o++] = std::uint8_t(acc);
            acc >>= 8;
            have -= 8;
        }
    }
}

// Inverse of bit_pack: w = b - value (values are small signed integers, or for b = 0 the raw value).
void bit_unpack(const std::uint8_t* in, std::int32_t b, int bits, Poly& w) {
    std::uint64_t acc = 0;
    int have = 0;
    std::size_t p = 0;
    for (int i = 0; i < kN; ++i) {
        while (have < bits) {
            acc |= std::uint64_t(in[p++]) << have;
            have += 8;
        }
        w[i] = b - std::int32_t(acc & ((1u << bits) - 1));
        acc >>= bits;
        have -= bits;
    }
}

// Raw packing of non-negative values.
void simple_pack(const Poly& w, int bits, std::uint8_t* out) {
    Poly neg;
    // bit_pack stores b - w, so negating first with b = 0 stores w itself. simple_unpack undoes
    // the sign in the same way.
    for (int i = 0; i < kN; ++i) neg[i] = -w[i];
    bit_pack(neg, 0, bits, out);
}
void simple_unpack(const std::uint8_t* in, int bits, Poly& w) {
    bit_unpack(in, 0, bits, w);
    for (auto& c : w) c = -c;
}

void to_mod_q(Poly& w) {
    for (auto& c : w) c = reduce(c);
}

void rej_ntt_poly(const std::uint8_t* rho, std::uint8_t s, std::uint8_t r, Poly& a) {
    Shake128 g;
    g.absorb({rho, 32});
    std::uint8_t idx[2] = {s, r};
    g.absorb(idx);
    int n = 0;
    std::uint8_t c[3 * 56];
    while (n < kN) {
        g.squeeze(c);
        for (std::size_t p = 0; p < sizeof c && n < kN; p += 3) {
            // Three bytes give a 23-bit candidate once the top bit is cleared. Values of q or more
            // are dropped instead of reduced, which keeps the result uniform. The 168-byte buffer
            // is exactly one SHAKE128 block, or 56 candidates.
            std::int32_t z = c[p] | (c[p + 1] << 8) | ((c[p + 2] & 0x7f) << 16);
            if (z < kQ) a[n++] = z;
        }
    }
}

void expand_a(const std::uint8_t* rho, Matrix& a) {
    // The column index is hashed before the row index. Signer and verifier must agree on this
    // order or they work with different matrices.
    for (int r = 0; r < kK; ++r)
        for (int s = 0; s < kL; ++s) rej_ntt_poly(rho, std::uint8_t(s), std::uint8_t(r), a[r][s]);
}

// RejBoundedPoly for eta = 4, result in [0, q).
void rej_bounded_poly(const std::uint8_t* rho, std::uint16_t r, Poly& a) {
    Shake256 h;
    h.absorb({rho, 64});
    std::uint8_t idx[2] = {std::uint8_t(r), std::uint8_t(r >> 8)};
    h.absorb(idx);
    int n = 0;
    Wiped<std::array<std::uint8_t, Shake256::rate>> buf;
    while (n < kN) {
        h.squeeze(buf.v);
        for (std::size_t p = 0; p < buf.v.size() && n < kN; ++p) {
            std::int32_t z0 = buf.v[p] & 0x0f, z1 = buf.v[p] >> 4;
            // Each nibble below 9 maps to 4 - z, so to -4..4, and larger ones are dropped. Byte
            // 0x93 yields 1 from its low nibble 3 and nothing from its high nibble 9. The second
            // test checks n again because the first may have filled the last slot.
            if (z0 < 9) a[n++] = reduce(kEta - z0);
            if (z1 < 9 && n < kN) a[n++] = reduce(kEta - z1);
        }
    }
}

void expand_mask(const std::uint8_t* rho, int kappa, VecL& y) {
    for (int r = 0; r < kL; ++r) {
        // Each polynomial of the mask has its own nonce. sign advances kappa by kL per attempt, so
        // attempts use 0..4, then 5..9, and no stream is used twice within one signature.
        std::uint16_t n = std::uint16_t(kappa + r);
        Shake256 h;
        h.absorb({rho, 64});
        std::uint8_t idx[2] = {std::uint8_t(n), std::uint8_t(n >> 8)};
        h.absorb(idx);
        Wiped<std::array<std::uint8_t, kZBytes>> v;
        h.squeeze(v.v);
        // The 20-bit value v becomes gamma1 - v, which spans -(2^19 - 1) to 2^19.
        bit_unpack(v.v.data(), kGamma1, 20, y[r]);
        to_mod_q(y[r]);
    }
}

// Expands the challenge hash into a polynomial with exactly 49 coefficients of +1 or -1 and the
// rest zero. It is an in-place shuffle over the last 49 positions, with the first 8 squeezed bytes
// supplying the signs.
void sample_in_ball(const std::uint8_t* c_tilde, Poly& c) {
    c.fill(0);
    Shake256 h;
    h.absorb({c_tilde, kCTildeBytes});
    std::uint8_t s[8];
    h.squeeze(s);
    std::uint64_t signs = 0;
    for (int i = 0; i < 8; ++i) signs |= std::uint64_t(s[i]) << (8 * i);
    for (int i = kN - kTau; i < kN; ++i) {
        std::uint8_t j;
        do h.squeeze({&j, 1});
        while (j > i);
        // The old c[j] moves to the still untouched slot i before j takes the new sign, so no
        // earlier entry is lost. This also holds for j == i. Minus one is stored as q - 1.
        c[i] = c[j];
        c[j] = (signs & 1) ? kQ - 1 : 1;
        signs >>= 1;
    }
}

// Power2Round on a coefficient in [0, q): a = a1 * 2^d + a0, a0 in (-2^12, 2^12].
inline void power2round(std::int32_t a, std::int32_t& a1, std::int32_t& a0) {
    // Adding 2^12 - 1 before the shift puts the tie on the low side: 4096 gives a1 = 0, a0 = 4096,
    // while 4097 gives a1 = 1, a0 = -4095.
    a1 = (a + (1 << (kD - 1)) - 1) >> kD;
    a0 = a - (a1 << kD);
}

// Decompose for gamma2 = (q-1)/32 without branches; a in [0, q).
inline void decompose(std::int32_t a, std::int32_t& a1, std::int32_t& a0) {
    a1 = (a + 127) >> 7;
    a1 = (a1 * 1025 + (1 << 21)) >> 22;
    a1 &= 15;
    a0 = a - a1 * 2 * kGamma2;
    a0 -= (((kQ - 1) / 2 - a0) >> 31) & kQ;
}
inline std::int32_t high_bits(std::int32_t a) {
    std::int32_t a1, a0;
    decompose(a, a1, a0);
    return a1;
}

inline std::int32_t use_hint(bool h, std::int32_t a) {
    std::int32_t a1, a0;
    decompose(a, a1, a0);
    if (!h) return a1;
    // A set hint moves a1 one step towards the side a0 lies on, modulo 16, so 15 goes up to 0 and
    // 0 goes down to 15.
    return a0 > 0 ? (a1 + 1) & 15 : (a1 - 1) & 15;
}

// Largest distance from zero in the centred range, so q - 1 counts as 1. Expects coefficients in
// [0, q) and goes through all of them without an early exit.
std::int32_t inf_norm(const Poly& w) {
    std::int32_t m = 0;
    for (auto c : w) {
        std::int32_t x = centred(c);
        x = x < 0 ? -x : x;
        m = m > x ? m : x;
    }
    return m;
}

void w1_encode(const VecK& w1, std::uint8_t* out) {
    for (int i = 0; i < kK; ++i) simple_pack(w1[i], 4, out + kW1Bytes * i);
}

struct Hint {
    std::array<std::array<std::uint8_t, kN>, kK> h{};
};

// Writes the positions of the ones, polynomial after polynomial, then six running totals. Ones at
// 3 and 7 in the first polynomial and 5 in the second give 3, 7, 5, zero fill, and totals 2, 3, 3,
// 3, 3, 3. The caller must make sure there are at most kOmega ones, since more would run into the
// totals.
void hint_pack(const Hint& h, std::uint8_t* y) {
    std::memset(y, 0, kOmega + kK);
    int index = 0;
    for (int i = 0; i < kK; ++i) {
        for (int j = 0; j < kN; ++j)
            if (h.h[i][j]) y[index++] = std::uint8_t(j);
        y[kOmega + i] = std::uint8_t(index);
    }
}

// Accepts one encoding per hint set: totals may not fall or exceed kOmega, positions must rise
// strictly within a polynomial, and unused slots must be zero. Otherwise a signature could be
// altered and still verify. h must arrive zeroed because only ones are written.
bool hint_unpack(const std::uint8_t* y, Hint& h) {
    int index = 0;
    for (int i = 0; i < kK; ++i) {
        int end = y[kOmega + i];
        if (end < index || end > kOmega) return false;
        int first = index;
        while (index < end) {
            if (index > first && y[index - 1] >= y[index]) return false;
            h.h[i][y[index]] = 1;
            ++index;
        }
    }
    for (int i = index; i < kOmega; ++i)
        if (y[i] != 0) return false;
    return true;
}

// Decoded secret key. decode_secret leaves the vectors as plain coefficients mod q, and sign then
// turns them into NTT form in place.
struct SecretKey {
    std::uint8_t rho[32], key[32], tr[64];
    VecL s1;
    VecK s2, t0;
};

void decode_secret(std::span<const std::uint8_t, kSecretKeySize> sk, SecretKey& k) {
    const std::uint8_t* p = sk.data();
    std::memcpy(k.rho, p, 32);
    std::memcpy(k.key, p + 32, 32);
    std::memcpy(k.tr, p + 64, 64);
    p += 128;
    for (auto& s : k.s1) {
        bit_unpack(p, kEta, 4, s);
        to_mod_q(s);
        p += kEtaBytes;
    }
    for (auto& s : k.s2) {
        bit_unpack(p, kEta, 4, s);
        to_mod_q(s);
        p += kEtaBytes;
    }
    for (auto& t : k.t0) {
        bit_unpack(p, 1 << (kD - 1), kD, t);
        to_mod_q(t);
        p += kT0Bytes;
    }
}

void message_representative(const std::uint8_t* tr, std::span<const std::uint8_t> ctx,
                            std::span<const std::uint8_t> msg, std::uint8_t mu[64]) {
    Shake256 h;
    h.absorb({tr, 64});
    // The leading 0 marks a message signed directly rather than pre-hashed. The length must fit
    // one byte, which sign and verify ensure by checking the context size first.
    std::uint8_t prefix[2] = {0, std::uint8_t(ctx.size())};
    h.absorb(prefix);
    h.absorb(ctx);
    h.absorb(msg);
    h.squeeze({mu, 64});
}

}  // namespace

void keygen_internal(std::span<const std::uint8_t, 32> xi, std::span<std::uint8_t, kPublicKeySize> pk,
                     std::span<std::uint8_t, kSecretKeySize> sk) {
    Wiped<std::array<std::uint8_t, 128>> seeds;
    Shake256 h;
    h.absorb(xi);
    // Hashing the dimensions along with the seed makes the same xi give unrelated keys under
    // another parameter set.
    std::uint8_t kl[2] = {kK, kL};
    h.absorb(kl);
    h.squeeze(seeds.v);
    const std::uint8_t* rho = seeds.v.data();
    const std::uint8_t* rho_prime = rho + 32;
    const std::uint8_t* key = rho + 96;

    auto a = std::make_unique<Matrix>();
    expand_a(rho, *a);
    HeapWiped<VecL> s1, s1_hat;
    HeapWiped<VecK> s2, t, t0;
    for (int r = 0; r < kL; ++r) rej_bounded_poly(rho_prime, std::uint16_t(r), (*s1)[r]);
    // Nonces go on from s1 (0..4) to s2 (5..10), so the two vectors come from separate streams.
    for (int r = 0; r < kK; ++r) rej_bounded_poly(rho_prime, std::uint16_t(r + kL), (*s2)[r]);
    *s1_hat = *s1;
    // Only the copy is transformed; s1 itself is packed into the secret key in plain form further
    // down.
    for (auto& p : *s1_hat) ntt(p);

    std::memcpy(pk.data(), rho, 32);
    VecK t1;
    for (int i = 0; i < kK; ++i) {
        Poly& ti = (*t)[i];
        ti.fill(0);
        for (int j = 0; j < kL; ++j) pointwise_add(ti, (*a)[i][j], (*s1_hat)[j]);
        ntt_inverse(ti);
        for (int n = 0; n < kN; ++n) {
            std::int32_t v = addq(ti[n], (*s2)[i][n]);
            // t = A * s1 + s2 is split here: the high part t1 goes into the public key, the low
            // part t0 into the secret key.
            power2round(v, t1[i][n], (*t0)[i][n]);
        }
        simple_pack(t1[i], 10, pk.data() + 32 + kT1Bytes * i);
    }

    std::uint8_t* p = sk.data();
    std::memcpy(p, rho, 32);
    std::memcpy(p + 32, key, 32);
    Shake256 th;
    // Hashes the finished public key, so this has to follow the loop that packs t1. verify
    // recomputes the same 64 bytes from pk.
    th.absorb(pk);
    th.squeeze({p + 64, 64});
    p += 128;
    for (auto& s : *s1) {
        // bit_pack needs the small signed form, so q - 1 has to become -1 again. t0 skips this
        // step because power2round already yields signed values.
        for (auto& c : s) c = centred(c);
        bit_pack(s, kEta, 4, p);
        p += kEtaBytes;
    }
    for (auto& s : *s2) {
        for (auto& c : s) c = centred(c);
        bit_pack(s, kEta, 4, p);
        p += kEtaBytes;
    }
    for (auto& t0i : *t0) {
        bit_pack(t0i, 1 << (kD - 1), kD, p);
        p += kT0Bytes;
    }
}

bool sign(std::span<const std::uint8_t, kSecretKeySize> sk, std::span<const std::uint8_t> msg,
          std::span<const std::uint8_t> ctx, std::span<const std::uint8_t, 32> rnd,
          std::span<std::uint8_t, kSignatureSize> sig) {
    if (ctx.size() > kMaxContextSize) return false;
    HeapWiped<SecretKey> k;
    decode_secret(sk, *k);
    for (auto& p : k->s1) ntt(p);
    for (auto& p : k->s2) ntt(p);
    for (auto& p : k->t0) ntt(p);
    auto a = std::make_unique<Matrix>();
    expand_a(k->rho, *a);

    std::uint8_t mu[64];
    message_representative(k->tr, ctx, msg, mu);
    Wiped<std::array<std::uint8_t, 64>> rho2;
    {
        Shake256 h;
        // The mask seed depends on the key, rnd and the message digest. With a fixed rnd, the same
        // key, context and message give the same signature.
        h.absorb({k->key, 32});
        h.absorb(rnd);
        h.absorb({mu, 64});
        h.squeeze(rho2.v);
    }

    HeapWiped<VecL> y, z;
    HeapWiped<VecK> w, w1, cs2, ct0;
    Wiped<Poly> c;
    auto hint = std::make_unique<Hint>();
    std::uint8_t w1_bytes[kW1Bytes * kK];
    std::uint8_t c_tilde[kCTildeBytes];
    for (int kappa = 0;; kappa += kL) {
        expand_mask(rho2.v.data(), kappa, *y);
        // The transform works on a copy, as the plain y is needed again for z = y + c * s1.
        VecL y_hat = *y;
        for (auto& p : y_hat) ntt(p);
        for (int i = 0; i < kK; ++i) {
            Poly& wi = (*w)[i];
            wi.fill(0);
            for (int j = 0; j < kL; ++j) pointwise_add(wi, (*a)[i][j], y_hat[j]);
            ntt_inverse(wi);
            for (int n = 0; n < kN; ++n) (*w1)[i][n] = high_bits(wi[n]);
        }
        sodium_memzero(&y_hat, sizeof y_hat);
        w1_encode(*w1, w1_bytes);
        Shake256 h;
        h.absorb({mu, 64});
        h.absorb(w1_bytes);
        h.squeeze(c_tilde);
        sample_in_ball(c_tilde, c.v);
        ntt(c.v);

        bool reject = false;
        for (int r = 0; r < kL && !reject; ++r) {
            Poly cs1;
            pointwise(cs1, c.v, k->s1[r]);
            ntt_inverse(cs1);
            for (int n = 0; n < kN; ++n) (*z)[r][n] = addq((*y)[r][n], cs1[n]);
            sodium_memzero(&cs1, sizeof cs1);
            // Limit 2^19 - 196 = 524092. Inside it, the distribution of z does not depend on s1; a
            // larger z could reveal something about the key, so the attempt is thrown away.
            reject = inf_norm((*z)[r]) >= kGamma1 - kBeta;
        }
        for (int i = 0; i < kK && !reject; ++i) {
            Poly& s = (*cs2)[i];
            pointwise(s, c.v, k->s2[i]);
            ntt_inverse(s);
            Poly r0;
            for (int n = 0; n < kN; ++n) {
                std::int32_t a1, a0;
                decompose(subq((*w)[i][n], s[n]), a1, a0);
                r0[n] = reduce(a0);
            }
            // Low parts of w - c * s2 below gamma2 - beta = 261692 guarantee that removing c * s2
            // left the high bits alone, so the verifier arrives at the same w1.
            reject = inf_norm(r0) >= kGamma2 - kBeta;
        }
        // Starts over with the next kappa, and thus a new mask and a new challenge.
        if (reject) continue;

        int ones = 0;
        for (int i = 0; i < kK && !reject; ++i) {
            Poly& t = (*ct0)[i];
            pointwise(t, c.v, k->t0[i]);
            ntt_inverse(t);
            reject = inf_norm(t) >= kGamma2;
            for (int n = 0; n < kN; ++n) {
                std::int32_t r = subq((*w)[i][n], (*cs2)[i][n]);
                // The verifier lacks t0 and can compute only r + c * t0. The hint bit records
                // whether that term changes the high bits, which is what use_hint corrects.
                std::uint8_t bit = high_bits(r) != high_bits(addq(r, t[n]));
                hint->h[i][n] = bit;
                ones += bit;
            }
        }
        // The signature has room for 55 positions, so more ones force another attempt. A passing
        // attempt rewrites every row of the hint, leaving nothing from rejected ones.
        if (reject || ones > kOmega) continue;
        break;
    }

    std::uint8_t* p = sig.data();
    std::memcpy(p, c_tilde, kCTildeBytes);
    p += kCTildeBytes;
    for (auto& zr : *z) {
        for (auto& v : zr) v = centred(v);
        bit_pack(zr, kGamma1, 20, p);
        p += kZBytes;
    }
    hint_pack(*hint, p);
    return true;
}

bool verify(std::span<const std::uint8_t, kPublicKeySize> pk, std::span<const std::uint8_t> msg,
            std::span<const std::uint8_t> ctx, std::span<const std::uint8_t> sig) {
    if (ctx.size() > kMaxContextSize || sig.size() != kSignatureSize) return false;
    auto hint = std::make_unique<Hint>();
    const std::uint8_t* c_tilde = sig.data();
    if (!hint_unpack(sig.data() + kCTildeBytes + kZBytes * kL, *hint)) return false;
    auto z = std::make_unique<VecL>();
    for (int r = 0; r < kL; ++r) {
        bit_unpack(sig.data() + kCTildeBytes + kZBytes * r, kGamma1, 20, (*z)[r]);
        to_mod_q((*z)[r]);
        // Same limit as in sign; without it, oversized responses could satisfy the equation.
        if (inf_norm((*z)[r]) >= kGamma1 - kBeta) return false;
    }

    const std::uint8_t* rho = pk.data();
    auto a = std::make_unique<Matrix>();
    expand_a(rho, *a);
    std::uint8_t tr[64], mu[64];
    Shake256 th;
    th.absorb(pk);
    th.squeeze(tr);
    message_representative(tr, ctx, msg, mu);

    Poly c;
    sample_in_ball(c_tilde, c);
    ntt(c);
    for (auto& p : *z) ntt(p);
    auto w1 = std::make_unique<VecK>();
    for (int i = 0; i < kK; ++i) {
        Poly t1;
        simple_unpack(pk.data() + 32 + kT1Bytes * i, 10, t1);
        for (auto& v : t1) v = v << kD;  // below q: t1 < 2^10
        ntt(t1);
        Poly w;
        w.fill(0);
        for (int j = 0; j < kL; ++j) pointwise_add(w, (*a)[i][j], (*z)[j]);
        // Computes A * z - c * t1 * 2^13, which equals w - c * s2 + c * t0 for an honest
        // signature. That is the value the signer made its hints for.
        for (int n = 0; n < kN; ++n) w[n] = subq(w[n], mulq(c[n], t1[n]));
        ntt_inverse(w);
        for (int n = 0; n < kN; ++n) (*w1)[i][n] = use_hint(hint->h[i][n] != 0, w[n]);
    }
    std::uint8_t w1_bytes[kW1Bytes * kK];
    w1_encode(*w1, w1_bytes);
    std::uint8_t c2[kCTildeBytes];
    Shake256 h;
    h.absorb({mu, 64});
    h.absorb(w1_bytes);
    h.squeeze(c2);
    return std::memcmp(c2, c_tilde, kCTildeBytes) == 0;
}

}  // namespace kelmo::vault::crypto::mldsa65
