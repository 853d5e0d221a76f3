#pragma once
// Turning on two-factor sign-in: the service's secret shown in the sheet,
// and the first code from the authenticator confirming it.
#include <optional>
#include <string>

#include "app/ssh/account/account_forms.h"
#include "app/ssh/modal/sheet_spec.h"

namespace kelmo::app {

// "ABCD EFGH IJ": groups of four.
std::string group_secret(std::string_view secret);
// Asks the service for a secret, then opens the sheet with it.
void begin_two_factor_setup(SshWorkspace& ws, gui::Window& window, SshCx& cx);
std::optional<SheetSpec> two_factor_sheet_content(SshWorkspace& ws, const OpenSheet& open, gui::Window& window, SshCx& cx);
// True when the open sheet is the two-factor sheet.
bool submit_two_factor_sheet(SshWorkspace& ws, gui::Window& window, SshCx& cx);

}  // namespace kelmo::app
