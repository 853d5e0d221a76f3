#pragma once
// Key grants: a vault key encapsulated to a member's hybrid public keys and
// signed by the granter over every other field.
#include <cstdint>
#include <string>

#include "core/result.h"
#include "vault/hybrid_keys.h"
#include "vault/uuid.h"

namespace kelmo::vault {

struct KeyGrant {
    Uuid vault_id;
    Uuid user_id;  // recipient
    std::uint32_t key_generation = 0;
    Uuid granted_by;
    std::string kem_ct_x25519;
    std::string kem_ct_mlkem768;
    std::string wrapped_key;
    HybridSignature signature;
    friend bool operator==(const KeyGrant&, const KeyGrant&) = default;
};

Result<KeyGrant> make_key_grant(const Uuid& granter, const PrivateKeys& granter_keys, const Uuid& recipient,
                                const PublicKeys& recipient_keys, const Uuid& vault_id, std::uint32_t key_generation,
                                const Key32& vault_key);
Status verify_key_grant(const KeyGrant& grant, const PublicKeys& granter_keys);
Result<Key32> open_key_grant(const KeyGrant& grant, const Uuid& own_user_id, const PrivateKeys& own_keys,
                             const PublicKeys& granter_keys);

// The bytes the granter signs.
Bytes grant_signed_bytes(const KeyGrant& grant);

}  // namespace kelmo::vault
