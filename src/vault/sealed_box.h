#pragma once
// The one symmetric format of the vault: nonce(24) || ciphertext || tag(16),
// XChaCha20-Poly1305 with associated data, plus HKDF and key helpers.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "vault/crypto/secret.h"

namespace kelmo::vault {

using crypto::Key32;
using crypto::SecretBytes;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kSealOverhead = 40;

Bytes seal(const Key32& key, std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> ad);
// Errors: "ciphertext too short", "decryption failed (wrong key or tampered data)".
Result<SecretBytes> open_sealed(const Key32& key, std::span<const std::uint8_t> sealed,
                                std::span<const std::uint8_t> ad);

Key32 hkdf32(std::span<const std::uint8_t> ikm, std::optional<std::span<const std::uint8_t>> salt,
             std::string_view info);

Key32 random_key32();
void fill_random(std::span<std::uint8_t> out);

// Trimmed standard base64 of exactly 32 bytes.
Result<Key32> decode_key32(std::string_view text);
// A decrypted plaintext that must be a 32-byte key.
Result<Key32> key32_from(const SecretBytes& plain);

// Associated data: a label followed directly by binary fields.
class AssociatedData {
public:
    explicit AssociatedData(std::string_view label) { append(label.data(), label.size()); }
    AssociatedData& bytes(std::span<const std::uint8_t> v) {
        append(v.data(), v.size());
        return *this;
    }
    AssociatedData& text(std::string_view v) {
        append(v.data(), v.size());
        return *this;
    }
    AssociatedData& u32(std::uint32_t v) {
        const std::uint8_t be[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
        append(be, 4);
        return *this;
    }
    operator std::span<const std::uint8_t>() const { return b_; }
    const Bytes& data() const { return b_; }

private:
    void append(const void* p, std::size_t n) {
        std::size_t at = b_.size();
        b_.resize(at + n);
        if (n) std::memcpy(b_.data() + at, p, n);
    }
    Bytes b_;
};

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace kelmo::vault
