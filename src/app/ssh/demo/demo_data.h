#pragma once
// The sample vault of demo mode: an account, keys, identities, groups, hosts,
// snippets, port forwards and known hosts, written through the ordinary
// vault operations so every page shows them as it shows the user's own.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "vault/uuid.h"
#include "vault/vault.h"
#include "vault/vault_item.h"

namespace kelmo::app {

// The ids the demo state refers to.
struct DemoSeed {
    std::vector<vault::Uuid> hosts;  // api-1, api-2, worker-1
    vault::Uuid db_primary, bastion, postgres_forward;
};

vault::Host demo_host_item(std::string label, std::string address, std::string username, std::string os,
                           std::optional<std::string> color, std::vector<std::string> tags);
vault::SshKey demo_key_item(std::string label, vault::KeyAlgorithm algorithm, std::string fingerprint,
                            bool with_passphrase);

// Blocking (the account's key derivation): run it on the blocking pool. A
// server account is not seeded here; `connect` is KELMO_SSH_CONNECT's value.
Result<DemoSeed> seed_demo_vault_blocking(vault::Vault& vault, std::optional<std::string> connect,
                                          vault::Timestamp now);

}  // namespace kelmo::app
