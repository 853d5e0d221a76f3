#pragma once
// Recording a new shortcut for one command of the Keybindings page: the
// application-wide interceptor that takes the next keystroke, and what that
// keystroke does to the command's override.
#include <optional>
#include <string>
#include <vector>

#include "app/records/settings_row.h"

namespace kelmo::gui {
class Window;
struct Keystroke;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// The text a recorded key press is stored as ("ctrl-shift-k"); none for a
// modifier pressed alone, which the recording lets through.
std::optional<std::string> recorded_keystroke_text(const gui::Keystroke& keystroke);

// A click on a shortcut cell: ends the row's recording, or starts recording
// `id` (replacing any other row's recording and its interceptor).
void toggle_keybinding_recording(Workspace& ws, gui::Context<Workspace>& cx, const std::string& id);
// The recorded keystroke: "escape" cancels, "delete" and "backspace" leave
// the command without shortcut, anything else becomes its shortcut.
void record_keystroke(Workspace& ws, gui::Context<Workspace>& cx, const std::string& keystroke);
// Ends a running recording without storing anything; true when one ran.
bool end_keybinding_recording(Workspace& ws);

// The Keybindings page's 52 rows in table order.
std::vector<SettingsRow> keybinding_rows(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
