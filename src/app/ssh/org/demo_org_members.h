#pragma once
// Demo mode's top-up of a loaded organisation: made-up teammates, an open
// invitation and an audit log, so that every organisation page has something
// to show without a team on the vault service. Nothing is stored.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/account_records.h"
#include "vault/api/records.h"

namespace kelmo::app {

struct OrgLists {
    std::vector<vault::api::Member>& members;
    std::vector<vault::api::Invite>& invites;
    std::vector<vault::api::AuditEvent>& audit_events;
};

// The demo team, as the members page lists it: an admin, two members, a
// read-only member and one waiting for confirmation.
struct DemoTeammate {
    std::string_view name, email;
    vault::OrgRole role;
    vault::api::MemberStatus status;
    int days_ago;
    std::string_view fingerprint;
};
std::span<const DemoTeammate> demo_team();
// The one open invitation's address.
std::string_view demo_invitee();
// The made-up company the demo team works for; the demo organisation bears its name.
std::string_view demo_company_name();

// Fewer than two members: five teammates are added; no invitation: one;
// an empty log: nine events, newest first. `account_email` is the signed-in
// demo account, `org_name` the organisation's name as listed.
void demo_org_members(OrgLists lists, const vault::Uuid& org, std::string_view org_name, std::string_view account_email,
                      vault::Timestamp now);

}  // namespace kelmo::app
