/*
 * Holds the plain structs a caller fills for each service call, and the functions that turn them
 * into text. The structs check nothing: what a member holds is what gets written. to_json returns
 * a complete body, while write_json appends one record to a JsonOut that is already open, so only
 * the latter fits inside another body. Keys are not generated from the structs, so a new member
 * also needs its line in requests.cpp.
 */
#pragma once
// The request bodies of the vault service: compact JSON, keys in a fixed
// order, every key present (absent optional values as null).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vault/account_records.h"
#include "vault/api/records.h"
#include "vault/key_grant.h"

namespace kelmo::vault::api {

struct PreloginRequest {
    std::string email;
};

struct LoginRequest {
    std::string email;
    std::string auth_key;  // base64
    // An empty optional is sent as null, which differs from a held empty string.
    std::optional<std::string> totp;
    std::optional<std::string> device;
};

// The id is part of the request, so the caller has to choose it before sending.
struct NewVaultBody {
    Uuid id;
    std::string name;
    std::vector<KeyGrant> grants;
};

struct RegisterRequest {
    Uuid user_id;
    std::string email;
    std::string name;
    std::string kdf_salt;
    KdfParams kdf;
    std::string auth_key;
    std::string wrapped_user_key;
    std::string recovery_wrapped_user_key;
    std::string recovery_auth;
    PublicKeys public_keys;
    std::string encrypted_private_keys;
    NewVaultBody personal_vault;
};

struct RecoverStartRequest {
    std::string email;
    std::string recovery_auth;
};

// Carries the same email and recovery_auth pair as RecoverStartRequest, plus the values that
// replace the old ones.
struct RecoverFinishRequest {
    std::string email;
    std::string recovery_auth;
    std::string kdf_salt;
    KdfParams kdf;
    std::string auth_key;
    std::string wrapped_user_key;
};

struct TotpConfirmRequest {
    std::string code;
};

struct CreateOrgRequest {
    Uuid id;
    std::string name;
    NewVaultBody vault;
};

struct CreateVaultRequest {
    NewVaultBody vault;
};

struct CreateInviteRequest {
    std::string email;
    // A caller that does not set the role invites with the Member role.
    OrgRole role = OrgRole::Member;
};

struct RoleRequest {
    OrgRole role = OrgRole::Member;
};

struct AcceptInviteRequest {
    std::string token;
};

struct ConfirmMemberRequest {
    std::vector<KeyGrant> grants;
};

struct RotatedItem {
    Uuid id;
    std::string ciphertext;
};

// One vault's change of key: the grants and the re-encrypted items for new_generation travel
// together. The generation starts at 0, so the caller has to set it.
struct KeyRotation {
    Uuid vault_id;
    std::uint32_t new_generation = 0;
    std::vector<KeyGrant> grants;
    std::vector<RotatedItem> items;
};

struct RemoveMemberRequest {
    std::vector<KeyRotation> rotations;
};

struct PolicyRequest {
    AccessPolicy policy;
};

struct IssueCertificateRequest {
    std::string public_key;
    std::string principal;
    std::string host;
    // Empty is sent as null, which leaves the lifetime unstated.
    std::optional<std::uint32_t> ttl_secs;
};

struct PullRequest {
    std::map<Uuid, std::uint64_t> cursors;  // written in ascending id order
    std::optional<std::uint32_t> limit;
};

struct ItemChange {
    Uuid id;
    Uuid vault_id;
    // The default is a real kind, so forgetting to set it sends the item as a Host without any
    // error.
    ItemKind kind = ItemKind::Host;
    // Stays 0 unless set; an edit of an existing item has to fill it in.
    std::uint64_t base_revision = 0;
    std::uint32_t key_generation = 0;
    std::string ciphertext;
    bool deleted = false;
};

struct PushRequest {
    std::vector<ItemChange> changes;
};

std::string to_json(const PreloginRequest& r);
std::string to_json(const LoginRequest& r);
std::string to_json(const RegisterRequest& r);
std::string to_json(const RecoverStartRequest& r);
std::string to_json(const RecoverFinishRequest& r);
std::string to_json(const TotpConfirmRequest& r);
std::string to_json(const CreateOrgRequest& r);
std::string to_json(const CreateVaultRequest& r);
std::string to_json(const CreateInviteRequest& r);
std::string to_json(const RoleRequest& r);
std::string to_json(const AcceptInviteRequest& r);
std::string to_json(const ConfirmMemberRequest& r);
std::string to_json(const RemoveMemberRequest& r);
std::string to_json(const PolicyRequest& r);
std::string to_json(const IssueCertificateRequest& r);
std::string to_json(const PullRequest& r);
std::string to_json(const PushRequest& r);

// The writers of the records shared with replies and the vault file.
void write_json(JsonOut& o, const HybridSignature& v);
void write_json(JsonOut& o, const KeyGrant& v);
void write_json(JsonOut& o, const NewVaultBody& v);
void write_json(JsonOut& o, const AccessPolicy& v);

}  // namespace kelmo::vault::api
