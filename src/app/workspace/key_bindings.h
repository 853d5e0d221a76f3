#pragma once
// The window's key bindings: one fixed table of rebindable commands, written
// with a "cmd-" modifier and translated when the keymap is built, plus the
// user's overrides from the settings and two fixed bindings of the SSH
// sheets. The keymap is always rebuilt whole (rebuild_keymap).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/action.h"

namespace kelmo::gui {
class App;
}

namespace kelmo::app {

enum class BindingContext : std::uint8_t { Global = 0, Workspace = 1, Lists = 2, Kubernetes = 3, Dock = 4, Ssh = 5 };

struct BindingSpec {
    std::string id;
    std::string label;
    std::string group;  // "General", "View", "Lists", "Kubernetes", "Terminal dock", "SSH"
    std::vector<std::string> defaults;
    gui::AnyAction action;
    BindingContext context = BindingContext::Global;
};

using KeybindingOverrides = std::map<std::string, std::string>;

// The 52 rows in registration order (a new list each call).
std::vector<BindingSpec> default_keybindings();
// The key-context predicate of a class; empty for Global.
std::string_view binding_predicate(BindingContext context);
// "cmd-" written as ctrl or ctrl-shift by the class and the key.
std::string platform_keystroke(std::string_view keystroke, BindingContext context);
// The translated keystrokes bound for a row, first of each kept.
std::vector<std::string> effective_keystrokes(const BindingSpec& spec, const KeybindingOverrides& overrides);
// The plain-ctrl forms bound beside a row's untouched defaults ("cmd-k", read
// as ctrl-shift-k, is also ctrl-k outside terminals and editors); none once
// the row has an override.
std::vector<std::string> ctrl_aliases(const BindingSpec& spec, const KeybindingOverrides& overrides);
// Whether rows of the two classes can be active in the same key context.
bool binding_contexts_overlap(BindingContext a, BindingContext b);
// The labels of the other rows sharing a keystroke with `spec`, in table
// order; untouched defaults never conflict (an override must be involved).
std::vector<std::string> keystroke_conflicts(const BindingSpec& spec, const std::vector<BindingSpec>& rows,
                                             const KeybindingOverrides& overrides);
// Adds every binding of the table, its ctrl aliases and the sheet bindings,
// then refreshes every window. Never removes: see rebuild_keymap.
void register_key_bindings(gui::App& app, const KeybindingOverrides& overrides);
// Clears the keymap, adds the text field's bindings, then register_key_bindings.
void rebuild_keymap(gui::App& app, const KeybindingOverrides& overrides);
// The start-up step of the keys, before any window opens (and in tests that
// build a window without the start-up): the action types, then the keymap.
void install_key_bindings(gui::App& app, const KeybindingOverrides& overrides);
// The override rule of a captured, removed ("") or reset (nullopt) shortcut.
void apply_keybinding_override(KeybindingOverrides& overrides, const std::string& id,
                               const std::optional<std::string>& value);
// The display form of the keystroke that triggers a row now, in the given
// mode: the first default as written ("Ctrl+R" for "cmd-r", whose plain ctrl
// alias is bound), or the override as it is bound; none for a removed
// shortcut, or one that another row's command takes in that mode.
// `as_bound`: a default too reads as it is bound ("Ctrl+Shift+L" for "cmd-l").
std::optional<std::string> shortcut_hint(const KeybindingOverrides& overrides, std::string_view id, bool ssh_mode,
                                         bool as_bound = false);

}  // namespace kelmo::app
