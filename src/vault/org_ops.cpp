/*
 * Carries out organization operations against the service and keeps this device's copy in step. A
 * change passes org_gate, has its keys and grants made locally, and goes out as a single request;
 * new vault keys are stored once the service has accepted it. Other people's public keys are
 * pinned before a grant is made to them. Confirming a member hands over the current vault keys,
 * while removing a confirmed one replaces them, which is why removal holds the sync lock and may
 * be tried again.
 */
#include "vault/org_ops.h"

#include <fmt/format.h>

#include "net/errors.h"
#include "vault/api/endpoints.h"
#include "vault/invite_token.h"
#include "vault/item_crypto.h"
#include "vault/service_session.h"
#include "vault/sync_pass.h"
#include "vault/vault_log.h"

namespace kelmo::vault {
namespace {

// Upper limit on whole removal attempts, the first included; only a conflict uses up more than
// one.
constexpr int kRemoveAttempts = 3;

// Turns the account check into an error that callers can return before any request is made.
Status org_gate(const Vault& vault) {
    if (!vault.require_server_account()) return Error(kOrgsNeedServer);
    return {};
}

// This user's identity and keys, copied out of the vault state so that grants can be made after
// with_state has returned.
struct Me {
    Uuid user_id;
    PublicKeys public_keys;
    PrivateKeys private_keys;
};

// Fails when there is no account or the vault is locked, since the private keys exist only in the
// unlocked state. All three values come from one read of the state and so belong together.
Result<Me> me(const Vault& vault) {
    return vault.with_state([](const VaultState& st) -> Result<Me> {
        if (!st.header) return Error("no account on this device");
        if (!st.unlocked) return Error("vault is locked");
        return Me{st.header->user_id, st.header->public_keys, st.unlocked->private_keys};
    });
}

// Stores a new vault key and writes the file; older generations stay.
Status store_keys(const Vault& vault, const std::vector<std::tuple<Uuid, std::uint32_t, Key32>>& keys) {
    // The account and lock checks are repeated here because the vault may have been locked while
    // the request was under way.
    return vault.write_back([&](VaultState& st) -> Status {
        if (!st.header) return Error("no account on this device");
        if (!st.unlocked) return Error("vault is locked");
        for (const auto& [id, generation, key] : keys) st.unlocked->body.set_vault_key(id, generation, key);
        return {};
    });
}

// The result points into members, so it is valid only while that vector lives unchanged; null
// means the user is not listed.
const api::MemberWithKeys* find_member(const std::vector<api::MemberWithKeys>& members, const Uuid& user) {
    for (const auto& m : members)
        if (m.member.user_id == user) return &m;
    return nullptr;
}

// Differences are gathered over the whole text instead of stopping at the first one, so the time
// taken does not tell where the texts part. Unequal lengths do return at once.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A snapshot of one vault of an organization, taken so that grants and ciphertexts can be built
// outside the state callback.
struct OrgVault {
    Uuid id;
    std::uint32_t generation = 0;
    // Empty when this device does not hold the key of the vault's current generation.
    std::optional<Key32> key;
    std::vector<std::pair<Uuid, VaultItem>> items;  // those the service holds
};

// Picks the vaults owned by org and pairs each with the key of its current generation, not with
// older keys that the body may still hold.
Result<std::vector<OrgVault>> org_vaults(const Vault& vault, const Uuid& org) {
    return vault.with_state([&](const VaultState& st) -> Result<std::vector<OrgVault>> {
        if (!st.header) return Error("no account on this device");
        if (!st.unlocked) return Error("vault is locked");
        const Body& b = st.unlocked->body;
        std::vector<OrgVault> out;
        for (const VaultInfo& v : b.vaults) {
            if (v.owner.org != org) continue;
            // Only items the service holds are encrypted again; one never sent goes up with the next push.
            out.push_back(OrgVault{v.id, v.key_generation, b.vault_key(v.id, v.key_generation), server_items_of_vault(b.items, v)});
        }
        return out;
    });
}

// One removal attempt; the caller holds the sync lock.
Status remove_attempt(Vault& vault, const Uuid& org, const Uuid& user, bool& conflict) {
    // Syncing at the start of each attempt means that a retry works from the state after this
    // sync, not from the one that led to the conflict.
    if (auto synced = sync_once_blocking(vault); !synced) return std::move(synced).error();
    // A 409 "conflict" from the service at any step of the attempt starts another one.
    auto members = with_session_refresh(vault, [&](const api::ApiClient& c) {
        auto r = api::get_org_members(c, org);
        // Assigned on each run of the lambda, so the flag describes the last call made and not an
        // earlier one.
        conflict = !r && r.error().is_server(409, "conflict");
        return r;
    });
    if (!members) return std::move(members).error();
    const api::MemberWithKeys* leaving = find_member(*members, user);
    if (!leaving) return Error("that person is not a member of this organization");
    api::RemoveMemberRequest request;
    std::vector<std::tuple<Uuid, std::uint32_t, Key32>> new_keys;
    // Only a confirmed member causes a rotation, because confirmation is where the grants for
    // existing vaults are made. For anyone else the request goes out with no rotations.
    if (leaving->member.status == api::MemberStatus::Confirmed) {
        std::vector<const api::MemberWithKeys*> recipients;
        // The person leaving is left out, so the new keys are never wrapped for them.
        for (const auto& m : *members)
            if (m.member.status == api::MemberStatus::Confirmed && m.member.user_id != user) recipients.push_back(&m);
        // Every recipient is pinned before the first key is made; one failure ends the attempt
        // with nothing sent.
        for (const auto* r : recipients)
            if (auto pinned = vault.pin_member_keys(r->member.user_id, r->member.email, r->public_keys); !pinned)
                return std::move(pinned).error();
        KELMO_TRY(self, me(vault));
        KELMO_TRY(vaults, org_vaults(vault, org));
        for (const OrgVault& v : vaults) {
            const Key32 key = random_key32();
            // The new number must be the same in the grants, the item ciphertexts and the stored
            // key, since grants and items are bound to it. With a vault at generation 3, all of
            // them say 4.
            const std::uint32_t next = v.generation + 1;
            api::KeyRotation rotation{v.id, next, {}, {}};
            for (const auto* r : recipients) {
                KELMO_TRY(grant, make_key_grant(self.user_id, self.private_keys, r->member.user_id, r->public_keys,
                                                v.id, next, key));
                rotation.grants.push_back(std::move(grant));
            }
            for (const auto& [id, item] : v.items) {
                // Items are encrypted from their plaintext under the new key, keeping their
                // identifiers, so the service can swap each ciphertext in place.
                KELMO_TRY(ct, encrypt_item(key, id, v.id, next, item));
                rotation.items.push_back(api::RotatedItem{id, std::move(ct)});
            }
            request.rotations.push_back(std::move(rotation));
            // Kept aside until the service accepts the removal; a refused attempt leaves no unused
            // key in the store.
            new_keys.emplace_back(v.id, next, key);
        }
    }
    auto removed = with_session_refresh(vault, [&](const api::ApiClient& c) {
        auto r = api::post_remove_member(c, org, user, request);
        conflict = !r && r.error().is_server(409, "conflict");
        return r;
    });
    if (!removed) return std::move(removed).error();
    // The member is now gone at the service. A failure from here on is returned as it is, since
    // repeating the attempt would only find that the person is no longer a member.
    conflict = false;
    if (auto stored = store_keys(vault, new_keys); !stored) return stored;
    (void)sync_once_blocking(vault);
    // Reached whether or not the sync before it succeeded: the removal stands either way.
    vault.notify_changed();
    return {};
}

}  // namespace

// Without a server account the answer is an empty list and not an error, unlike the operations
// that go through org_gate.
Result<std::vector<Org>> list_orgs_blocking(const Vault& vault) {
    if (!vault.require_server_account()) return std::vector<Org>{};
    auto fetched = with_session_refresh(vault, [](const api::ApiClient& c) { return api::get_orgs(c); });
    if (!fetched) {
        // Only a failure to reach the service falls back to the stored list. An answer that
        // refuses the request is returned as an error, so old data does not hide it.
        if (!net::is_transport_failure(fetched.error())) return std::move(fetched).error();
        return vault.with_state([](const VaultState& st) -> Result<std::vector<Org>> {
            if (!st.header) return Error("no account on this device");
            if (!st.unlocked) return Error("vault is locked");
            return st.unlocked->body.orgs;
        });
    }
    bool differed = false;
    auto written = vault.write_back([&](VaultState& st) -> Status {
        if (!st.header) return Error("no account on this device");
        if (!st.unlocked) return Error("vault is locked");
        // Compared before the stored list is overwritten; afterwards the two would be equal.
        differed = st.unlocked->body.orgs != *fetched;
        st.unlocked->body.orgs = *fetched;
        return {};
    });
    if (!written) return std::move(written).error();
    // An unchanged list raises no notice, so a listener that lists again on each notice does not
    // keep triggering itself.
    if (differed) vault.notify_changed();
    return std::move(*fetched);
}

// Does not ask the gate itself; the callers in this file have done so before they get here.
Result<std::vector<api::MemberWithKeys>> org_members_blocking(const Vault& vault, const Uuid& org) {
    return with_session_refresh(vault, [&](const api::ApiClient& c) { return api::get_org_members(c, org); });
}

// The vault's identifier and key are chosen on this side, because the grant sent along with the
// request is bound to the identifier.
Result<Org> create_org_blocking(const Vault& vault, std::string_view name) {
    if (auto gate = org_gate(vault); !gate) return std::move(gate).error();
    KELMO_TRY(self, me(vault));
    const Uuid vault_id = Uuid::random();
    const Key32 key = random_key32();
    // The creator is the first and only recipient; others get their grants when they are
    // confirmed.
    KELMO_TRY(grant, make_key_grant(self.user_id, self.private_keys, self.user_id, self.public_keys, vault_id, 1, key));
    const api::CreateOrgRequest body{Uuid::random(), std::string(name), api::NewVaultBody{vault_id, "Shared", {grant}}};
    KELMO_TRY(org, with_session_refresh(vault, [&](const api::ApiClient& c) { return api::post_create_org(c, body); }));
    // Stored only after the service has accepted the organization, and before the refresh, so the
    // key is already at hand when the new vault comes in.
    if (auto stored = store_keys(vault, {{vault_id, 1, key}}); !stored) return std::move(stored).error();
    refresh_in_background_blocking(vault);
    return org;
}

Result<VaultInfo> create_org_vault_blocking(Vault& vault, const Uuid& org, std::string_view name) {
    if (auto gate = org_gate(vault); !gate) return std::move(gate).error();
    KELMO_TRY(self, me(vault));
    KELMO_TRY(members, org_members_blocking(vault, org));
    const Uuid vault_id = Uuid::random();
    const Key32 key = random_key32();
    api::CreateVaultRequest body{api::NewVaultBody{vault_id, std::string(name), {}}};
    for (const auto& m : members) {
        // Members not yet confirmed get no grant here; confirm_member_blocking gives them one for
        // each vault of the organization.
        if (m.member.status != api::MemberStatus::Confirmed) continue;
        // A failed pin ends the call before the vault is posted, so no vault is created with
        // grants for only some of the members.
        if (auto pinned = vault.pin_member_keys(m.member.user_id, m.member.email, m.public_keys); !pinned)
            return std::move(pinned).error();
        KELMO_TRY(grant, make_key_grant(self.user_id, self.private_keys, m.member.user_id, m.public_keys, vault_id, 1, key));
        body.vault.grants.push_back(std::move(grant));
    }
    KELMO_TRY(info, with_session_refresh(vault, [&](const api::ApiClient& c) {
                  return api::post_create_org_vault(c, org, body);
              }));
    // The key made here is kept directly, without opening the grant that was sent to oneself.
    if (auto stored = store_keys(vault, {{vault_id, 1, key}}); !stored) return std::move(stored).error();
    refresh_in_background_blocking(vault);
    return info;
}

Result<api::Invite> invite_member_blocking(const Vault& vault, const Uuid& org, std::string_view email, OrgRole role) {
    if (auto gate = org_gate(vault); !gate) return std::move(gate).error();
    const api::CreateInviteRequest body{std::string(email), role};
    KELMO_TRY(created, with_session_refresh(vault, [&](const api::ApiClient& c) {
                  return api::post_create_invite(c, org, body);
              }));
    vault.notify_changed();
    // Only the invite is passed on from the service's response.
    return std::move(created.invite);
}

Status revoke_invite_blocking(const Vault& vault, const Uuid& invite) {
    if (auto gate = org_gate(vault); !gate) return gate;
    auto r = with_session_refresh(vault, [&](const api::ApiClient& c) { return api::delete_invite_request(c, invite); });
    if (!r) return std::move(r).error();
    vault.notify_changed();
    return {};
}

// Accepting brings no vault key with it: the grants are made later, by whoever confirms this
// member.
Result<Org> accept_invite_blocking(const Vault& vault, std::string_view pasted) {
    if (auto gate = org_gate(vault); !gate) return std::move(gate).error();
    const api::AcceptInviteRequest body{invite_token_from_input(pasted)};
    KELMO_TRY(org, with_session_refresh(vault, [&](const api::ApiClient& c) { return api::post_accept_invite(c, body); }));
    refresh_in_background_blocking(vault);
    return org;
}

Result<OrgAdminData> load_org_admin_blocking(const Vault& vault, const Uuid& org) {
    OrgAdminData out;
    // The gate is asked before each fetch: an account signed out or replaced meanwhile fetches no more.
    if (!vault.require_server_account()) return out;
    KELMO_TRY(members, org_members_blocking(vault, org));
    for (auto& m : members) {
        // The fingerprint shown is computed from the public keys and replaces any value that came
        // with the member. Keys that cannot be read mark that one row and do not fail the whole
        // page.
        auto fp = key_fingerprint(m.public_keys);
        m.member.key_fingerprint = fp ? *fp : "invalid keys";
        out.members.push_back(std::move(m.member));
    }
    // No role is checked here: the service decides who sees the invitations, policies and audit log, and a
    // list it refuses (or any other failure of these three) is empty, while the members are still shown.
    const auto listed = [&](auto fetch) -> std::decay_t<decltype(fetch(std::declval<const api::ApiClient&>()).value())> {
        if (!vault.require_server_account()) return {};
        auto fetched = with_session_refresh(vault, fetch);
        // An empty value of the fetched type, so the caller sees a refused list and an empty one
        // alike.
        if (!fetched) return {};
        return std::move(*fetched);
    };
    out.invites = listed([&](const api::ApiClient& c) { return api::get_org_invites(c, org); });
    out.policies = listed([&](const api::ApiClient& c) { return api::get_org_policies(c, org); });
    // A refused page is a default one, and its events are simply empty.
    out.audit_events = listed([&](const api::ApiClient& c) { return api::get_audit_page(c, org); }).events;
    return out;
}

// Makes fingerprints comparable however they were typed: "ab12-cd 34" and "AB12CD34" both give
// "AB12CD34". Anything but ASCII letters and digits is dropped, and the explicit ranges keep the
// result independent of the locale.
std::string normalize_fingerprint(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 'a' && u <= 'z') out += char(u - 'a' + 'A');
        else if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) out += c;
    }
    return out;
}

// Confirms a member by comparing the keys the service lists with the fingerprint the person read
// out, then grants them the key of every vault of the organization.
Status confirm_member_blocking(Vault& vault, const Uuid& org, const Uuid& user, std::string_view typed) {
    if (auto gate = org_gate(vault); !gate) return gate;
    if (auto synced = sync_blocking(vault); !synced) return std::move(synced).error();
    KELMO_TRY(members, org_members_blocking(vault, org));
    const api::MemberWithKeys* m = find_member(members, user);
    if (!m) return Error("that person is not a member of this organization");
    if (m->member.status == api::MemberStatus::Confirmed) return Error(m->member.email + " is already confirmed");
    KELMO_TRY(fingerprint, key_fingerprint(m->public_keys));
    // This has to come before the pin and the grants: the public keys come from the service, and
    // the typed text is what ties them to the person.
    if (!same_text(normalize_fingerprint(fingerprint), normalize_fingerprint(typed)))
        return Error(fmt::format("fingerprint mismatch: the server has {} for {}, not {}. Do not confirm; ask them to "
                                 "read their fingerprint to you again.",
                                 fingerprint, m->member.email, typed));
    // Pins the same keys that were just compared and that the grants below are made for; fetching
    // the members again in between would break that link.
    if (auto pinned = vault.pin_member_keys(m->member.user_id, m->member.email, m->public_keys); !pinned)
        return std::move(pinned).error();
    KELMO_TRY(self, me(vault));
    KELMO_TRY(vaults, org_vaults(vault, org));
    api::ConfirmMemberRequest body;
    for (const OrgVault& v : vaults) {
        // One missing key stops the confirmation before anything is sent, so nobody is confirmed
        // with access to only part of the vaults. It also guards the dereference of v.key below.
        if (!v.key) return Error(fmt::format("missing the key of vault {}; sync and retry", v.id.text()));
        // Uses the current generation and key; unlike a removal, a confirmation needs no new key.
        KELMO_TRY(grant, make_key_grant(self.user_id, self.private_keys, user, m->public_keys, v.id, v.generation, *v.key));
        body.grants.push_back(std::move(grant));
    }
    auto r = with_session_refresh(vault, [&](const api::ApiClient& c) { return api::post_confirm_member(c, org, user, body); });
    if (!r) return std::move(r).error();
    vault.notify_changed();
    return {};
}

Status set_member_role_blocking(const Vault& vault, const Uuid& org, const Uuid& user, OrgRole role) {
    if (auto gate = org_gate(vault); !gate) return gate;
    const api::RoleRequest body{role};
    auto r = with_session_refresh(vault, [&](const api::ApiClient& c) { return api::put_member_role(c, org, user, body); });
    if (!r) return std::move(r).error();
    // The role is not written to the local state here; the refresh is left to bring in what the
    // service now holds.
    refresh_in_background_blocking(vault);
    return {};
}

Status remove_member_blocking(Vault& vault, const Uuid& org, const Uuid& user) {
    if (auto gate = org_gate(vault); !gate) return gate;
    Status last;
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
        // Taken anew for each attempt and released at the end of it, so other syncs can run
        // between two attempts.
        auto guard = lock_sync_blocking(vault);
        bool conflict = false;
        last = remove_attempt(vault, org, user, conflict);
        // Success and any error other than a conflict end the loop. Two conflicts followed by a
        // success return the success; three conflicts return the third error below.
        if (last || !conflict) return last;
    }
    return last;
}

// Returns the policy as the service answered it, which may differ from the one passed in.
Result<api::AccessPolicy> save_policy_blocking(const Vault& vault, const api::AccessPolicy& policy) {
    if (auto gate = org_gate(vault); !gate) return std::move(gate).error();
    KELMO_TRY(saved, with_session_refresh(vault, [&](const api::ApiClient& c) { return api::save_policy(c, policy); }));
    vault.notify_changed();
    return saved;
}

Status delete_policy_blocking(const Vault& vault, const Uuid& policy) {
    if (auto gate = org_gate(vault); !gate) return gate;
    // The service acknowledges with {"ok": …} or with {"id": …}: the request reads either as done.
    auto r = with_session_refresh(vault, [&](const api::ApiClient& c) { return api::delete_policy_request(c, policy); });
    if (!r) return std::move(r).error();
    vault.notify_changed();
    return {};
}

Result<std::string> fetch_org_ca_key_blocking(const Vault& vault, const Uuid& org) {
    if (auto gate = org_gate(vault); !gate) return std::move(gate).error();
    KELMO_TRY(ca, with_session_refresh(vault, [&](const api::ApiClient& c) { return api::get_org_ca_key(c, org); }));
    return std::move(ca.public_key);
}

// Passes the service's answer or error straight through. Nothing is stored and no notice is
// raised, so the caller must keep the certificate.
Result<api::IssuedCertificate> issue_certificate_blocking(const Vault& vault, const Uuid& org,
                                                          std::string_view public_key, std::string_view principal,
                                                          std::string_view host) {
    if (auto gate = org_gate(vault); !gate) return std::move(gate).error();
    const api::IssueCertificateRequest body{std::string(public_key), std::string(principal), std::string(host),
                                            std::nullopt};
    return with_session_refresh(vault, [&](const api::ApiClient& c) { return api::post_issue_certificate(c, org, body); });
}

}  // namespace kelmo::vault
