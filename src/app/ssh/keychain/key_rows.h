#pragma once
// The keychain's rows: keys and identities in scope that match the search.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ssh/hosts/host_rows.h"
#include "core/fingerprint_text.h"
#include "vault/uuid.h"
#include "vault/vault_item.h"

namespace kelmo::app {

struct KeyRow {
    std::string label, fingerprint, public_key;
    vault::Uuid id;
    bool has_certificate = false;
    vault::KeyAlgorithm algorithm = vault::KeyAlgorithm::Ed25519;
    bool has_passphrase = false;
    // The algorithm's display name, " · " and the short fingerprint.
    std::string detail;
};

struct IdentityRow {
    vault::Uuid id;
    std::string label, username;
    std::optional<std::string> password;
    std::optional<vault::Uuid> key;
};

// "ED25519", "ECDSA P-256", "ECDSA P-384", "RSA 4096".
std::string_view key_algorithm_display(vault::KeyAlgorithm a);
using core::short_fingerprint;

// The row of an `SshKey` item; none for other items.
std::optional<KeyRow> key_row_model(const vault::Uuid& id, const vault::LocalItem& item);

std::vector<KeyRow> collect_key_rows(const VaultItems& items, const std::optional<vault::Uuid>& scope,
                                     std::string_view search);
std::vector<IdentityRow> collect_identity_rows(const VaultItems& items, const std::optional<vault::Uuid>& scope,
                                               std::string_view search);

}  // namespace kelmo::app
