#pragma once
// The SSH workspace's copy of the service's organisation data: the account's
// organisations, the selected one and, for the loaded one, its members,
// invitations, policies, audit events and certificate-authority key.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "gui/list.h"
#include "vault/api/records.h"
#include "vault/account_records.h"

namespace kelmo::app {

struct OrgState {
    std::vector<vault::Org> orgs;
    bool orgs_loading = false;
    bool orgs_requested = false;  // the pages asked once for the list
    std::optional<vault::Uuid> selected;
    std::optional<vault::Uuid> loaded;
    bool org_loading = false;
    // The service changed beneath the loaded lists (the demo seed wrote to it): the next load replaces them.
    bool details_stale = false;
    // The latest load of the lists asked for; an answer to an earlier one is dropped.
    std::uint64_t details_serial = 0;
    std::vector<vault::api::Member> members;
    std::vector<vault::api::Invite> invites;
    std::vector<vault::api::AccessPolicy> policies;
    std::vector<vault::api::AuditEvent> audit_events;
    std::optional<std::string> ca_public_key;
    std::optional<std::string> ca_error;
    std::optional<vault::Uuid> ca_requested_for;  // the page asked once per organisation
    // The invite sheet's role.
    vault::OrgRole invite_role = vault::OrgRole::Member;
    // The policy the policy sheet edits (a nil id for a new one).
    std::optional<vault::api::AccessPolicy> editing_policy;
    // The members page's list (members, then the invitations under their
    // caption), and the query and counts it was sized for.
    gui::ListState member_list{0};
    std::optional<std::tuple<std::string, std::size_t, std::size_t>> member_list_shape;
};

}  // namespace kelmo::app
