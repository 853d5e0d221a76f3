/*
 * Maps the JSON of vault.json onto the store's structs through one table per record, which pairs
 * each member name in the text with a C++ field. A StoreFile is read first and yields the header
 * and a body that is still a string. The Body table applies to a separate text, the body's own
 * JSON, and from there reaches the records nested in it. The id-keyed collections go through the
 * map reader, which builds each value with the reader of its own type.
 */
#pragma once
// Field tables of the vault file records for the strict JSON reader.
#include <map>

#include "vault/account_records_json.h"
#include "vault/store_file.h"
#include "vault/vault_item_json.h"

namespace kelmo::core {

// Maps keyed by UUID text; of two members naming one UUID the later wins.
template <class T>
struct JsonRead<std::map<vault::Uuid, T>> {
    static std::string expecting() { return "a map"; }
    static void read(JsonReader& r, std::map<vault::Uuid, T>& out) {
        r.begin_object(expecting());
        out.clear();
        while (!r.object_ends()) {
            auto id = vault::Uuid::parse(r.key());
            // The lines below dereference id, so they rely on fail not returning here.
            if (!id) r.fail(id.error().message());
            // A fresh value for each member, so nothing read for the previous id carries over into
            // this one.
            T v{};
            JsonRead<T>::read(r, v);
            out.insert_or_assign(*id, std::move(v));
        }
    }
};

template <>
struct JsonRecord<vault::Avatar> {
    static constexpr std::string_view name = "Avatar";
    static constexpr auto fields =
        std::make_tuple(json_field("version", &vault::Avatar::version), json_field("png", &vault::Avatar::png));
};

// In these tables the std::optional members use json_optional and the others json_field. The
// quoted names are the file format: a C++ member can be renamed freely, a string cannot without
// losing existing files.
template <>
struct JsonRecord<vault::Header> {
    using H = vault::Header;
    static constexpr std::string_view name = "Header";
    static constexpr auto fields = std::make_tuple(
        json_field("version", &H::version), json_field("user_id", &H::user_id), json_field("email", &H::email),
        json_field("name", &H::name), json_optional("avatar", &H::avatar), json_optional("server_url", &H::server_url),
        json_field("kdf_salt", &H::kdf_salt), json_field("kdf", &H::kdf),
        json_field("wrapped_user_key", &H::wrapped_user_key),
        json_field("recovery_wrapped_user_key", &H::recovery_wrapped_user_key),
        json_field("encrypted_private_keys", &H::encrypted_private_keys), json_field("public_keys", &H::public_keys),
        json_field("key_fingerprint", &H::key_fingerprint), json_field("totp_enabled", &H::totp_enabled),
        json_field("personal_vault_id", &H::personal_vault_id));
};

template <>
struct JsonRecord<vault::StoredKey> {
    using K = vault::StoredKey;
    static constexpr std::string_view name = "StoredKey";
    static constexpr auto fields = std::make_tuple(json_field("vault_id", &K::vault_id),
                                                   json_field("generation", &K::generation), json_field("key", &K::key));
};

// The record has no id of its own, and neither has Pending: the id is the member name in the
// enclosing map, and the same id links an item to its unsent change.
template <>
struct JsonRecord<vault::LocalItem> {
    using L = vault::LocalItem;
    static constexpr std::string_view name = "LocalItem";
    static constexpr auto fields =
        std::make_tuple(json_field("vault_id", &L::vault_id), json_field("kind", &L::kind),
                        json_field("revision", &L::revision), json_field("updated_at", &L::updated_at),
                        json_field("item", &L::item));
};

template <>
struct JsonRecord<vault::Pending> {
    using P = vault::Pending;
    static constexpr std::string_view name = "Pending";
    static constexpr auto fields =
        std::make_tuple(json_field("vault_id", &P::vault_id), json_field("kind", &P::kind),
                        json_field("base_revision", &P::base_revision), json_field("deleted", &P::deleted),
                        json_field("edit", &P::edit));
};

// The fields items, pending, cursors and pinned_keys are maps, so a malformed UUID among their
// member names fails the read.
template <>
struct JsonRecord<vault::Body> {
    using B = vault::Body;
    static constexpr std::string_view name = "Body";
    static constexpr auto fields = std::make_tuple(
        json_optional("session_token", &B::session_token), json_field("vaults", &B::vaults),
        json_field("vault_keys", &B::vault_keys), json_field("items", &B::items), json_field("pending", &B::pending),
        json_field("cursors", &B::cursors), json_field("orgs", &B::orgs), json_field("pinned_keys", &B::pinned_keys),
        json_optional("last_sync", &B::last_sync), json_field("edit_counter", &B::edit_counter));
};

template <>
struct JsonRecord<vault::StoreFile> {
    static constexpr std::string_view name = "StoreFile";
    static constexpr auto fields =
        std::make_tuple(json_field("header", &vault::StoreFile::header), json_field("body", &vault::StoreFile::body));
};

}  // namespace kelmo::core
