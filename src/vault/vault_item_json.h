/*
 * Connects the vault records to the JSON templates in core: word lists for the enums, a field
 * table for each record, and readers of their own for the name/value pair and the tagged item. The
 * writer in vault_item.cpp walks the same tables, so one entry serves both directions. The
 * specializations must be seen before core's templates are first used with these types, so code
 * that reads or writes items through them includes this header.
 */
#pragma once
// Field tables of the item records for the strict JSON reader.
#include <array>

#include "core/json_reader.h"
#include "vault/json_text.h"
#include "vault/vault_item.h"

namespace kelmo::core {

// These words are the stored form of the kind. After a word is changed, tag_index refuses text
// written with the old one.
template <>
struct JsonEnumNames<vault::ItemKind> {
    // An std::array of 7 accepts fewer words and leaves the rest empty without an error, so a new
    // enumerator needs both a larger size and its word.
    static constexpr std::array<std::string_view, 7> names = {"host",    "group",        "identity",  "ssh_key",
                                                              "snippet", "port_forward", "known_host"};
};
template <>
struct JsonEnumNames<vault::KeyAlgorithm> {
    static constexpr std::array<std::string_view, 4> names = {"ed25519", "ecdsa_p256", "ecdsa_p384", "rsa4096"};
};
template <>
struct JsonEnumNames<vault::ForwardKind> {
    static constexpr std::array<std::string_view, 3> names = {"local", "remote", "dynamic"};
};

// [name, value]: exactly two strings.
template <>
struct JsonRead<std::pair<std::string, std::string>> {
    // Ends the error texts of read, as in "invalid length 1, expected a tuple of size 2".
    static std::string expecting() { return "a tuple of size 2"; }
    static void read(JsonReader& r, std::pair<std::string, std::string>& out);
};

// A member missing from the table still compiles but is neither written nor read. In the array
// form the position decides: ["host","web","example",22] sets label, address and port. A new entry
// therefore belongs at the end, since one in the middle shifts the meaning of the values after it.
template <>
struct JsonRecord<vault::Host> {
    using H = vault::Host;
    static constexpr std::string_view name = "Host";
    static constexpr auto fields = std::make_tuple(
        json_default("label", &H::label), json_default("address", &H::address), json_default("port", &H::port),
        json_default("username", &H::username), json_default("password", &H::password),
        json_default("identity", &H::identity), json_default("key", &H::key), json_default("group", &H::group),
        json_default("jump_host", &H::jump_host), json_default("tags", &H::tags),
        json_default("startup_snippet", &H::startup_snippet), json_default("env", &H::env),
        json_default("agent_forwarding", &H::agent_forwarding), json_default("keepalive_secs", &H::keepalive_secs),
        json_default("color", &H::color), json_default("icon", &H::icon), json_default("os", &H::os),
        json_default("notes", &H::notes), json_default("use_org_certificate", &H::use_org_certificate));
};

template <>
struct JsonRecord<vault::HostGroup> {
    using G = vault::HostGroup;
    // The record's own name; the "name" key in the table below is the group's member.
    static constexpr std::string_view name = "HostGroup";
    static constexpr auto fields =
        std::make_tuple(json_default("name", &G::name), json_default("parent", &G::parent),
                        json_default("username", &G::username), json_default("identity", &G::identity),
                        json_default("jump_host", &G::jump_host), json_default("color", &G::color));
};

// ["identity","a","b"] sets label and username and leaves password and key empty.
template <>
struct JsonRecord<vault::Identity> {
    using I = vault::Identity;
    static constexpr std::string_view name = "Identity";
    static constexpr auto fields = std::make_tuple(json_default("label", &I::label), json_default("username", &I::username),
                                                   json_default("password", &I::password), json_default("key", &I::key));
};

// The private key and the passphrase are written like other fields, so the JSON text of such an
// item carries them as they are stored and must be handled as a secret.
template <>
struct JsonRecord<vault::SshKey> {
    using K = vault::SshKey;
    static constexpr std::string_view name = "SshKey";
    static constexpr auto fields = std::make_tuple(
        json_default("label", &K::label), json_default("algorithm", &K::algorithm),
        json_default("private_key", &K::private_key), json_default("passphrase", &K::passphrase),
        json_default("public_key", &K::public_key), json_default("certificate", &K::certificate),
        json_default("fingerprint", &K::fingerprint));
};

template <>
struct JsonRecord<vault::Snippet> {
    using S = vault::Snippet;
    static constexpr std::string_view name = "Snippet";
    static constexpr auto fields =
        std::make_tuple(json_default("label", &S::label), json_default("script", &S::script), json_default("tags", &S::tags));
};

// The key is "kind" because "type" is taken by the item's tag. A table entry named "type" would
// put that key into the object twice, and the reader would refuse it as a duplicate.
template <>
struct JsonRecord<vault::PortForward> {
    using P = vault::PortForward;
    static constexpr std::string_view name = "PortForward";
    static constexpr auto fields = std::make_tuple(
        json_default("label", &P::label), json_default("kind", &P::kind), json_default("host", &P::host),
        json_default("bind_address", &P::bind_address), json_default("bind_port", &P::bind_port),
        json_default("remote_host", &P::remote_host), json_default("remote_port", &P::remote_port),
        json_default("auto_start", &P::auto_start));
};

// "host" is plain text here, while the same key in PortForward holds a Uuid.
template <>
struct JsonRecord<vault::KnownHost> {
    using K = vault::KnownHost;
    static constexpr std::string_view name = "KnownHost";
    static constexpr auto fields =
        std::make_tuple(json_default("host", &K::host), json_default("key_type", &K::key_type),
                        json_default("public_key", &K::public_key), json_default("fingerprint", &K::fingerprint),
                        json_default("added_at", &K::added_at));
};

// Makes core::read_json<VaultItem> use the tagged reader, which is defined in vault_item.cpp.
template <>
struct JsonRead<vault::VaultItem> {
    static std::string expecting() { return "internally tagged enum VaultItem"; }
    static void read(JsonReader& r, vault::VaultItem& out);
};

}  // namespace kelmo::core
