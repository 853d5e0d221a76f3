#pragma once
// The sign-out confirmation: what it tells about the copy it erases, and its
// submission, which closes the sessions before the vault is asked.
#include <string>

#include "app/ssh/account/account_forms.h"

namespace kelmo::app {

std::string sign_out_consequence(const SshWorkspace& ws);
void submit_sign_out_sheet(SshWorkspace& ws, gui::Window& window, SshCx& cx);

}  // namespace kelmo::app
