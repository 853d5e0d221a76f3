#pragma once
// The organisation side of a server account: the organisation list, members,
// creating organisations and shared vaults, invitations, the admin data,
// confirming a member by key fingerprint, roles, removal with key rotation,
// access policies and certificates. Each blocks on the vault service: run
// it on the blocking pool.
#include <string>
#include <string_view>
#include <vector>

#include "vault/api/records.h"
#include "vault/vault.h"

namespace kelmo::vault {

inline constexpr const char* kOrgsNeedServer = "organizations need a Kelmo server account (this account is local-only)";

struct OrgAdminData {
    std::vector<api::Member> members;  // key_fingerprint as computed here
    std::vector<api::Invite> invites;
    std::vector<api::AccessPolicy> policies;
    std::vector<api::AuditEvent> audit_events;
};

// The stored list when the service cannot be reached.
Result<std::vector<Org>> list_orgs_blocking(const Vault& vault);
Result<std::vector<api::MemberWithKeys>> org_members_blocking(const Vault& vault, const Uuid& org);
Result<Org> create_org_blocking(const Vault& vault, std::string_view name);
Result<VaultInfo> create_org_vault_blocking(Vault& vault, const Uuid& org, std::string_view name);

Result<api::Invite> invite_member_blocking(const Vault& vault, const Uuid& org, std::string_view email, OrgRole role);
Status revoke_invite_blocking(const Vault& vault, const Uuid& invite);
Result<Org> accept_invite_blocking(const Vault& vault, std::string_view pasted);
// Only a failure of the members fetch fails the load.
Result<OrgAdminData> load_org_admin_blocking(const Vault& vault, const Uuid& org);

// Letters and digits, upper-cased: "zrn 1a2b ..." reads as "ZRN1A2B...".
std::string normalize_fingerprint(std::string_view text);
Status confirm_member_blocking(Vault& vault, const Uuid& org, const Uuid& user, std::string_view typed_fingerprint);
Status set_member_role_blocking(const Vault& vault, const Uuid& org, const Uuid& user, OrgRole role);
// Rotates every vault key of the organisation in the same request; retried
// after a 409 "conflict" up to three attempts in all.
Status remove_member_blocking(Vault& vault, const Uuid& org, const Uuid& user);

Result<api::AccessPolicy> save_policy_blocking(const Vault& vault, const api::AccessPolicy& policy);
Status delete_policy_blocking(const Vault& vault, const Uuid& policy);
Result<std::string> fetch_org_ca_key_blocking(const Vault& vault, const Uuid& org);
Result<api::IssuedCertificate> issue_certificate_blocking(const Vault& vault, const Uuid& org,
                                                          std::string_view public_key, std::string_view principal,
                                                          std::string_view host);

}  // namespace kelmo::vault
