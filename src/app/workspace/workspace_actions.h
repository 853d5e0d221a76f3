/*
 * Stamps one empty struct per command out of a local macro, so a command is told apart by its C++
 * type and by a compile-time name string, and carries no arguments. The macro is expanded inside
 * two namespaces, one for the main commands and one for the sheets, and is undefined at the end so
 * that it doesn't leak into including files. The structs hold no behaviour; the registration
 * function declared at the bottom makes them known to a registry.
 */
#pragma once
// The window's commands as actions without data: 52 of "kelmo_workspace"
// and the two of the SSH sheets. Key bindings (key_bindings.h) dispatch them;
// the root element handles all but Quit, which is handled app-wide.
#include <string_view>

namespace kelmo::gui {
// Declared only: the registration function takes it by reference, so this header needs no gui
// include.
class ActionRegistry;
}

// ns is only turned into text and isn't checked against the enclosing namespace, so each use must
// repeat that namespace's name: (kelmo_workspace, NavUp) gives "kelmo_workspace::NavUp". With no
// members to compare, two values of one type are always equal. The closing semicolon is left to
// the use.
#define KELMO_UNIT_ACTION(ns, type)                                        \
    struct type {                                                          \
        static constexpr std::string_view name = #ns "::" #type;           \
        friend bool operator==(const type&, const type&) = default;        \
    }

namespace kelmo::app {

namespace kelmo_workspace {
KELMO_UNIT_ACTION(kelmo_workspace, NavUp);
KELMO_UNIT_ACTION(kelmo_workspace, NavDown);
KELMO_UNIT_ACTION(kelmo_workspace, NavConfirm);
KELMO_UNIT_ACTION(kelmo_workspace, EscapeAll);
KELMO_UNIT_ACTION(kelmo_workspace, CopySelection);
KELMO_UNIT_ACTION(kelmo_workspace, SelectAllText);
KELMO_UNIT_ACTION(kelmo_workspace, JumpOverview);
KELMO_UNIT_ACTION(kelmo_workspace, JumpPods);
KELMO_UNIT_ACTION(kelmo_workspace, JumpDeployments);
KELMO_UNIT_ACTION(kelmo_workspace, JumpNodes);
KELMO_UNIT_ACTION(kelmo_workspace, JumpServices);
KELMO_UNIT_ACTION(kelmo_workspace, JumpEvents);
// QuitAction below is an alias of this type, not a further action.
KELMO_UNIT_ACTION(kelmo_workspace, Quit);
KELMO_UNIT_ACTION(kelmo_workspace, OpenSettings);
KELMO_UNIT_ACTION(kelmo_workspace, OpenPalette);
KELMO_UNIT_ACTION(kelmo_workspace, ToggleMode);
KELMO_UNIT_ACTION(kelmo_workspace, RefreshCluster);
KELMO_UNIT_ACTION(kelmo_workspace, ToggleTheme);
KELMO_UNIT_ACTION(kelmo_workspace, ToggleSidebar);
KELMO_UNIT_ACTION(kelmo_workspace, FocusFilter);
KELMO_UNIT_ACTION(kelmo_workspace, ZoomIn);
KELMO_UNIT_ACTION(kelmo_workspace, ZoomOut);
KELMO_UNIT_ACTION(kelmo_workspace, ZoomReset);
KELMO_UNIT_ACTION(kelmo_workspace, ToggleDock);
KELMO_UNIT_ACTION(kelmo_workspace, DockNewTab);
KELMO_UNIT_ACTION(kelmo_workspace, DockCloseTab);
KELMO_UNIT_ACTION(kelmo_workspace, DockNextTab);
KELMO_UNIT_ACTION(kelmo_workspace, DockPrevTab);
// The tab number is part of the type because an action has no field to hold it.
KELMO_UNIT_ACTION(kelmo_workspace, DockTab1);
KELMO_UNIT_ACTION(kelmo_workspace, DockTab2);
KELMO_UNIT_ACTION(kelmo_workspace, DockTab3);
KELMO_UNIT_ACTION(kelmo_workspace, DockTab4);
KELMO_UNIT_ACTION(kelmo_workspace, DockTab5);
KELMO_UNIT_ACTION(kelmo_workspace, DockTab6);
KELMO_UNIT_ACTION(kelmo_workspace, DockTab7);
KELMO_UNIT_ACTION(kelmo_workspace, DockTab8);
KELMO_UNIT_ACTION(kelmo_workspace, DockTab9);
KELMO_UNIT_ACTION(kelmo_workspace, SshNewConnection);
KELMO_UNIT_ACTION(kelmo_workspace, SshCloseTab);
KELMO_UNIT_ACTION(kelmo_workspace, SshNextTab);
KELMO_UNIT_ACTION(kelmo_workspace, SshPrevTab);
KELMO_UNIT_ACTION(kelmo_workspace, SshNewHost);
KELMO_UNIT_ACTION(kelmo_workspace, SshLock);
KELMO_UNIT_ACTION(kelmo_workspace, SshTab1);
KELMO_UNIT_ACTION(kelmo_workspace, SshTab2);
KELMO_UNIT_ACTION(kelmo_workspace, SshTab3);
KELMO_UNIT_ACTION(kelmo_workspace, SshTab4);
KELMO_UNIT_ACTION(kelmo_workspace, SshTab5);
KELMO_UNIT_ACTION(kelmo_workspace, SshTab6);
KELMO_UNIT_ACTION(kelmo_workspace, SshTab7);
KELMO_UNIT_ACTION(kelmo_workspace, SshTab8);
KELMO_UNIT_ACTION(kelmo_workspace, SshTab9);
}  // namespace kelmo_workspace

namespace ssh_sheet {
// The ssh_sheet prefix keeps these name strings distinct from the set above.
KELMO_UNIT_ACTION(ssh_sheet, SheetConfirm);
KELMO_UNIT_ACTION(ssh_sheet, SheetCancel);
}  // namespace ssh_sheet

using QuitAction = kelmo_workspace::Quit;

// Enters the 54 action types into the registry (any JSON builds them).
void register_workspace_actions(gui::ActionRegistry& registry);

}  // namespace kelmo::app

#undef KELMO_UNIT_ACTION
