#pragma once
// The workspace's one confirmation card, drawn by the root view: a Helm
// rollback or uninstall (raised and filled by kc/helm/helm_actions.h), or a
// plugin run that asks for it (or is dangerous) with its exact command line;
// Cancel and confirm. The card knows its forms only as records: what it says
// and what confirming does come with the form, from whoever raised it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/kit/widgets/ssh_button.h"
#include "app/records/helm_confirm_forms.h"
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

// What the card says, read again every frame (the form's facts may change
// while it is up).
struct DockConfirmText {
    std::string title;
    std::string detail;
    std::optional<std::string> command;  // shown as a command line
    std::string label;                   // the confirm button's
    SshButtonVariant variant = SshButtonVariant::Primary;
    bool runnable = true;
};

using DockConfirmSays = std::function<DockConfirmText(Workspace&, const DockConfirm&)>;
// Runs on confirm, with the card still up and not busy; it clears or keeps
// the card itself.
using DockConfirmAccept = std::function<void(Workspace&, gui::Context<Workspace>&, const DockConfirm&)>;

struct DockConfirmState {
    std::optional<DockConfirm> pending;
    DockConfirmSays says;
    DockConfirmAccept accept;
    bool busy = false;
    std::uint64_t serial = 0;  // keys the entrance
};

DockConfirmState& dock_confirm(Workspace& ws);
// Replaces any pending confirmation (clearing busy), closes the popover and
// the logs menu, and replays the entrance.
void raise_dock_confirm(Workspace& ws, gui::Context<Workspace>& cx, DockConfirm confirm, DockConfirmSays says,
                        DockConfirmAccept accept);
void raise_plugin_confirm(Workspace& ws, gui::Context<Workspace>& cx, Plugin plugin, PluginContext context);
void cancel_dock_confirm(Workspace& ws, gui::Context<Workspace>& cx);
// Runs the pending form's accept. A plugin run clears the card and launches
// the plugin; a dangerous plugin is tested against read-only again, since the
// context may have changed meanwhile.
void accept_dock_confirm(Workspace& ws, gui::Context<Workspace>& cx);

// "Run {label}?" and the display line of the command Run starts (program and
// arguments expanded, `expand_plugin_command`).
std::string plugin_confirm_title(const Plugin& plugin);
std::string plugin_confirm_command(const Plugin& plugin, const PluginContext& context);

// Nothing while no confirmation is pending.
std::optional<gui::AnyElement> render_dock_confirm(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
