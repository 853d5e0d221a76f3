/*
 * Encrypts and decrypts byte strings in one self-contained layout, and makes, derives and decodes
 * the 32-byte keys for it. seal puts a fresh random nonce in front of its output and open_sealed
 * reads it from there, so callers supply only the key and the associated data, which must be
 * identical on both sides.
 */
#include "vault/sealed_box.h"

#include <fmt/format.h>

#include "vault/crypto/base64.h"
#include "vault/crypto/hkdf_sha256.h"
#include "vault/crypto/random.h"
#include "vault/crypto/xchacha20poly1305.h"

namespace kelmo::vault {

Bytes seal(const Key32& key, std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> ad) {
    // A 32-byte key seals to 72 bytes: 24 of nonce, 32 of ciphertext and 16 of tag.
    Bytes out(kSealOverhead + plaintext.size());
    std::span<std::uint8_t, 24> nonce(out.data(), 24);
    crypto::fill_random(nonce);
    crypto::xchacha_encrypt(key, nonce, plaintext, ad, std::span(out).subspan(24));
    return out;
}

Result<SecretBytes> open_sealed(const Key32& key, std::span<const std::uint8_t> sealed,
                                std::span<const std::uint8_t> ad) {
    // Has to come first: the unsigned subtraction below would wrap for a shorter input. Exactly 40
    // bytes hold an empty plaintext.
    if (sealed.size() < kSealOverhead) return Error("ciphertext too short");
    SecretBytes plain(sealed.size() - kSealOverhead);
    std::span<const std::uint8_t, 24> nonce(sealed.data(), 24);
    if (!crypto::xchacha_decrypt(key, nonce, sealed.subspan(24), ad, plain.span()))
        return Error("decryption failed (wrong key or tampered data)");
    return plain;
}

Key32 hkdf32(std::span<const std::uint8_t> ikm, std::optional<std::span<const std::uint8_t>> salt,
             std::string_view info) {
    return crypto::hkdf_sha256_32(ikm, salt, as_bytes(info));
}

Key32 random_key32() {
    Key32 k;
    crypto::fill_random(k.span());
    return k;
}

void fill_random(std::span<std::uint8_t> out) { crypto::fill_random(out); }

Result<Key32> key32_from(const SecretBytes& plain) {
    // The fixed-size span below does not check the length itself.
    if (plain.size() != 32) return Error(fmt::format("key must be {} bytes", 32));
    return Key32(std::span<const std::uint8_t, 32>(plain.data(), 32));
}

Result<Key32> decode_key32(std::string_view text) {
    auto raw = crypto::decode_base64_trimmed(text);
    if (!raw) return std::move(raw).error();
    SecretBytes secret(*raw);
    sodium_memzero(raw->data(), raw->size());
    return key32_from(secret);
}

}  // namespace kelmo::vault
