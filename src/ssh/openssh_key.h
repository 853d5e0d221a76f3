#pragma once
// The OpenSSH private-key format ("openssh-key-v1"): reading the container,
// decrypting it and writing it, plain or encrypted with aes256-ctr under
// bcrypt (16 rounds).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/result.h"

namespace kelmo::ssh {

// One key as the format's private section holds it.
struct PlainKey {
    std::string key_type;
    std::string public_blob;
    std::string private_fields;  // the encoded fields after the key type
    std::string comment;
    ~PlainKey();
    PlainKey() = default;
    PlainKey(const PlainKey&) = default;
    PlainKey(PlainKey&&) = default;
    PlainKey& operator=(const PlainKey&) = default;
    PlainKey& operator=(PlainKey&&) = default;
};

struct OpensshContainer {
    std::string cipher;
    std::string kdf;
    std::string salt;
    uint32_t rounds = 0;
    std::string public_blob;
    std::string private_data;
    bool encrypted() const { return cipher != "none"; }
};

// The bcrypt rounds a key file may ask for: one passphrase try at 128 rounds,
// with the two output blocks of an AES-256 or ChaCha20 key, costs about a
// second (ssh-keygen writes 16, and "-a 100" is common advice).
inline constexpr uint32_t kMinBcryptRounds = 1;
inline constexpr uint32_t kMaxBcryptRounds = 128;

bool looks_like_openssh_key(const std::string& text);
Result<OpensshContainer> parse_openssh_container(const std::string& text);

enum class DecryptError { WrongPassphrase, Unsupported, Damaged };
struct DecryptFailure {
    DecryptError kind;
    std::string text;
};
// Decrypts (when needed) and reads the private section.
std::variant<PlainKey, DecryptFailure> open_openssh_container(const OpensshContainer& c,
                                                              const std::optional<std::string>& passphrase);

// The armoured text, base64 lines of 70 characters, LF line ends.
Result<std::string> write_openssh_private_key(const PlainKey& key, const std::optional<std::string>& passphrase,
                                              unsigned rounds = 16);

}  // namespace kelmo::ssh
