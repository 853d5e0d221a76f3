#pragma once
// Demo mode's top-up of a loaded organisation: made-up teammates, an open
// invitation and an audit log, so that every organisation page has something
// to show without a team on the vault service. Nothing is stored.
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

// Fewer than two members: five teammates are added; no invitation: one;
// an empty log: nine events, newest first. `account_email` is the signed-in
// demo account, `org_name` the organisation's name as listed.
void demo_org_members(OrgLists lists, const vault::Uuid& org, std::string_view org_name, std::string_view account_email,
                      vault::Timestamp now);

}  // namespace kelmo::app
