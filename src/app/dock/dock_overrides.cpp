/*
 * Replays dock actions named in environment variables, using the same functions as the interactive
 * paths. The steps run in a fixed order: the confirmation card, then a shell tab, then the listed
 * plugin runs. Card and runs need a selected resource and are skipped without one, while the shell
 * tab does not.
 */
#include "app/dock/dock_overrides.h"

#include <string>
#include <string_view>

#include "app/dock/dock_confirm.h"
#include "app/dock/workspace_dock.h"
#include "app/kc/helm/helm_actions.h"
#include "app/plugins/plugin_runs.h"
#include "app/workspace/env_overrides.h"
#include "app/workspace/workspace.h"
#include "core/utf8.h"
#include "gui/context.h"

namespace kelmo::app {
namespace {

// Set, valid text and not empty; compared as it stands.
std::optional<std::string> dock_switch(const char* name) {
    auto v = env_value(name);
    if (!v || v->empty() || !core::valid_utf8(*v)) return std::nullopt;
    return v;
}

// The pointer leads into the workspace's plugin list, so callers copy the plugin before passing it
// to anything that changes the workspace.
const Plugin* plugin_named(Workspace& ws, std::string_view name) {
    for (const auto& p : workspace_plugins(ws).plugins)
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace

void apply_dock_overrides(Workspace& ws, gui::Context<Workspace>& cx) {
    if (auto name = dock_switch("KELMO_KC_CONFIRM"))
        if (const kube::ResourceRow* selected = ws.selected_resource()) {
            // Copied because the calls below receive the workspace and may change what the
            // selection points to.
            const kube::ResourceRow row = *selected;
            // The two Helm words are tested first, so a plugin named "uninstall" or "rollback"
            // cannot be reached through this variable.
            if (*name == "uninstall")
                ask_helm_uninstall(ws, cx, row);
            else if (*name == "rollback")
                raise_rollback_override(ws, cx, row);
            else if (const Plugin* p = plugin_named(ws, *name)) {
                // A dangerous plugin in read-only mode gets a toast here, and no card is raised.
                if (p->dangerous && plugin_context_read_only(ws, cx)) {
                    ws.show_toast(cx, p->label() + " is off in read-only mode");
                } else {
                    Plugin plugin = *p;
                    raise_plugin_confirm(ws, cx, std::move(plugin), plugin_context_for_row(ws, row));
                }
            }
        }
    // Any accepted value opens the tab; its text is not looked at.
    if (dock_switch("KELMO_KC_SHELL")) open_shell_tab(ws, cx);
    if (auto names = dock_switch("KELMO_KC_RUN"))
        if (const kube::ResourceRow* selected = ws.selected_resource()) {
            const kube::ResourceRow row = *selected;
            std::size_t start = 0;
            for (;;) {
                const auto comma = names->find(',', start);
                // Pieces are matched exactly, with no trimming: "a, b" looks for "a" and " b". A
                // name that matches no plugin is passed over and the loop goes on.
                const std::string piece = names->substr(start, comma == std::string::npos ? comma : comma - start);
                if (const Plugin* found = plugin_named(ws, piece)) {
                    const Plugin p = *found;
                    if (p.dangerous && plugin_context_read_only(ws, cx))
                        ws.show_toast(cx, p.label() + " is off in read-only mode");
                    else
                        launch_plugin(ws, cx, p, plugin_context_for_row(ws, row));
                }
                // Tested after the piece has been handled, so the last name, which has no comma
                // behind it, still runs.
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
}

}  // namespace kelmo::app
