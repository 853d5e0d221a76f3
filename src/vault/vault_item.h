/*
 * Defines the records a vault item can hold, the variant over them, and the calls between an item
 * and its JSON text. The kind of an item is not stored: it is the variant's index cast to
 * ItemKind, so both lists must keep one order. Records point to one another by optional Uuid, and
 * nothing here checks that the target exists.
 */
#pragma once
// The seven kinds of vault item and their one JSON form, read leniently
// (every absent member takes its default) and written in full.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"
#include "vault/account_records.h"
#include "vault/uuid.h"

namespace kelmo::vault {

// The values serve as variant index and as position in the tag words, so a new kind takes the same
// place in this enum, in VaultItem and in JsonEnumNames<ItemKind>. PortForward, for example, is 5
// in all three.
enum class ItemKind : std::uint8_t { Host, Group, Identity, SshKey, Snippet, PortForward, KnownHost };
// The order matches the word list in vault_item_json.h, which is indexed by value.
enum class KeyAlgorithm : std::uint8_t { Ed25519, EcdsaP256, EcdsaP384, Rsa4096 };
enum class ForwardKind : std::uint8_t { Local, Remote, Dynamic };

std::string_view item_kind_word(ItemKind k);
// Matches the exact word: "ssh_key" gives SshKey, while "SshKey" gives nullopt.
std::optional<ItemKind> item_kind_from_word(std::string_view w);

using Ref = std::optional<Uuid>;
using EnvList = std::vector<std::pair<std::string, std::string>>;

struct Host {
    std::string label, address;
    // Stays 0 when the JSON has no port; reading does not put 22 in its place.
    std::uint16_t port = 0;
    std::string username;
    // No password and an empty password are different values, also for operator==.
    std::optional<std::string> password;
    Ref identity, key, group, jump_host;
    // Compared in order, like env: the same tags in another order make the hosts unequal.
    std::vector<std::string> tags;
    Ref startup_snippet;
    EnvList env;
    bool agent_forwarding = false;
    std::uint32_t keepalive_secs = 0;
    std::optional<std::string> color, icon, os;
    std::string notes;
    bool use_org_certificate = false;
    friend bool operator==(const Host&, const Host&) = default;
};

struct HostGroup {
    std::string name;
    Ref parent;
    std::optional<std::string> username;
    Ref identity, jump_host;
    std::optional<std::string> color;
    friend bool operator==(const HostGroup&, const HostGroup&) = default;
};

struct Identity {
    std::string label, username;
    std::optional<std::string> password;
    Ref key;
    friend bool operator==(const Identity&, const Identity&) = default;
};

struct SshKey {
    std::string label;
    KeyAlgorithm algorithm = KeyAlgorithm::Ed25519;
    std::string private_key;
    std::optional<std::string> passphrase;
    std::string public_key;
    std::optional<std::string> certificate;
    std::string fingerprint;
    friend bool operator==(const SshKey&, const SshKey&) = default;
};

struct Snippet {
    std::string label, script;
    std::vector<std::string> tags;
    friend bool operator==(const Snippet&, const Snippet&) = default;
};

struct PortForward {
    std::string label;
    ForwardKind kind = ForwardKind::Local;
    Ref host;
    std::string bind_address;
    std::uint16_t bind_port = 0;
    std::string remote_host;
    std::uint16_t remote_port = 0;
    bool auto_start = false;
    friend bool operator==(const PortForward&, const PortForward&) = default;
};

struct KnownHost {
    std::string host, key_type, public_key, fingerprint;
    std::optional<Timestamp> added_at;
    friend bool operator==(const KnownHost&, const KnownHost&) = default;
};

// Variant index = ItemKind.
using VaultItem = std::variant<Host, HostGroup, Identity, SshKey, Snippet, PortForward, KnownHost>;

// The item must hold a record: a variant left valueless by an exception has index variant_npos,
// which matches no kind.
inline ItemKind item_kind(const VaultItem& item) { return static_cast<ItemKind>(item.index()); }

// Declared only, so users of the records need not include the JSON writer.
class JsonOut;
void write_json(JsonOut& o, const VaultItem& item);
// Compact JSON text of one item.
std::string item_json(const VaultItem& item);
Result<VaultItem> read_item_json(std::string_view text);

}  // namespace kelmo::vault
