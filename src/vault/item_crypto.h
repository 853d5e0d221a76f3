#pragma once
// Item ciphertexts bound to item, vault, kind and key generation; and the
// local store's body bound to the account.
#include <cstdint>
#include <string>

#include "core/result.h"
#include "vault/sealed_box.h"
#include "vault/store_file.h"
#include "vault/vault_item.h"

namespace kelmo::vault {

// The members of the service's item envelope that decryption reads.
struct ItemEnvelope {
    Uuid id;
    Uuid vault_id;
    ItemKind kind = ItemKind::Host;
    std::uint32_t key_generation = 0;
    std::string ciphertext;  // base64
    bool deleted = false;
};

Bytes item_associated_data(const Uuid& item_id, const Uuid& vault_id, ItemKind kind, std::uint32_t key_generation);

Result<std::string> encrypt_item(const Key32& vault_key, const Uuid& item_id, const Uuid& vault_id,
                                 std::uint32_t key_generation, const VaultItem& item);
Result<VaultItem> decrypt_item(const Key32& vault_key, const ItemEnvelope& envelope);

Result<Body> decrypt_body(const Header& header, const Key32& user_key, std::string_view body_text);

}  // namespace kelmo::vault
