/*
 * Encrypts and decrypts vault items as JSON, and decrypts the body of the local store. An item is
 * serialised, sealed and base64-encoded; decryption runs these steps backwards. The associated
 * data is not added to the output but rebuilt from the envelope or header, so both directions must
 * build it identically.
 */
#include "vault/item_crypto.h"

#include "vault/crypto/base64.h"
#include "vault/labels.h"

namespace kelmo::vault {

Bytes item_associated_data(const Uuid& item_id, const Uuid& vault_id, ItemKind kind, std::uint32_t key_generation) {
    AssociatedData ad(labels::kItemData);
    // The order and the separator are part of the format: changing them would leave existing items
    // unreadable.
    ad.bytes(item_id.bytes).bytes(vault_id.bytes).text(item_kind_word(kind)).text("|").u32(key_generation);
    return ad.data();
}

Result<std::string> encrypt_item(const Key32& vault_key, const Uuid& item_id, const Uuid& vault_id,
                                 std::uint32_t key_generation, const VaultItem& item) {
    std::string json = item_json(item);
    Bytes sealed = seal(vault_key, as_bytes(json), item_associated_data(item_id, vault_id, item_kind(item), key_generation));
    // The JSON holds the item in clear, and a std::string does not wipe itself.
    crypto::wipe_string(json);
    return crypto::base64_encode(sealed);
}

Result<VaultItem> decrypt_item(const Key32& vault_key, const ItemEnvelope& env) {
    if (env.deleted) return Error("item is deleted");
    KELMO_TRY(sealed, crypto::decode_base64_trimmed(env.ciphertext));
    KELMO_TRY(plain, open_sealed(vault_key, sealed, item_associated_data(env.id, env.vault_id, env.kind, env.key_generation)));
    auto item = read_item_json({reinterpret_cast<const char*>(plain.data()), plain.size()});
    if (!item) return Error("item JSON is malformed").with_cause(item.error().message());
    // The envelope's kind went into the associated data, but the JSON yields a kind of its own, so
    // the two are compared.
    if (item_kind(*item) != env.kind) return Error("item kind does not match its envelope");
    return item;
}

Result<Body> decrypt_body(const Header& header, const Key32& user_key, std::string_view body_text) {
    KELMO_TRY(sealed, crypto::decode_base64_trimmed(body_text));
    AssociatedData ad(labels::kLocalStoreData);
    ad.bytes(header.user_id.bytes);
    auto plain = open_sealed(user_key, sealed, ad);
    // Failing to open is reported apart from failing to parse, where decryption worked but the
    // content did not fit.
    if (!plain) return Error("local vault data cannot be decrypted").with_cause(plain.error().message());
    auto body = read_body_json({reinterpret_cast<const char*>(plain->data()), plain->size()});
    if (!body) return Error("local vault data is corrupt").with_cause(body.error().message());
    return body;
}

}  // namespace kelmo::vault
