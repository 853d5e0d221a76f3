/*
 * Turns each vault service operation into one HTTP exchange. Most functions pick a verb and path,
 * serialise their request record with to_json and let read_json_reply send it and decode the
 * answer into the type named in the template argument. Two calls use send_api_request directly:
 * the picture download, whose body is not JSON, and the policy deletion, whose body may have
 * either of two shapes. No state is kept here; address and token come from the ApiClient passed
 * in. The last function makes no call: it parses a picture address into the version number that
 * get_avatar needs.
 */
#include "vault/api/endpoints.h"

#include <charconv>

#include <fmt/format.h>

#include "net/http_client.h"
#include "vault/api/records_json.h"

namespace kelmo::vault::api {
namespace {

// The JSON text sent by POST calls that have no request record. Leaving the argument out would
// send no body at all, as the GET and DELETE calls do.
constexpr const char* kNull = "null";

// `rest` must bring its own leading slash and may carry a query string, as the audit call does.
std::string org_path(const Uuid& org, std::string_view rest) { return "/orgs/" + org.text() + std::string(rest); }

// Unlike org_path, this adds the slash before `action` itself, so callers pass a bare word such as
// "confirm".
std::string member_path(const Uuid& org, const Uuid& user, std::string_view action) {
    return fmt::format("/orgs/{}/members/{}/{}", org.text(), user.text(), action);
}

}  // namespace

ApiResult<PreloginResponse> post_prelogin(const ApiClient& c, const PreloginRequest& r) {
    return read_json_reply<PreloginResponse>(c, "POST", "/auth/prelogin", to_json(r));
}

ApiResult<SessionResponse> post_login(const ApiClient& c, const LoginRequest& r) {
    return read_json_reply<SessionResponse>(c, "POST", "/auth/login", to_json(r));
}

ApiResult<SessionResponse> post_register(const ApiClient& c, const RegisterRequest& r) {
    return read_json_reply<SessionResponse>(c, "POST", "/auth/register", to_json(r));
}

ApiResult<RecoverStartResponse> post_recover_start(const ApiClient& c, const RecoverStartRequest& r) {
    return read_json_reply<RecoverStartResponse>(c, "POST", "/auth/recover/start", to_json(r));
}

ApiResult<SessionResponse> post_recover_finish(const ApiClient& c, const RecoverFinishRequest& r) {
    return read_json_reply<SessionResponse>(c, "POST", "/auth/recover/finish", to_json(r));
}

ApiResult<OkResponse> post_logout(const ApiClient& c) {
    return read_json_reply<OkResponse>(c, "POST", "/auth/logout", kNull);
}

ApiResult<ServerInfo> get_server_info(const ApiClient& c) { return read_json_reply<ServerInfo>(c, "GET", "/server"); }

ApiResult<TotpBeginResponse> post_totp_begin(const ApiClient& c) {
    return read_json_reply<TotpBeginResponse>(c, "POST", "/account/totp/begin", kNull);
}

ApiResult<OkResponse> post_totp_confirm(const ApiClient& c, const TotpConfirmRequest& r) {
    return read_json_reply<OkResponse>(c, "POST", "/account/totp/confirm", to_json(r));
}

ApiResult<Profile> get_profile(const ApiClient& c) { return read_json_reply<Profile>(c, "GET", "/account"); }

// The reply body is handed back as raw bytes, so this skips read_json_reply and lowers the size
// limit from the default 32 MiB to kMaxPictureBytes.
ApiResult<std::string> get_avatar(const ApiClient& c, const Uuid& user_id, std::uint64_t version) {
    auto request = api_request(c, "GET", fmt::format("/users/{}/avatar?v={}", user_id.text(), version));
    auto reply = send_api_request(c, std::move(request), kMaxPictureBytes);
    if (!reply) {
        // The oversize case is recognised by its exact message text, so this comparison must stay
        // in step with the wording send_api_request uses. Every other failure passes through
        // unchanged, including its ServerError if it has one.
        if (reply.error().message() == "reply too large") return Error("picture too large");
        return std::move(reply).error();
    }
    return std::move(reply->body);
}

ApiResult<std::vector<Org>> get_orgs(const ApiClient& c) { return read_json_reply<std::vector<Org>>(c, "GET", "/orgs"); }

ApiResult<Org> post_create_org(const ApiClient& c, const CreateOrgRequest& r) {
    return read_json_reply<Org>(c, "POST", "/orgs", to_json(r));
}

ApiResult<VaultInfo> post_create_org_vault(const ApiClient& c, const Uuid& org, const CreateVaultRequest& r) {
    return read_json_reply<VaultInfo>(c, "POST", org_path(org, "/vaults"), to_json(r));
}

ApiResult<std::vector<Invite>> get_org_invites(const ApiClient& c, const Uuid& org) {
    return read_json_reply<std::vector<Invite>>(c, "GET", org_path(org, "/invites"));
}

ApiResult<InviteResponse> post_create_invite(const ApiClient& c, const Uuid& org, const CreateInviteRequest& r) {
    return read_json_reply<InviteResponse>(c, "POST", org_path(org, "/invites"), to_json(r));
}

ApiResult<OkResponse> delete_invite_request(const ApiClient& c, const Uuid& invite) {
    return read_json_reply<OkResponse>(c, "DELETE", "/invites/" + invite.text());
}

ApiResult<Org> post_accept_invite(const ApiClient& c, const AcceptInviteRequest& r) {
    return read_json_reply<Org>(c, "POST", "/invites/accept", to_json(r));
}

ApiResult<std::vector<MemberWithKeys>> get_org_members(const ApiClient& c, const Uuid& org) {
    return read_json_reply<std::vector<MemberWithKeys>>(c, "GET", org_path(org, "/members"));
}

ApiResult<OkResponse> post_confirm_member(const ApiClient& c, const Uuid& org, const Uuid& user,
                                          const ConfirmMemberRequest& r) {
    return read_json_reply<OkResponse>(c, "POST", member_path(org, user, "confirm"), to_json(r));
}

// A POST to a "remove" action rather than a DELETE, because the removal carries a request record
// in its body.
ApiResult<OkResponse> post_remove_member(const ApiClient& c, const Uuid& org, const Uuid& user,
                                         const RemoveMemberRequest& r) {
    return read_json_reply<OkResponse>(c, "POST", member_path(org, user, "remove"), to_json(r));
}

ApiResult<OkResponse> put_member_role(const ApiClient& c, const Uuid& org, const Uuid& user, const RoleRequest& r) {
    return read_json_reply<OkResponse>(c, "PUT", member_path(org, user, "role"), to_json(r));
}

ApiResult<std::vector<AccessPolicy>> get_org_policies(const ApiClient& c, const Uuid& org) {
    return read_json_reply<std::vector<AccessPolicy>>(c, "GET", org_path(org, "/policies"));
}

ApiResult<AccessPolicy> post_create_policy(const ApiClient& c, const Uuid& org, const PolicyRequest& r) {
    return read_json_reply<AccessPolicy>(c, "POST", org_path(org, "/policies"), to_json(r));
}

ApiResult<AccessPolicy> put_update_policy(const ApiClient& c, const Uuid& policy, const PolicyRequest& r) {
    return read_json_reply<AccessPolicy>(c, "PUT", "/policies/" + policy.text(), to_json(r));
}

// The nil id decides the route: creation needs the organisation in its path, while an update is
// addressed by the policy id alone. Both return the policy as the service reports it, so a caller
// gets the new id from the result, not from its argument.
ApiResult<AccessPolicy> save_policy(const ApiClient& c, const AccessPolicy& policy) {
    if (is_nil(policy.id)) return post_create_policy(c, policy.org_id, PolicyRequest{policy});
    return put_update_policy(c, policy.id, PolicyRequest{policy});
}

// Sends once and then tries to read the same reply twice. Going through read_json_reply for each
// form would repeat the deletion request.
ApiResult<PolicyDeleted> delete_policy_request(const ApiClient& c, const Uuid& policy) {
    auto reply = send_api_request(c, api_request(c, "DELETE", "/policies/" + policy.text()));
    if (!reply) return std::move(reply).error();
    // A service may acknowledge a deletion in either of two forms, {"ok": true} or the deleted policy's
    // {"id"}; both mean the deletion is done.
    if (auto ok = parse_reply<OkResponse>(*reply)) return PolicyDeleted{std::move(*ok)};
    // Reached only when the body did not read as OkResponse. If this reading fails too, its
    // decoding error is the one returned and the first is dropped.
    auto id = parse_reply<IdResponse>(*reply);
    if (!id) return std::move(id).error();
    return PolicyDeleted{std::move(*id)};
}

ApiResult<CaPublicKey> get_org_ca_key(const ApiClient& c, const Uuid& org) {
    return read_json_reply<CaPublicKey>(c, "GET", org_path(org, "/ca"));
}

ApiResult<IssuedCertificate> post_issue_certificate(const ApiClient& c, const Uuid& org,
                                                    const IssueCertificateRequest& r) {
    return read_json_reply<IssuedCertificate>(c, "POST", org_path(org, "/certificates"), to_json(r));
}

// Asks for one page with a fixed limit of 500; the query travels inside the path argument.
ApiResult<AuditPage> get_audit_page(const ApiClient& c, const Uuid& org) {
    return read_json_reply<AuditPage>(c, "GET", org_path(org, "/audit?limit=500"));
}

ApiResult<SyncState> get_sync_state(const ApiClient& c) { return read_json_reply<SyncState>(c, "GET", "/sync/state"); }

ApiResult<PushResponse> post_sync_push(const ApiClient& c, const PushRequest& r) {
    return read_json_reply<PushResponse>(c, "POST", "/sync/push", to_json(r));
}

ApiResult<PullResponse> post_sync_pull(const ApiClient& c, const PullRequest& r) {
    return read_json_reply<PullResponse>(c, "POST", "/sync/pull", to_json(r));
}

// The inverse of the path get_avatar builds, with the "/api/v1" that api_url puts in front. For
// the matching user, an address ending in "/avatar?v=12" gives 12; another user's id or an
// absolute address with a host fails the prefix check.
Result<std::uint64_t> avatar_version(std::string_view avatar_url, const Uuid& user_id) {
    const std::string prefix = "/api/v1/users/" + user_id.text() + "/avatar?v=";
    // substr clamps its length, so an address shorter than the prefix compares unequal instead of
    // throwing.
    if (avatar_url.substr(0, prefix.size()) != prefix) return Error("invalid picture URL");
    std::string_view rest = avatar_url.substr(prefix.size());
    // std::from_chars does not accept a plus sign, so one is skipped here: "+7" gives 7, while
    // "++7" is refused as an invalid digit. A lone "+" leaves nothing and gets the empty-string
    // error below.
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) return Error("cannot parse integer from empty string");
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (ec == std::errc::result_out_of_range) return Error("number too large to fit in target type");
    // from_chars stops at the first non-digit and still reports success, so the end pointer must
    // be checked as well: "12x" would otherwise pass as 12.
    if (ec != std::errc() || end != rest.data() + rest.size()) return Error("invalid digit found in string");
    return v;
}

}  // namespace kelmo::vault::api
