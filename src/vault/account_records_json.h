/*
 * Tells the JSON reader how each account record maps to its struct, through template
 * specialisations that pair JSON names with member pointers. Nested values resolve through the
 * same mechanism: a vault's owner uses the hand-written reader and its role the table of names.
 * Code that reads these records must include this header, since a specialisation has to be
 * declared before its first use.
 */
#pragma once
// How the account records read themselves with the strict JSON reader.
#include <array>

#include "core/json_reader.h"
#include "vault/account_records.h"
#include "vault/json_text.h"

namespace kelmo::core {

template <>
struct JsonRecord<vault::KdfParams> {
    static constexpr std::string_view name = "KdfParams";
    // The order matters as well as the names, because records are also read in array form:
    // ["argon2id",65536,3,4] fills the members from first to last.
    static constexpr auto fields = std::make_tuple(json_field("algorithm", &vault::KdfParams::algorithm),
                                                   json_field("memory_kib", &vault::KdfParams::memory_kib),
                                                   json_field("iterations", &vault::KdfParams::iterations),
                                                   json_field("parallelism", &vault::KdfParams::parallelism));
};

template <>
struct JsonRecord<vault::PublicKeys> {
    static constexpr std::string_view name = "PublicKeys";
    static constexpr auto fields = std::make_tuple(json_field("kem_x25519", &vault::PublicKeys::kem_x25519),
                                                   json_field("kem_mlkem768", &vault::PublicKeys::kem_mlkem768),
                                                   json_field("sig_ed25519", &vault::PublicKeys::sig_ed25519),
                                                   json_field("sig_mldsa65", &vault::PublicKeys::sig_mldsa65));
};

// Position is the enumerator's value, so a new role must take the same place here as in OrgRole.
// org_role_word writes from this table too, which keeps both directions in step.
template <>
struct JsonEnumNames<vault::OrgRole> {
    static constexpr std::array<std::string_view, 4> names = {"owner", "admin", "member", "read_only"};
};

// Written by hand because an owner is either a string or an object with one key, which a field
// table cannot express.
template <>
struct JsonRead<vault::VaultOwner> {
    static std::string expecting() { return "enum VaultOwner"; }
    static void read(JsonReader& r, vault::VaultOwner& out);
};

template <>
struct JsonRecord<vault::VaultInfo> {
    static constexpr std::string_view name = "VaultInfo";
    static constexpr auto fields = std::make_tuple(json_field("id", &vault::VaultInfo::id),
                                                   json_field("name", &vault::VaultInfo::name),
                                                   json_field("owner", &vault::VaultInfo::owner),
                                                   json_field("key_generation", &vault::VaultInfo::key_generation),
                                                   json_field("item_count", &vault::VaultInfo::item_count),
                                                   json_field("my_role", &vault::VaultInfo::my_role));
};

template <>
struct JsonRecord<vault::Org> {
    static constexpr std::string_view name = "Org";
    static constexpr auto fields = std::make_tuple(json_field("id", &vault::Org::id),
                                                   json_field("name", &vault::Org::name),
                                                   json_field("my_role", &vault::Org::my_role),
                                                   json_field("member_count", &vault::Org::member_count),
                                                   json_field("created_at", &vault::Org::created_at));
};

}  // namespace kelmo::core
