#pragma once
// The sign-out confirmation: what it tells about the copy it erases, and its
// submission, which closes the sessions before the vault is asked.
#include <string_view>

#include "app/ssh/account/account_forms.h"

namespace kelmo::app {

inline constexpr std::string_view kSignOutConsequence =
    "This PC's copy of the vault is erased. Synced data stays on the server.";
void submit_sign_out_sheet(SshWorkspace& ws, gui::Window& window, SshCx& cx);

}  // namespace kelmo::app
