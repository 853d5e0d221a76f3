/*
 * Seals and opens byte buffers with libsodium's XChaCha20-Poly1305, checking the output size
 * before libsodium writes to it. A wrong size or a failure aborts the process on encryption, while
 * decryption returns false.
 */
#include "vault/crypto/xchacha20poly1305.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

namespace kelmo::vault::crypto {

// A nonce must never be used twice under one key.
void xchacha_encrypt(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 24> nonce,
                     std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> ad,
                     std::span<std::uint8_t> out) {
    unsigned long long n = 0;
    if (out.size() != plaintext.size() + kPoly1305TagSize ||
        crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &n, plaintext.data(), plaintext.size(), ad.data(),
                                                   ad.size(), nullptr, nonce.data(), key.data()) != 0) {
        std::fputs("XChaCha20-Poly1305 encryption cannot fail for in-memory buffers\n", stderr);
        std::abort();
    }
}

bool xchacha_decrypt(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 24> nonce,
                     std::span<const std::uint8_t> ct, std::span<const std::uint8_t> ad,
                     std::span<std::uint8_t> out) {
    // The length test comes first because the subtraction would wrap for fewer than 16 bytes; 40
    // bytes of input need exactly 24 of output.
    if (ct.size() < kPoly1305TagSize || out.size() != ct.size() - kPoly1305TagSize) return false;
    unsigned long long n = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &n, nullptr, ct.data(), ct.size(), ad.data(),
                                                   ad.size(), nonce.data(), key.data()) != 0) {
        sodium_memzero(out.data(), out.size());
        return false;
    }
    return true;
}

}  // namespace kelmo::vault::crypto
