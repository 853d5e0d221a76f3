#pragma once
// PuTTY private-key files (.ppk), versions 2 and 3, read into the OpenSSH
// private-key layout.
#include <optional>
#include <string>
#include <variant>

#include "ssh/openssh_key.h"

namespace kelmo::ssh {

bool looks_like_putty_key(const std::string& text);
bool putty_key_encrypted(const std::string& text);
std::variant<PlainKey, DecryptFailure> read_putty_key(const std::string& text,
                                                      const std::optional<std::string>& passphrase);

}  // namespace kelmo::ssh
