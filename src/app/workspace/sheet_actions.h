#pragma once
// Enter and Escape of the SSH sheets, bound in key context "SshSheet". The two
// actions are the window's own (workspace_actions.h); the bindings are made here.
#include <string_view>
#include <vector>

#include "app/workspace/workspace_actions.h"
#include "gui/keymap.h"

namespace kelmo::app::ssh_sheet {

inline constexpr std::string_view kKeyContext = "SshSheet";

// "enter" → SheetConfirm and "escape" → SheetCancel in the sheet's context;
// the keymap takes them with every other binding (install_key_bindings).
std::vector<gui::KeyBinding> sheet_key_bindings();

}  // namespace kelmo::app::ssh_sheet
