#pragma once
// Loading the organisation data into the workspace, the in-place changes of
// the organisation pages (role, policy, invitation) and the selection.
#include <string>

#include "app/ssh/account/account_forms.h"
#include "vault/org_ops.h"

namespace kelmo::app {

OrgState& org_state(SshWorkspace& ws);
const OrgState* find_org_state(const SshWorkspace& ws);

void load_organizations(SshWorkspace& ws, SshCx& cx);
// Something other than these pages wrote to the service: loads the list again and the selected
// organisation's members, invitations, policies and events with it, whatever page shows.
void reload_organizations(SshWorkspace& ws, SshCx& cx);
void on_orgs_loaded(SshWorkspace& ws, Result<std::vector<vault::Org>> result, SshCx& cx);
void select_organization(SshWorkspace& ws, const vault::Uuid& org, SshCx& cx);
void load_organization(SshWorkspace& ws, SshCx& cx);
// `serial` names the load answered (0: none, the answer is taken as the latest).
void on_organization_loaded(SshWorkspace& ws, const vault::Uuid& org, Result<vault::OrgAdminData> outcome, SshCx& cx,
                            std::uint64_t serial = 0);
void change_member_role(SshWorkspace& ws, const vault::Uuid& user, vault::OrgRole role, SshCx& cx);
void delete_policy(SshWorkspace& ws, const vault::Uuid& policy, SshCx& cx);
void revoke_invite(SshWorkspace& ws, const vault::Uuid& invite, SshCx& cx);
void load_certificate_authority(SshWorkspace& ws, SshCx& cx);
// Stores the key (or error) asked for `org`; dropped when another organisation is selected now.
void set_ca_public_key(SshWorkspace& ws, const vault::Uuid& org, Result<std::string> key, SshCx& cx);
// Demo start-up: opens the sheet about the selected organisation's first
// invitation (InviteCreated) or first member waiting (ConfirmMember), now or
// once the organisation is loaded; nothing when there is none.
void open_demo_org_sheet(SshWorkspace& ws, SshSheet kind, gui::Window& window, SshCx& cx);
// The demo organisation's authority key.
inline constexpr std::string_view kDemoCaKey =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHf7Tz2LpQw9Xe4NcRb6YuJm1Kd8Gs3Va5Oi0Ey7WnBq northwind-dev-ca";
// The three lines that make an OpenSSH server trust `key` (quoted as one shell word).
std::string ca_setup_snippet(std::string_view key);
// Owner or admin of the selected organisation.
bool may_manage(const SshWorkspace& ws);
// The service address, "/invite/" and the token.
std::string invite_link(const SshWorkspace& ws, const vault::api::Invite& invite);

}  // namespace kelmo::app
