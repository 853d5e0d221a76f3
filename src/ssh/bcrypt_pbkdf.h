#pragma once
// bcrypt_pbkdf, the key derivation of OpenSSH's private-key format.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmo::ssh {

// The initial Blowfish state: the 18 P words then the four 256-word S-boxes,
// the hexadecimal digits of pi's fraction, computed once.
const std::array<uint32_t, 18 + 1024>& blowfish_initial_state();

// Derives key_len bytes from the passphrase and salt.
std::string bcrypt_pbkdf(std::string_view pass, std::string_view salt, size_t key_len, unsigned rounds);

}  // namespace kelmo::ssh
