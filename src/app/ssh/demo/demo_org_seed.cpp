/*
 * Builds two access policies for one organisation in memory and saves them in order through the
 * owner's vault, stopping at the first failure.
 */
#include "app/ssh/demo/demo_org_seed.h"

#include "vault/org_ops.h"

namespace kelmo::app {

namespace {

using vault::OrgRole;

// The lifetime is given in hours and stored in seconds: 8 becomes 28800 and 4 becomes 14400.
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

Status seed_demo_org_policies_blocking(vault::Vault& owner, const vault::Uuid& org) {
    const vault::api::AccessPolicy policies[] = {
        policy(org, "Production on-call", {OrgRole::Owner, OrgRole::Admin}, {"deploy", "ops"},
               {"*.nwd.dev", "10.0.*"}, 8),
        policy(org, "Engineers read-only", {OrgRole::Member}, {"readonly"}, {"10.0.1.*"}, 4),
    };
    // A failed save returns its error at once; a policy saved before it is not rolled back here.
    for (const auto& p : policies)
        if (auto saved = vault::save_policy_blocking(owner, p); !saved) return saved.error();
    return {};
}

}  // namespace kelmo::app
