/*
 * Turns a configured plugin and a selected resource row into a command that runs in a dock tab.
 * run_plugin gathers the row's values into a PluginContext, asks for confirmation where needed,
 * and otherwise goes straight to launch_plugin, which expands the command and opens the tab. The
 * plugin configuration lives in the workspace's dock state and is created on first use.
 */
#include "app/dock/plugin_runs.h"

#include <chrono>
#include <memory>

#include "app/dock/dock_confirm.h"
#include "app/dock/workspace_dock.h"
#include "app/plugins/plugin_process.h"
#include "app/plugins/plugin_scopes.h"
#include "app/plugins/plugin_watch.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/input_event.h"
#include "gui/window.h"
#include "kube/catalog/column_sets.h"
#include "kube/describe/list_operations.h"
#include "kube/kubeconfig.h"

namespace kelmo::app {
namespace {

// Every access to the plugin state goes through here, so callers need not care whether it exists
// yet.
PluginState& plugin_state(Workspace& ws) {
    if (!ws.dock.plugins)
        ws.dock.plugins = std::make_shared<PluginState>(PluginState::create(std::chrono::steady_clock::now()));
    return *ws.dock.plugins;
}

}  // namespace

const PluginConfig& workspace_plugins(Workspace& ws) { return plugin_state(ws).config; }

void reload_plugins_if_changed(Workspace& ws) { plugin_state(ws).reload_if_changed(std::chrono::steady_clock::now()); }

bool plugin_context_read_only(Workspace& ws, gui::Context<Workspace>& cx, const std::string& context) {
    return ws.is_read_only(cx, context);
}

PluginContext plugin_context_for_row(const Workspace& ws, const kube::ResourceRow& row) {
    PluginContext c;
    c.context = ws.row_context_name(row.id);
    if (const kube::ContextInfo* entry = ws.row_context(row.id)) {
        c.cluster = entry->cluster;
        c.user = entry->user;
    }
    const auto& chosen = ws.inspector.selected_container;
    // The selected container counts only if this row has it; a selection left from another
    // resource is passed over and the first container is used.
    for (const auto& ctr : row.containers)
        if (chosen && ctr.name == *chosen) c.container = ctr.name;
    if (c.container.empty() && !row.containers.empty()) c.container = row.containers.front().name;
    const ResourceIdentity id = resource_identity(row.kind);
    c.resource_name = std::string(id.name);
    c.resource_group = std::string(id.group);
    c.resource_version = std::string(id.version);
    c.namespace_ = row.ns.value_or("");
    c.name = row.name;
    if (row.kind == kube::ResourceKind::Pods) c.pod = row.name;
    c.filter = ws.filter_text;
    c.columns.emplace_back("NAME", row.name);
    if (row.ns) c.columns.emplace_back("NAMESPACE", *row.ns);
    if (!id.name.empty()) {
        const auto titles = kube::builtin_columns(row.kind);
        for (std::size_t i = 0; i < titles.size() && i < row.cells.size(); ++i) {
            const std::string var = plugin_column_name(titles[i].title);
            bool taken = false;
            // Titles are compared by the variable name they turn into, not by their text, and the
            // first one wins. The NAME and NAMESPACE entries added above are therefore not
            // replaced by table cells.
            for (const auto& [t, _] : c.columns) taken = taken || plugin_column_name(t) == var;
            if (!taken) c.columns.emplace_back(std::string(titles[i].title), row.cells[i]);
        }
    }
    // A kubeconfig made for this context is preferred. If there is no directory for it or it
    // cannot be produced, the primary path is used.
    if (auto dir = plugin_kubeconfig_dir())
        if (auto k = plugin_kubeconfig(c.context, *dir)) c.kubeconfig = std::move(*k);
    if (c.kubeconfig.empty()) c.kubeconfig = kube::primary_kubeconfig_path();
    return c;
}

// Each argument is expanded by itself, so a value containing spaces stays one argument. The joined
// line is the text form that the dock's header shows.
ExpandedCommand expand_plugin_command(const Plugin& plugin, const PluginContext& context) {
    ExpandedCommand out;
    for (const auto& a : plugin.args) out.args.push_back(expand_plugin_vars(a, context));
    out.program = expand_plugin_vars(plugin.command, context);
    out.line = shell_join_command(out.program, out.args);
    return out;
}

DockCommand plugin_dock_command(const Plugin& plugin, const PluginContext& context) {
    DockCommand c;
    ExpandedCommand expanded = expand_plugin_command(plugin, context);
    c.program = std::move(expanded.program);
    c.args = std::move(expanded.args);
    c.command_line = std::move(expanded.line);
    kube::NamedEntries variables;
    for (auto& v : plugin_variables(context)) variables.emplace_back(std::move(v.name), std::move(v.value));
    c.env = kube::plugin_env_filter(variables);
    // PATH is added after the filter has run, so its value comes from plugin_path_value() and not
    // from the plugin variables.
    c.env.emplace_back("PATH", plugin_path_value());
    c.key = plugin.name;
    // With label "Logs" and resource "web-0" the tab reads "Logs · web-0"; without a resource name
    // the label stands alone.
    c.title = context.name.empty() ? plugin.label() : plugin.label() + " \u00b7 " + context.name;
    c.background = plugin.background;
    c.replace_existing = plugin.overwrite_output;
    return c;
}

// The read-only test comes first, so a dangerous plugin is refused before any question is asked.
// Dangerous plugins are confirmed even when their own confirm setting is off. The plugin is taken
// by value because the confirmation takes it over.
void run_plugin(Workspace& ws, gui::Context<Workspace>& cx, Plugin plugin, const kube::ResourceRow& row) {
    if (plugin.dangerous && plugin_context_read_only(ws, cx, ws.row_context_name(row.id))) {
        ws.show_error_toast(cx, plugin.label() + " is off in read-only mode");
        return;
    }
    PluginContext context = plugin_context_for_row(ws, row);
    if (plugin.confirm || plugin.dangerous) {
        raise_plugin_confirm(ws, cx, std::move(plugin), std::move(context));
        return;
    }
    launch_plugin(ws, cx, plugin, context);
}

// Starts the plugin at once; the read-only test and the confirmation belong to run_plugin and come
// before this call.
void launch_plugin(Workspace& ws, gui::Context<Workspace>& cx, const Plugin& plugin, const PluginContext& context) {
    open_plugin_tab(ws, cx, plugin_dock_command(plugin, context));
}

}  // namespace kelmo::app
