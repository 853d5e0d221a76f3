#pragma once
// The keychain's writes: generate and store a key, store an imported key.
// Blocking (key generation, vault file writes): run them on the blocking pool.
#include <optional>
#include <string>

#include "core/result.h"
#include "ssh/key_material.h"
#include "vault/uuid.h"
#include "vault/vault.h"
#include "vault/vault_item.h"

namespace kelmo::app {

vault::SshKey to_vault_key(const ssh::SshKey& key);
ssh::SshKeyAlgorithm to_ssh_algorithm(vault::KeyAlgorithm a);

// Generates the key (its comment is the label) and saves it as a new item.
Status store_key_blocking(vault::Vault& vault, const vault::Uuid& vault_id, const std::string& label,
                          vault::KeyAlgorithm algorithm, const std::optional<std::string>& passphrase);
Status save_ssh_key_blocking(vault::Vault& vault, const vault::Uuid& vault_id, vault::SshKey key);

}  // namespace kelmo::app
