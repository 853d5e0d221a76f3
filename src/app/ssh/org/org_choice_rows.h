#pragma once
// The organisation pages' and sheets' choice rows: the organisation menu,
// the invitation's role list and the policy sheet's role chips. Choosing
// only changes the open sheet's pending state; its confirm button saves.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ssh/account/account_forms.h"
#include "gui/element.h"
#include "vault/account_records.h"

namespace kelmo::app {

// "1 member", "0 members", "12 members".
std::string member_count_text(std::uint32_t count);
// "Owner · 1 member".
std::string organization_subtitle(const vault::Org& org);
// One menu row per organisation, "org-<id>", the selected one checked.
std::vector<gui::AnyElement> organization_rows(const std::vector<vault::Org>& orgs,
                                               const std::optional<vault::Uuid>& selected, SshCx& cx);
// Admin, Member and Read only ("inv-role-1" ...); never Owner.
std::vector<gui::AnyElement> invite_role_options(vault::OrgRole current, SshCx& cx);
// All four roles as badges ("pol-role-0" ...), dimmed when not in `roles`.
std::vector<gui::AnyElement> policy_role_chips(const std::vector<vault::OrgRole>& roles, SshCx& cx);

// Closes the dropdown; stores the role only while the invitation sheet is open.
void choose_invite_role(SshWorkspace& ws, vault::OrgRole role, SshCx& cx);
// Removes the role from the policy sheet's list, or appends it at the end.
void toggle_policy_role(SshWorkspace& ws, vault::OrgRole role, SshCx& cx);

}  // namespace kelmo::app
