#pragma once
// Enter and Escape of the SSH sheets, bound in key context "SshSheet". The two
// actions are the window's own (workspace_actions.h); the bindings are made here.
#include <string_view>
#include <vector>

#include "app/workspace/workspace_actions.h"
#include "gui/keymap.h"

namespace kelmo::gui {
class App;
}

namespace kelmo::app::ssh_sheet {

inline constexpr std::string_view kKeyContext = "SshSheet";

// "enter" → SheetConfirm and "escape" → SheetCancel in the sheet's context.
std::vector<gui::KeyBinding> sheet_key_bindings();

// The app's start-up binds them with all the others; a window built without it
// (the tests' headless workspaces) gets them here, and never a second copy.
void register_sheet_bindings(gui::App& app);

}  // namespace kelmo::app::ssh_sheet
