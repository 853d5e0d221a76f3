/*
 * Derives one 32-byte key with OpenSSL's HKDF-SHA-256 and hashes whole buffers with libsodium's
 * SHA-256. A failed derivation ends the process, so callers get either a complete key or no return
 * at all.
 */
#include "vault/crypto/hkdf_sha256.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstdio>
#include <cstdlib>

namespace kelmo::vault::crypto {

Key32 hkdf_sha256_32(std::span<const std::uint8_t> ikm, std::optional<std::span<const std::uint8_t>> salt,
                     std::span<const std::uint8_t> info) {
    // An empty salt and no salt both mean a key of zeros for HMAC.
    static const std::uint8_t zeros[32] = {};
    std::span<const std::uint8_t> s = (salt && !salt->empty()) ? *salt : std::span<const std::uint8_t>(zeros);
    static const std::uint8_t empty = 0;
    Key32 okm;
    std::size_t len = okm.size();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    // OpenSSL reports errors here as zero or negative values, hence the > 0 tests. The chain stops
    // at the first failure, and lengths are passed as int, so inputs must fit one.
    bool ok = ctx && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) > 0 &&
              EVP_PKEY_CTX_set1_hkdf_salt(ctx, s.data(), int(s.size())) > 0 &&
              EVP_PKEY_CTX_set1_hkdf_key(ctx, ikm.empty() ? &empty : ikm.data(), int(ikm.size())) > 0 &&
              (info.empty() || EVP_PKEY_CTX_add1_hkdf_info(ctx, info.data(), int(info.size())) > 0) &&
              EVP_PKEY_derive(ctx, okm.data(), &len) > 0 && len == okm.size();
    // Freeing accepts null, so this also covers a failed context creation.
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        std::fputs("HKDF-SHA-256 failed\n", stderr);
        std::abort();
    }
    return okm;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 32> out{};
    crypto_hash_sha256(out.data(), data.data(), data.size());
    return out;
}

}  // namespace kelmo::vault::crypto
