#pragma once
// The organisation sheets: new organisation, new vault, join, invite, the
// created invitation, member confirmation and removal; their bodies and
// what confirming them does.
#include <optional>

#include "app/ssh/editor/form_validators.h"
#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/org/org_loading.h"

namespace kelmo::app {

// Opens the sheet with its input emptied and focused.
void open_org_sheet(SshWorkspace& ws, OpenSheet sheet, gui::Window& window, SshCx& cx);
// Opens the policy sheet on a copy of `policy`, its inputs filled from it.
void open_policy_editor(SshWorkspace& ws, vault::api::AccessPolicy policy, gui::Window& window, SshCx& cx);
// A fresh policy of the organisation: roles owner, admin and member, 8 hours.
vault::api::AccessPolicy new_policy(const vault::Uuid& org);
// Nothing, or "Hours, 1 to 720".
FieldMessage policy_hours_message(std::string_view text);
// The policy sheet's lifetime field: the seconds in whole hours, at least 1.
std::uint32_t policy_lifetime_hours(std::uint32_t max_ttl_secs);
// The content of an organisation sheet; none for other kinds.
std::optional<SheetSpec> org_sheet_content(SshWorkspace& ws, const OpenSheet& open, gui::Window& window, SshCx& cx);
// True when the open sheet is an organisation sheet (handled or refused).
bool submit_org_sheet(SshWorkspace& ws, gui::Window& window, SshCx& cx);

}  // namespace kelmo::app
