#pragma once
// Carrying a plugin from the user's choice (menu entry, shortcut, start-up
// switch) to a dock tab: the read-only refusal, the confirmation, the
// command with its variables and environment.
#include <string>
#include <vector>

#include "app/dock/dock_tabs.h"
#include "app/plugins/plugin_config.h"
#include "app/plugins/plugin_vars.h"
#include "kube/resource_row.h"

namespace kelmo::gui {
class Window;
struct KeyDownEvent;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// The workspace's plugin state, loaded on first use.
const PluginConfig& workspace_plugins(Workspace& ws);
// From the render: reloads when the files changed (at most every 2 s).
void reload_plugins_if_changed(Workspace& ws);

// The context a run addresses is read-only (the forced switch, its own, the
// default); a row's run addresses `Workspace::row_context_name`.
bool plugin_context_read_only(Workspace& ws, gui::Context<Workspace>& cx, const std::string& context);
// What a run on `row` sees: the row's context (a mesh row's own cluster);
// writes that context's kubeconfig file.
PluginContext plugin_context_for_row(const Workspace& ws, const kube::ResourceRow& row);
// What a run starts: the program and each argument expanded alone, and their
// display line. The confirmation shows that line, the launch starts the rest.
struct ExpandedCommand {
    std::string program;
    std::vector<std::string> args;
    std::string line;
};
ExpandedCommand expand_plugin_command(const Plugin& plugin, const PluginContext& context);
// The command for a launch: `expand_plugin_command`'s program and arguments,
// started directly (no shell), the environment without USER, GROUPS and COL-.
DockCommand plugin_dock_command(const Plugin& plugin, const PluginContext& context);

void run_plugin(Workspace& ws, gui::Context<Workspace>& cx, Plugin plugin, const kube::ResourceRow& row);
void launch_plugin(Workspace& ws, gui::Context<Workspace>& cx, const Plugin& plugin, const PluginContext& context);
}  // namespace kelmo::app
