#pragma once
// The workspace's one confirmation card, drawn by the root view: a Helm
// rollback or uninstall (kc/helm/helm_confirm.h), or a plugin run that asks
// for it (or is dangerous) with its exact command line; Cancel and confirm.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/kc/helm/helm_confirm.h"

#include "app/plugins/plugin_config.h"
#include "app/plugins/plugin_vars.h"
#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

struct PluginRunConfirm {
    Plugin plugin;
    PluginContext context;
};

using DockConfirm = std::variant<HelmRollbackConfirm, HelmUninstallConfirm, PluginRunConfirm>;

struct DockConfirmState {
    std::optional<DockConfirm> pending;
    bool busy = false;
    std::uint64_t serial = 0;  // keys the entrance
};

DockConfirmState& dock_confirm(Workspace& ws);
// Replaces any pending confirmation (clearing busy), closes the popover and
// the logs menu, and replays the entrance.
void raise_dock_confirm(Workspace& ws, gui::Context<Workspace>& cx, DockConfirm confirm);
void raise_plugin_confirm(Workspace& ws, gui::Context<Workspace>& cx, Plugin plugin, PluginContext context);
void cancel_dock_confirm(Workspace& ws, gui::Context<Workspace>& cx);
// Run: clears the card and launches the plugin; a dangerous plugin is tested
// against read-only again, since the context may have changed meanwhile.
// The Helm forms start their action (kc/helm/helm_actions.h).
void accept_dock_confirm(Workspace& ws, gui::Context<Workspace>& cx);

// "Run {label}?" and the display line of the command Run starts (program and
// arguments expanded, `expand_plugin_command`).
std::string plugin_confirm_title(const Plugin& plugin);
std::string plugin_confirm_command(const Plugin& plugin, const PluginContext& context);

// Nothing while no confirmation is pending.
std::optional<gui::AnyElement> render_dock_confirm(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
