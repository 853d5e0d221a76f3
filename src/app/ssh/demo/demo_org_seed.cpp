#include "app/ssh/demo/demo_org_seed.h"

#include <filesystem>
#include <system_error>

#include "app/ssh/org/demo_org_members.h"
#include "ssh/key_material.h"
#include "vault/account_ops.h"
#include "vault/org_ops.h"

namespace kelmo::app {

namespace {

using vault::OrgRole;

// The teammates' devices live only while the seed runs.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        path = std::filesystem::temp_directory_path() / ("kelmo-demo-team-" + vault::Uuid::random().text());
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

vault::api::AccessPolicy policy(const vault::Uuid& org, std::string name, std::vector<OrgRole> roles,
                                std::vector<std::string> logins, std::vector<std::string> hosts, std::uint64_t hours) {
    vault::api::AccessPolicy p;
    p.org_id = org;
    p.name = std::move(name);
    p.roles = std::move(roles);
    p.principals = std::move(logins);
    p.host_patterns = std::move(hosts);
    p.max_ttl_secs = hours * 3600;
    return p;
}

}  // namespace

Status seed_demo_org_people_blocking(vault::Vault& owner, std::string_view server, const vault::Uuid& org,
                                     std::string_view password) {
    ScratchDir scratch;
    std::optional<vault::Vault> first_member;
    // The same team and invitation that the members page lists.
    for (const auto& t : demo_team()) {
        auto device = vault::Vault::open(scratch.path / std::string(t.email));
        if (!device) return device.error().context("opening a teammate's device");
        if (auto r = vault::register_blocking(*device, server, t.name, t.email, password); !r)
            return r.error().context("registering " + std::string(t.email));
        auto invite = vault::invite_member_blocking(owner, org, t.email, t.role);
        if (!invite) return invite.error().context("inviting " + std::string(t.email));
        if (auto joined = vault::accept_invite_blocking(*device, std::string(server) + "/invite/" + invite->token); !joined)
            return joined.error().context("joining as " + std::string(t.email));
        if (t.status != vault::api::MemberStatus::Confirmed) continue;
        const auto me = std::get<vault::StatusUnlocked>(device->status());
        if (auto c = vault::confirm_member_blocking(owner, org, me.user_id, me.key_fingerprint); !c)
            return c.error().context("confirming " + std::string(t.email));
        if (!first_member && t.role == OrgRole::Member) first_member.emplace(std::move(*device));
    }
    if (auto i = vault::invite_member_blocking(owner, org, demo_invitee(), OrgRole::Member); !i)
        return i.error().context("inviting");

    const vault::api::AccessPolicy policies[] = {
        policy(org, "Production on-call", {OrgRole::Owner, OrgRole::Admin}, {"deploy", "ops"},
               {"*.northwind.dev", "10.0.*"}, 8),
        policy(org, "Engineers read-only", {OrgRole::Member}, {"readonly"}, {"10.0.1.*"}, 4),
    };
    for (const auto& p : policies)
        if (auto saved = vault::save_policy_blocking(owner, p); !saved) return saved.error().context("saving a policy");

    // A certificate issued to a member, for the log.
    if (first_member) {
        auto key = ssh::generate_key(ssh::SshKeyAlgorithm::Ed25519, "marcus-laptop", std::nullopt);
        if (!key) return key.error().context("making a teammate's key");
        if (auto cert = vault::issue_certificate_blocking(*first_member, org, key->public_key, "readonly", "10.0.1.12"); !cert)
            return cert.error().context("issuing the demo certificate");
    }
    return {};
}

}  // namespace kelmo::app
