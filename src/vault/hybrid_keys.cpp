/*
 * Pairs a classical with a post-quantum algorithm, so that breaking one of the two is not enough.
 * Encapsulation and decapsulation each obtain an X25519 and an ML-KEM secret and hash them into
 * one key; signing makes an Ed25519 and an ML-DSA signature, and verification demands both.
 * Encapsulation and verification take key material that decode_public_keys has checked. The
 * private side starts from seeds and expands the post-quantum keys anew for each call, in objects
 * whose secret part is wiped on leaving scope.
 */
#include "vault/hybrid_keys.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/base64.h"
#include "vault/crypto/base64.h"
#include "vault/crypto/curve25519.h"
#include "vault/crypto/hkdf_sha256.h"
#include "vault/crypto/keccak.h"
#include "vault/labels.h"

namespace kelmo::vault {
namespace {

namespace kem = crypto::mlkem768;
namespace dsa = crypto::mldsa65;

using crypto::base64_encode;

// The ML-KEM seed holds d first and z last; swapping them would produce a different key pair.
std::span<const std::uint8_t, 32> d_of(const PrivateKeys& k) { return k.mlkem_seed.span().first<32>(); }
std::span<const std::uint8_t, 32> z_of(const PrivateKeys& k) { return k.mlkem_seed.span().last<32>(); }

// The expanded ML-KEM decapsulation key, wiped after use.
struct DecapsulationKey {
    crypto::SecretArray<kem::kDecapsulationKeySize> dk;
    std::array<std::uint8_t, kem::kEncapsulationKeySize> ek{};
    explicit DecapsulationKey(const PrivateKeys& k) { kem::keygen_internal(d_of(k), z_of(k), ek, dk.span()); }
};

struct SigningKey {
    crypto::SecretArray<dsa::kSecretKeySize> sk;
    std::array<std::uint8_t, dsa::kPublicKeySize> pk{};
    explicit SigningKey(const PrivateKeys& k) { dsa::keygen_internal(k.mldsa_seed, pk, sk.span()); }
};

// Both sides must absorb the same values in the same order to reach the same key. The four inputs
// after the prefix are 32 bytes each, so they need no length fields.
Key32 combine_kem_secrets(const Key32& mlkem, const Key32& x25519, std::span<const std::uint8_t, 32> x25519_ct,
                          std::span<const std::uint8_t, 32> recipient_x25519) {
    crypto::Sha3_256 h;
    h.absorb(as_bytes(labels::kHybridKemPrefix));
    h.absorb(mlkem);
    h.absorb(x25519);
    h.absorb(x25519_ct);
    h.absorb(recipient_x25519);
    auto digest = h.finish();
    Key32 out(digest);
    // The digest is a plain array holding the secret, so it does not clear itself as Key32 does.
    sodium_memzero(digest.data(), digest.size());
    return out;
}

// Writes the context length in one byte, then context and message. Context "ab" with message "c"
// gives 02 61 62 63, while "a" with "bc" gives 01 61 62 63, so the two stay distinct. Callers must
// keep the context within 255 bytes, or the length byte would wrap.
std::vector<std::uint8_t> ed25519_context_message(std::string_view context, std::span<const std::uint8_t> message) {
    std::vector<std::uint8_t> m(1 + context.size() + message.size());
    m[0] = std::uint8_t(context.size());
    std::memcpy(m.data() + 1, context.data(), context.size());
    if (!message.empty()) std::memcpy(m.data() + 1 + context.size(), message.data(), message.size());
    return m;
}


}  // namespace

PublicKeys derive_public_keys(const PrivateKeys& keys) {
    DecapsulationKey kem_key(keys);
    SigningKey sig_key(keys);
    return PublicKeys{
        base64_encode(crypto::x25519_public(keys.x25519_secret)),
        base64_encode(kem_key.ek),
        base64_encode(crypto::ed25519_public(keys.ed25519_seed)),
        base64_encode(sig_key.pk),
    };
}

Result<PublicKeyMaterial> decode_public_keys(const PublicKeys& keys) {
    // Decoded exactly as they travel: no white space around them.
    KELMO_TRY(x, core::base64_decode(keys.kem_x25519));
    KELMO_TRY(k, core::base64_decode(keys.kem_mlkem768));
    KELMO_TRY(e, core::base64_decode(keys.sig_ed25519));
    KELMO_TRY(d, core::base64_decode(keys.sig_mldsa65));
    PublicKeyMaterial m;
    // Each length is checked before its copy, since the target arrays have a fixed size and
    // std::copy checks nothing.
    if (x.size() != 32) return Error("bad X25519 key");
    std::copy(x.begin(), x.end(), m.x25519.begin());
    if (k.size() != kem::kEncapsulationKeySize) return Error("bad ML-KEM-768 key length");
    std::copy(k.begin(), k.end(), m.mlkem768.begin());
    // Twelve bits can hold values up to 4095, but q is 3329, so a key of the right length can
    // still be invalid.
    if (!kem::check_encapsulation_key(m.mlkem768)) return Error("invalid ML-KEM-768 key");
    m.mlkem768_hash = kem::hash_encapsulation_key(m.mlkem768);
    if (e.size() != 32) return Error("bad Ed25519 key");
    std::copy(e.begin(), e.end(), m.ed25519.begin());
    // A small-order key could let one signature fit many messages, so it is refused along with
    // encodings that are no curve point.
    switch (crypto::ed25519_check_public(m.ed25519)) {
        case crypto::Ed25519KeyCheck::NotAPoint: return Error("invalid Ed25519 key");
        case crypto::Ed25519KeyCheck::SmallOrder: return Error("weak Ed25519 key");
        case crypto::Ed25519KeyCheck::Ok: break;
    }
    if (d.size() != dsa::kPublicKeySize) return Error("bad ML-DSA-65 key length");
    std::copy(d.begin(), d.end(), m.mldsa65.begin());
    return m;
}

Result<std::string> key_fingerprint(const PublicKeys& keys) {
    KELMO_TRY(m, decode_public_keys(keys));
    std::vector<std::uint8_t> input(labels::kFingerprintPrefix.begin(), labels::kFingerprintPrefix.end());
    // The big-endian length before each key marks where it ends: 1184 bytes is written as 00 00 04
    // A0. Changing this layout would change existing fingerprints.
    auto add = [&](std::span<const std::uint8_t> raw) {
        std::uint32_t n = std::uint32_t(raw.size());
        const std::uint8_t be[4] = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
        input.insert(input.end(), be, be + 4);
        input.insert(input.end(), raw.begin(), raw.end());
    };
    add(m.x25519);
    add(m.mlkem768);
    add(m.ed25519);
    add(m.mldsa65);
    auto digest = crypto::sha256(input);
    std::string hexed;
    // Ten digest bytes give 20 hex digits, cut below into five groups of four.
    for (int i = 0; i < 10; ++i) hexed += fmt::format("{:02X}", digest[i]);
    std::string out = "ZRN";
    for (int g = 0; g < 5; ++g) out += "-" + hexed.substr(4 * g, 4);
    return out;
}

Result<HybridEncapsulation> hybrid_encapsulate(const PublicKeyMaterial& recipient) {
    Key32 ephemeral = random_key32();
    HybridEncapsulation out;
    out.x25519_ct = crypto::x25519_public(ephemeral);
    auto x_secret = crypto::x25519(ephemeral, recipient.x25519);
    // Decoding checked only the length of the X25519 key, so a point that yields no usable secret
    // is caught here.
    if (!x_secret) return Error("X25519 shared secret is not contributory");
    Key32 m = random_key32();
    Key32 kem_secret;
    out.mlkem768_ct.resize(kem::kCiphertextSize);
    kem::encaps_internal(recipient.mlkem768, recipient.mlkem768_hash, m,
                         std::span<std::uint8_t, kem::kCiphertextSize>(out.mlkem768_ct.data(), kem::kCiphertextSize),
                         kem_secret.span());
    out.secret = combine_kem_secrets(kem_secret, *x_secret, out.x25519_ct, recipient.x25519);
    return out;
}

// ML-KEM reports no error for a damaged ciphertext of the right length: the result is then a
// different key. Success therefore does not prove that the sender's key was recovered.
Result<Key32> hybrid_decapsulate(const PrivateKeys& keys, std::span<const std::uint8_t, 32> x25519_ct,
                                 std::span<const std::uint8_t> mlkem768_ct) {
    // The sender hashed the recipient's public key, so the same value is derived here from the
    // private one.
    auto own_public = crypto::x25519_public(keys.x25519_secret);
    auto x_secret = crypto::x25519(keys.x25519_secret, x25519_ct);
    if (!x_secret) return Error("X25519 shared secret is not contributory");
    if (mlkem768_ct.size() != kem::kCiphertextSize) return Error("bad ML-KEM-768 ciphertext length");
    DecapsulationKey kem_key(keys);
    Key32 kem_secret;
    kem::decaps(kem_key.dk, std::span<const std::uint8_t, kem::kCiphertextSize>(mlkem768_ct.data(), kem::kCiphertextSize),
                kem_secret.span());
    return combine_kem_secrets(kem_secret, *x_secret, x25519_ct, own_public);
}

Result<HybridSignature> hybrid_sign(const PrivateKeys& keys, std::string_view context,
                                    std::span<const std::uint8_t> message) {
    if (context.size() > dsa::kMaxContextSize) return Error("signature context too long");
    auto ed = crypto::ed25519_sign(keys.ed25519_seed, ed25519_context_message(context, message));
    SigningKey sig_key(keys);
    // Fresh randomness goes into the ML-DSA half, so signing one message twice gives different
    // signatures.
    Key32 rnd = random_key32();
    std::vector<std::uint8_t> sig(dsa::kSignatureSize);
    dsa::sign(sig_key.sk, message, as_bytes(context), rnd,
              std::span<std::uint8_t, dsa::kSignatureSize>(sig.data(), sig.size()));
    return HybridSignature{base64_encode(ed), base64_encode(sig)};
}

Status hybrid_verify(const PublicKeyMaterial& signer, std::string_view context, std::span<const std::uint8_t> message,
                     const HybridSignature& signature) {
    KELMO_TRY(ed, core::base64_decode(signature.ed25519));
    if (ed.size() != 64) return Error("malformed Ed25519 signature");
    // The size test must stay left of the &&, so that an overlong context is never encoded.
    bool ed_ok = context.size() <= 255 &&
                 crypto::ed25519_verify(signer.ed25519, ed25519_context_message(context, message),
                                        std::span<const std::uint8_t, 64>(ed.data(), 64));
    KELMO_TRY(ml, core::base64_decode(signature.mldsa65));
    // Runs even when Ed25519 has failed, so the error can report both results.
    bool ml_ok = dsa::verify(signer.mldsa65, message, as_bytes(context), ml);
    if (ed_ok && ml_ok) return {};
    return Error(fmt::format("invalid signature (ed25519 ok: {}, ml-dsa-65 ok: {})", ed_ok, ml_ok));
}

}  // namespace kelmo::vault
