#pragma once
// The SSH library's entry points for the rest of the program.
#include <optional>
#include <string>

#include "core/result.h"
#include "ssh/exec.h"
#include "ssh/key_material.h"
#include "ssh/records.h"
#include "ssh/session.h"

namespace kelmo::ssh {

// Reads a pasted or loaded private key and makes the vault's key record,
// stored again (encrypted under the same passphrase) in the OpenSSH format.
Result<SshKey> import_private_key(const std::string& label, const std::string& key_text,
                                  const std::optional<std::string>& passphrase);

}  // namespace kelmo::ssh
