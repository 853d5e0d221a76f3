/*
 * Turns a 32-byte recovery key into text a person can copy down, reads that text back, and derives
 * from the key what protects and authenticates a recovery. recovery_key_text and
 * parse_recovery_key are inverses: both work on the key followed by the first 3 bytes of its
 * SHA-256. Wrapping and unwrapping must derive the same key from the same label and bind the same
 * user id, while recovery_authenticator uses a label of its own.
 */
#include "vault/recovery_key.h"

#include <fmt/format.h>

#include <cstring>

#include "vault/crypto/hkdf_sha256.h"
#include "vault/labels.h"

namespace kelmo::vault {
namespace {

constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// 35 bytes are 280 bits, exactly 56 base32 characters, so the text needs no padding.
constexpr std::size_t kCodedSize = 35;  // key and 3 checksum bytes

int base32_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

// Wiped on every path.
struct WipedString {
    std::string s;
    ~WipedString() { crypto::wipe_string(s); }
};

// Binds the wrapped key to one account: under another user id it does not open.
AssociatedData recovery_ad(const Uuid& user_id) {
    AssociatedData ad(labels::kRecoveryWrapData);
    ad.bytes(user_id.bytes);
    return ad;
}

}  // namespace

std::string recovery_key_text(const Key32& key) {
    crypto::SecretArray<kCodedSize> buf;
    std::memcpy(buf.data(), key.data(), 32);
    auto check = crypto::sha256(key);
    std::memcpy(buf.data() + 32, check.data(), 3);

    WipedString code;
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < kCodedSize; ++i) {
        // Bits shifted off the top of acc are already written: at most 4 are left over, so only
        // the low 12 count here.
        acc = (acc << 8) | buf[i];
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            code.s += kBase32[(acc >> bits) & 31];
        }
    }
    if (bits > 0) code.s += kBase32[(acc << (5 - bits)) & 31];
    acc = 0;

    std::string text(kRecoveryKeyPrefix);
    for (std::size_t i = 0; i < code.s.size(); i += 4) {
        text += '-';
        text.append(code.s, i, 4);
    }
    return text;
}

Result<Key32> parse_recovery_key(std::string_view typed) {
    WipedString norm;
    for (char c : typed) {
        // Digits outside base32 are kept: the prefix needs its 1, and a stray 0 or 8 must fail
        // below rather than vanish.
        if (c >= 'a' && c <= 'z') norm.s += char(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) norm.s += c;
    }
    if (norm.s.compare(0, kRecoveryKeyPrefix.size(), kRecoveryKeyPrefix) != 0)
        return Error(fmt::format("recovery key must start with {}-", kRecoveryKeyPrefix));
    std::string_view rest = std::string_view(norm.s).substr(kRecoveryKeyPrefix.size());

    // Lengths no byte string encodes to (mod 8: 1, 3, 6) are invalid base32.
    std::size_t tail = rest.size() % 8;
    if (tail == 1 || tail == 3 || tail == 6) return Error("recovery key is not valid base32");
    SecretBytes decoded(rest.size() * 5 / 8);
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t out = 0;
    for (char c : rest) {
        int v = base32_value(c);
        if (v < 0) return Error("recovery key is not valid base32");
        acc = (acc << 5) | std::uint32_t(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            decoded.data()[out++] = std::uint8_t(acc >> bits);
        }
    }
    // Leftover bits must be zero, or several texts would decode to the same bytes: 2 characters
    // carry 10 bits, 8 for the byte and 2 that must be 0.
    bool dirty_tail = bits > 0 && (acc & ((1u << bits) - 1)) != 0;
    acc = 0;
    if (dirty_tail) return Error("recovery key is not valid base32");
    // Has to precede the reads below, which need 32 key bytes and 3 checksum bytes.
    if (decoded.size() != kCodedSize) return Error("recovery key has the wrong length");

    Key32 key(std::span<const std::uint8_t, 32>(decoded.data(), 32));
    auto check = crypto::sha256(key);
    if (sodium_memcmp(check.data(), decoded.data() + 32, 3) != 0)
        return Error("recovery key checksum mismatch (typo?)");
    return key;
}

Bytes wrap_user_key_for_recovery(const Key32& recovery_key, const Uuid& user_id, const Key32& user_key) {
    Key32 wrap = hkdf32(recovery_key, std::nullopt, labels::kRecoveryWrapInfo);
    return seal(wrap, user_key, recovery_ad(user_id));
}

Result<Key32> unwrap_user_key_with_recovery_key(const Key32& recovery_key, const Uuid& user_id,
                                                std::span<const std::uint8_t> sealed) {
    Key32 wrap = hkdf32(recovery_key, std::nullopt, labels::kRecoveryWrapInfo);
    auto plain = open_sealed(wrap, sealed, recovery_ad(user_id));
    // A blob that is too short ends here as well; the cause tells the two apart.
    if (!plain) return Error("recovery key does not match this account").with_cause(plain.error().message());
    return key32_from(*plain);
}

Key32 recovery_authenticator(const Key32& recovery_key) {
    return hkdf32(recovery_key, std::nullopt, labels::kRecoveryAuthInfo);
}

}  // namespace kelmo::vault
