/*
 * Maps each record of the service's replies to its JSON keys at compile time. A JsonRecord
 * specialisation gives a record name and a tuple that pairs key text with member pointers, so a
 * generic reader can fill the struct and no record needs parsing code of its own. Three helper
 * macros decide whether a key is required, optional or defaulted. Nested records and enums are
 * described by tables of their own. A specialisation has to be seen before the first code that
 * would instantiate it, so code reading these types must include this header first.
 */
#pragma once
// Field tables of the vault service's reply records for the strict reader.
#include "vault/account_records_json.h"
#include "vault/api/records.h"
#include "vault/vault_item_json.h"

namespace kelmo::core {

// The member name is both key text and pointer: KELMO_F(T, user_id) becomes json_field("user_id",
// &T::user_id). Renaming a member therefore renames its key on the wire, while a misspelt member
// does not compile.
#define KELMO_F(T, k) json_field(#k, &T::k)
// For values that may be missing from a good reply. Users must test such a member first, as
// refresh_avatar_blocking does with avatar_url.
#define KELMO_O(T, k) json_optional(#k, &T::k)
// For keys that may be left out, in which case the member takes a default.
#define KELMO_D(T, k) json_default(#k, &T::k)

// Both halves are required, so a reply with just one of them fails instead of giving a half-filled
// signature.
template <>
struct JsonRecord<vault::HybridSignature> {
    using T = vault::HybridSignature;
    // The name is a literal of its own and does not follow a rename of the type.
    static constexpr std::string_view name = "HybridSignature";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, ed25519), KELMO_F(T, mldsa65));
};

// Grants travel both ways. The eight keys and their order match write_json for KeyGrant in
// requests.cpp, so change both together.
template <>
struct JsonRecord<vault::KeyGrant> {
    using T = vault::KeyGrant;
    static constexpr std::string_view name = "KeyGrant";
    static constexpr auto fields =
        std::make_tuple(KELMO_F(T, vault_id), KELMO_F(T, user_id), KELMO_F(T, key_generation), KELMO_F(T, granted_by),
                        KELMO_F(T, kem_ct_x25519), KELMO_F(T, kem_ct_mlkem768), KELMO_F(T, wrapped_key),
                        KELMO_F(T, signature));
};

// Order matters here, since the array form finds members by position. Eleven required entries come
// first and two defaulted ones last, so arrays of 11 to 13 elements can be matched; a required
// entry added at the end would break the shorter ones. avatar_url is defaulted here but optional
// in Profile and Member, so a change to one rule does not reach all three.
template <>
struct JsonRecord<vault::AccountBundle> {
    using T = vault::AccountBundle;
    static constexpr std::string_view name = "AccountBundle";
    static constexpr auto fields = std::make_tuple(
        KELMO_F(T, user_id), KELMO_F(T, email), KELMO_F(T, name), KELMO_F(T, kdf_salt), KELMO_F(T, kdf),
        KELMO_F(T, wrapped_user_key), KELMO_F(T, recovery_wrapped_user_key), KELMO_F(T, encrypted_private_keys),
        KELMO_F(T, public_keys), KELMO_F(T, totp_enabled), KELMO_F(T, personal_vault_id),
        // The last two have defaults: the shortest array form stops after personal_vault_id.
        // The general reply rule would read a null is_admin as false; this record's own rule makes a null flag a
        // type error, and the narrower rule wins. Neither our service nor a stored file sends null here.
        KELMO_D(T, is_admin), KELMO_D(T, avatar_url));
};

// A token that comes without its expiry or account makes the whole reply fail.
template <>
struct JsonRecord<vault::SessionResponse> {
    using T = vault::SessionResponse;
    static constexpr std::string_view name = "SessionResponse";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, token), KELMO_F(T, expires_at), KELMO_F(T, account));
};

// Answers the PreloginRequest, which holds just an email. RegisterRequest sends the same two keys
// in the other direction.
template <>
struct JsonRecord<vault::api::PreloginResponse> {
    using T = vault::api::PreloginResponse;
    static constexpr std::string_view name = "PreloginResponse";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, kdf_salt), KELMO_F(T, kdf));
};

// Answers RecoverStartRequest. The wrapped key has the same key name under which RegisterRequest
// uploads it.
template <>
struct JsonRecord<vault::api::RecoverStartResponse> {
    using T = vault::api::RecoverStartResponse;
    static constexpr std::string_view name = "RecoverStartResponse";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, user_id), KELMO_F(T, recovery_wrapped_user_key));
};

// The flag is required, so an empty object is an error and does not read as false or true.
template <>
struct JsonRecord<vault::api::OkResponse> {
    using T = vault::api::OkResponse;
    static constexpr std::string_view name = "OkResponse";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, ok));
};

template <>
struct JsonRecord<vault::api::IdResponse> {
    using T = vault::api::IdResponse;
    static constexpr std::string_view name = "IdResponse";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, id));
};

// The four defaulted entries stand last, so a reply that ends after smtp_enabled still reads.
template <>
struct JsonRecord<vault::api::ServerInfo> {
    using T = vault::api::ServerInfo;
    static constexpr std::string_view name = "ServerInfo";
    static constexpr auto fields = std::make_tuple(
        KELMO_F(T, version), KELMO_F(T, signups_allowed), KELMO_O(T, public_url), KELMO_F(T, smtp_enabled),
        // A missing flag is false, but a null one is a type error: this record's own rule, which is narrower than
        // the general reply rule that would read null as false. A null setup flag must not pass as "set up".
        KELMO_D(T, billing), KELMO_D(T, setup_needed), KELMO_D(T, magic_link), KELMO_D(T, web_url));
};

// TotpConfirmRequest is the counterpart that sends a code back.
template <>
struct JsonRecord<vault::api::TotpBeginResponse> {
    using T = vault::api::TotpBeginResponse;
    static constexpr std::string_view name = "TotpBeginResponse";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, otpauth_url), KELMO_F(T, secret));
};

// user_id is required because refresh_avatar_blocking compares it with the local account before it
// uses the picture. A missing avatar_url is a real answer there: it clears the stored picture.
template <>
struct JsonRecord<vault::api::Profile> {
    using T = vault::api::Profile;
    static constexpr std::string_view name = "Profile";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, user_id), KELMO_O(T, avatar_url));
};

template <>
struct JsonEnumNames<vault::api::MemberStatus> {
    // The array holds words without enumerators, so their order is all that ties them to
    // MemberStatus. A third word needs the size raised too, or it does not compile; a size larger
    // than the list leaves an empty word.
    static constexpr std::array<std::string_view, 2> names = {"accepted", "confirmed"};
};

// The status word is looked up in the name table just above.
template <>
struct JsonRecord<vault::api::Member> {
    using T = vault::api::Member;
    static constexpr std::string_view name = "Member";
    static constexpr auto fields =
        std::make_tuple(KELMO_F(T, user_id), KELMO_F(T, email), KELMO_F(T, name), KELMO_F(T, role), KELMO_F(T, status),
                        KELMO_F(T, key_fingerprint), KELMO_F(T, joined_at), KELMO_O(T, avatar_url));
};

// The member is nested, not flattened: its keys sit in an object under "member", beside
// "public_keys".
template <>
struct JsonRecord<vault::api::MemberWithKeys> {
    using T = vault::api::MemberWithKeys;
    static constexpr std::string_view name = "MemberWithKeys";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, member), KELMO_F(T, public_keys));
};

template <>
struct JsonRecord<vault::api::Invite> {
    using T = vault::api::Invite;
    static constexpr std::string_view name = "Invite";
    static constexpr auto fields =
        std::make_tuple(KELMO_F(T, id), KELMO_F(T, org_id), KELMO_F(T, org_name), KELMO_F(T, email), KELMO_F(T, role),
                        KELMO_F(T, token), KELMO_F(T, expires_at), KELMO_F(T, accepted));
};

// link may be missing but emailed may not, so callers must handle a reply without a link.
template <>
struct JsonRecord<vault::api::InviteResponse> {
    using T = vault::api::InviteResponse;
    static constexpr std::string_view name = "InviteResponse";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, invite), KELMO_O(T, link), KELMO_F(T, emailed));
};

// Same seven keys in the same order as write_json for AccessPolicy. A policy read here can go back
// in a PolicyRequest, so a key added on one side alone would be dropped on that round trip.
template <>
struct JsonRecord<vault::api::AccessPolicy> {
    using T = vault::api::AccessPolicy;
    static constexpr std::string_view name = "AccessPolicy";
    static constexpr auto fields =
        std::make_tuple(KELMO_F(T, id), KELMO_F(T, org_id), KELMO_F(T, name), KELMO_F(T, roles), KELMO_F(T, principals),
                        KELMO_F(T, host_patterns), KELMO_F(T, max_ttl_secs));
};

template <>
struct JsonRecord<vault::api::CaPublicKey> {
    using T = vault::api::CaPublicKey;
    static constexpr std::string_view name = "CaPublicKey";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, public_key));
};

// The request may leave ttl_secs null, so the two validity bounds are required here to tell the
// caller what was granted.
template <>
struct JsonRecord<vault::api::IssuedCertificate> {
    using T = vault::api::IssuedCertificate;
    static constexpr std::string_view name = "IssuedCertificate";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, certificate), KELMO_F(T, principals),
                                                   KELMO_F(T, valid_after), KELMO_F(T, valid_before),
                                                   KELMO_F(T, serial));
};

// org_id and ip are the two members that may be missing; code that lists events has to cope with
// either.
template <>
struct JsonRecord<vault::api::AuditEvent> {
    using T = vault::api::AuditEvent;
    static constexpr std::string_view name = "AuditEvent";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, id), KELMO_O(T, org_id), KELMO_F(T, actor_email),
                                                   KELMO_F(T, action), KELMO_F(T, target), KELMO_O(T, ip),
                                                   KELMO_F(T, at));
};

template <>
struct JsonRecord<vault::api::AuditPage> {
    using T = vault::api::AuditPage;
    static constexpr std::string_view name = "AuditPage";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, events));
};

// The deleted flag is required, so a reply that lacks it fails and a removed item cannot pass for
// a live one.
template <>
struct JsonRecord<vault::api::ItemEnvelope> {
    using T = vault::api::ItemEnvelope;
    static constexpr std::string_view name = "ItemEnvelope";
    static constexpr auto fields =
        std::make_tuple(KELMO_F(T, id), KELMO_F(T, vault_id), KELMO_F(T, kind), KELMO_F(T, revision),
                        KELMO_F(T, key_generation), KELMO_F(T, ciphertext), KELMO_F(T, deleted),
                        KELMO_F(T, updated_at), KELMO_F(T, updated_by));
};

// seq stays outside the envelope. PullRequest sends such a number per vault as its cursor.
template <>
struct JsonRecord<vault::api::PulledItem> {
    using T = vault::api::PulledItem;
    static constexpr std::string_view name = "PulledItem";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, seq), KELMO_F(T, envelope));
};

// has_more is required, so a cut-off reply cannot pass for the last page.
template <>
struct JsonRecord<vault::api::PullResponse> {
    using T = vault::api::PullResponse;
    static constexpr std::string_view name = "PullResponse";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, items), KELMO_F(T, has_more));
};

// current may be missing, so test it before using the service's copy.
template <>
struct JsonRecord<vault::api::PushConflict> {
    using T = vault::api::PushConflict;
    static constexpr std::string_view name = "PushConflict";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, id), KELMO_F(T, reason), KELMO_O(T, current));
};

// Both lists are required: a reply without "conflicts" fails instead of reading as a push with
// none.
template <>
struct JsonRecord<vault::api::PushResponse> {
    using T = vault::api::PushResponse;
    static constexpr std::string_view name = "PushResponse";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, accepted), KELMO_F(T, conflicts));
};

// A subset of the AccountBundle keys, without any key material.
template <>
struct JsonRecord<vault::api::AccountSummary> {
    using T = vault::api::AccountSummary;
    static constexpr std::string_view name = "AccountSummary";
    static constexpr auto fields =
        std::make_tuple(KELMO_F(T, user_id), KELMO_F(T, email), KELMO_F(T, name), KELMO_F(T, totp_enabled));
};

template <>
struct JsonRecord<vault::api::UserKeys> {
    using T = vault::api::UserKeys;
    static constexpr std::string_view name = "UserKeys";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, user_id), KELMO_F(T, email), KELMO_F(T, public_keys));
};

// All five parts are required. A missing "grants" or "vaults" is an error and is not taken as an
// empty list, which a caller could mistake for lost access.
template <>
struct JsonRecord<vault::api::SyncState> {
    using T = vault::api::SyncState;
    static constexpr std::string_view name = "SyncState";
    static constexpr auto fields = std::make_tuple(KELMO_F(T, account), KELMO_F(T, orgs), KELMO_F(T, vaults),
                                                   KELMO_F(T, grants), KELMO_F(T, users));
};

#undef KELMO_F
#undef KELMO_O
#undef KELMO_D

}  // namespace kelmo::core
