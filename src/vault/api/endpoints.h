#pragma once
// Every call of the vault service, one function each: method, path, body and
// reply record. Ids go into paths in their lower-case hyphenated form.
#include <cstdint>
#include <string>
#include <vector>

#include "vault/api/api_client.h"
#include "vault/api/records.h"
#include "vault/api/requests.h"

namespace kelmo::vault::api {

inline constexpr std::size_t kMaxPictureBytes = 524'288;

// Sign-in and session.
ApiResult<PreloginResponse> post_prelogin(const ApiClient& c, const PreloginRequest& r);
ApiResult<SessionResponse> post_login(const ApiClient& c, const LoginRequest& r);
ApiResult<SessionResponse> post_register(const ApiClient& c, const RegisterRequest& r);
ApiResult<RecoverStartResponse> post_recover_start(const ApiClient& c, const RecoverStartRequest& r);
ApiResult<SessionResponse> post_recover_finish(const ApiClient& c, const RecoverFinishRequest& r);
ApiResult<OkResponse> post_logout(const ApiClient& c);

// Account.
ApiResult<ServerInfo> get_server_info(const ApiClient& c);
ApiResult<TotpBeginResponse> post_totp_begin(const ApiClient& c);
ApiResult<OkResponse> post_totp_confirm(const ApiClient& c, const TotpConfirmRequest& r);
ApiResult<Profile> get_profile(const ApiClient& c);
// The picture bytes, at most kMaxPictureBytes ("picture too large").
ApiResult<std::string> get_avatar(const ApiClient& c, const Uuid& user_id, std::uint64_t version);

// Organisations, shared vaults and invitations.
ApiResult<std::vector<Org>> get_orgs(const ApiClient& c);
ApiResult<Org> post_create_org(const ApiClient& c, const CreateOrgRequest& r);
ApiResult<VaultInfo> post_create_org_vault(const ApiClient& c, const Uuid& org, const CreateVaultRequest& r);
ApiResult<std::vector<Invite>> get_org_invites(const ApiClient& c, const Uuid& org);
ApiResult<InviteResponse> post_create_invite(const ApiClient& c, const Uuid& org, const CreateInviteRequest& r);
ApiResult<OkResponse> delete_invite_request(const ApiClient& c, const Uuid& invite);
ApiResult<Org> post_accept_invite(const ApiClient& c, const AcceptInviteRequest& r);

// Members.
ApiResult<std::vector<MemberWithKeys>> get_org_members(const ApiClient& c, const Uuid& org);
ApiResult<OkResponse> post_confirm_member(const ApiClient& c, const Uuid& org, const Uuid& user,
                                          const ConfirmMemberRequest& r);
ApiResult<OkResponse> post_remove_member(const ApiClient& c, const Uuid& org, const Uuid& user,
                                         const RemoveMemberRequest& r);
ApiResult<OkResponse> put_member_role(const ApiClient& c, const Uuid& org, const Uuid& user, const RoleRequest& r);

// Access policies, certificate authority and audit log.
ApiResult<std::vector<AccessPolicy>> get_org_policies(const ApiClient& c, const Uuid& org);
ApiResult<AccessPolicy> post_create_policy(const ApiClient& c, const Uuid& org, const PolicyRequest& r);
ApiResult<AccessPolicy> put_update_policy(const ApiClient& c, const Uuid& policy, const PolicyRequest& r);
// A nil id creates the policy in its organisation; any other updates it.
ApiResult<AccessPolicy> save_policy(const ApiClient& c, const AccessPolicy& policy);
// Either acknowledgement the service may send is success; any other body is the decoding error.
ApiResult<PolicyDeleted> delete_policy_request(const ApiClient& c, const Uuid& policy);
ApiResult<CaPublicKey> get_org_ca_key(const ApiClient& c, const Uuid& org);
ApiResult<IssuedCertificate> post_issue_certificate(const ApiClient& c, const Uuid& org,
                                                    const IssueCertificateRequest& r);
ApiResult<AuditPage> get_audit_page(const ApiClient& c, const Uuid& org);

// Synchronisation.
ApiResult<SyncState> get_sync_state(const ApiClient& c);
ApiResult<PushResponse> post_sync_push(const ApiClient& c, const PushRequest& r);
ApiResult<PullResponse> post_sync_pull(const ApiClient& c, const PullRequest& r);

// The version in a picture address "/api/v1/users/{id}/avatar?v={version}".
Result<std::uint64_t> avatar_version(std::string_view avatar_url, const Uuid& user_id);

}  // namespace kelmo::vault::api
