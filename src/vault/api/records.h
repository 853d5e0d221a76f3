#pragma once
// The reply records of the vault service that the vault's own records do not
// already cover (those are KdfParams, PublicKeys, VaultInfo, Org, KeyGrant,
// AccountBundle and SessionResponse).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vault/account_bundle.h"
#include "vault/account_records.h"
#include "vault/item_crypto.h"
#include "vault/key_grant.h"
#include "vault/vault_item.h"

namespace kelmo::vault::api {

struct PreloginResponse {
    std::string kdf_salt;
    KdfParams kdf;
};

struct RecoverStartResponse {
    Uuid user_id;
    std::string recovery_wrapped_user_key;
};

// A refusal comes as an error status; a reply that reads as this record is
// success, whatever "ok" says.
struct OkResponse {
    bool ok = false;
};

struct IdResponse {
    Uuid id;
};

// The reply to a policy deletion: a service answers {"ok": …} or
// {"id": …}, and either reads as the deletion done.
using PolicyDeleted = std::variant<OkResponse, IdResponse>;

struct ServerInfo {
    std::string version;
    bool signups_allowed = false;
    std::optional<std::string> public_url;
    bool smtp_enabled = false;
    bool billing = false;
    bool setup_needed = false;
    bool magic_link = false;
    std::optional<std::string> web_url;
};

struct TotpBeginResponse {
    std::string otpauth_url;
    std::string secret;
};

struct Profile {
    Uuid user_id;
    std::optional<std::string> avatar_url;
};

enum class MemberStatus : std::uint8_t { Accepted, Confirmed };

struct Member {
    Uuid user_id;
    std::string email;
    std::string name;
    OrgRole role = OrgRole::Member;
    MemberStatus status = MemberStatus::Accepted;
    std::string key_fingerprint;
    Timestamp joined_at{};
    std::optional<std::string> avatar_url;
    friend bool operator==(const Member&, const Member&) = default;
};

struct MemberWithKeys {
    Member member;
    PublicKeys public_keys;
};

struct Invite {
    Uuid id;
    Uuid org_id;
    std::string org_name;
    std::string email;
    OrgRole role = OrgRole::Member;
    std::string token;
    Timestamp expires_at{};
    bool accepted = false;
    friend bool operator==(const Invite&, const Invite&) = default;
};

struct InviteResponse {
    Invite invite;
    std::optional<std::string> link;
    bool emailed = false;
};

struct AccessPolicy {
    Uuid id;  // nil until stored
    Uuid org_id;
    std::string name;
    std::vector<OrgRole> roles;
    std::vector<std::string> principals;
    std::vector<std::string> host_patterns;
    std::uint32_t max_ttl_secs = 0;
    friend bool operator==(const AccessPolicy&, const AccessPolicy&) = default;
};

struct CaPublicKey {
    std::string public_key;
};

struct IssuedCertificate {
    std::string certificate;
    std::vector<std::string> principals;
    Timestamp valid_after{};
    Timestamp valid_before{};
    std::uint64_t serial = 0;
};

struct AuditEvent {
    Uuid id;
    std::optional<Uuid> org_id;
    std::string actor_email;
    std::string action;
    std::string target;
    std::optional<std::string> ip;
    Timestamp at{};
};

struct AuditPage {
    std::vector<AuditEvent> events;
};

// An item as the service stores it.
struct ItemEnvelope {
    Uuid id;
    Uuid vault_id;
    ItemKind kind = ItemKind::Host;
    std::uint64_t revision = 0;
    std::uint32_t key_generation = 0;
    std::string ciphertext;
    bool deleted = false;
    Timestamp updated_at{};
    Uuid updated_by;

    vault::ItemEnvelope sealed() const { return {id, vault_id, kind, key_generation, ciphertext, deleted}; }
};

struct PulledItem {
    std::uint64_t seq = 0;
    ItemEnvelope envelope;
};

struct PullResponse {
    std::vector<PulledItem> items;
    bool has_more = false;
};

struct PushConflict {
    Uuid id;
    std::string reason;
    std::optional<ItemEnvelope> current;
};

struct PushResponse {
    std::vector<PulledItem> accepted;
    std::vector<PushConflict> conflicts;
};

struct AccountSummary {
    Uuid user_id;
    std::string email;
    std::string name;
    bool totp_enabled = false;
};

struct UserKeys {
    Uuid user_id;
    std::string email;
    PublicKeys public_keys;
};

struct SyncState {
    AccountSummary account;
    std::vector<Org> orgs;
    std::vector<VaultInfo> vaults;
    std::vector<KeyGrant> grants;
    std::vector<UserKeys> users;
};

// The fingerprint of the nil UUID: a policy not yet stored.
inline bool is_nil(const Uuid& id) { return id == Uuid{}; }

}  // namespace kelmo::vault::api
