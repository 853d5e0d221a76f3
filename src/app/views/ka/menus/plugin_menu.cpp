/*
 * Builds the tail of a row's menu: the plugins that fit its kind, then History and Uninstall for
 * Helm releases. Both parts share one read-only answer, taken from the row's own context. Each
 * handler closes the popover before it acts and asks for a redraw at the end.
 */
#include "app/views/ka/menus/plugin_menu.h"

#include "app/kc/helm/helm_actions.h"
#include "app/kc/helm/helm_state.h"
#include "app/dock/plugin_runs.h"
#include "app/plugins/plugin_scopes.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "ui/menu_item.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

std::vector<AnyElement> render_plugin_menu_items(Workspace& ws, const kube::ResourceRow& row, Context<Workspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // The row's own cluster decides: in a table of several clusters that need not be the current one.
    const bool read_only = plugin_context_read_only(ws, cx, ws.row_context_name(row.id));
    std::vector<AnyElement> out;
    const auto offered = plugins_for_view(workspace_plugins(ws).plugins, row.kind, read_only);
    // The separator depends on there being plugins, so a row without any gets no stray line.
    if (!offered.empty()) out.push_back(ui::menu_separator(theme));
    for (std::size_t i = 0; i < offered.size(); ++i) {
        const Plugin& p = *offered[i];
        ui::MenuItem item;
        // The index keeps ids distinct when two plugins carry the same name.
        item.id = ElementId("kc-plugin-" + std::to_string(i) + "-" + p.name);
        item.label = p.label();
        item.icon = p.background ? "bolt" : "terminal";
        if (p.binding) item.trailing = ui::MenuTrailing::hint(p.binding->label());
        item.destructive = p.dangerous;
        // The plugin and the row are copied into the handler, because offered is a local list and
        // the click comes after this function has returned.
        out.push_back(ui::menu_item(std::move(item), theme)
                          .on_click(cx.listener([plugin = p, row](Workspace& w, const ClickEvent&, Window&, App&,
                                                                  Context<Workspace>& c) {
                              w.open_popover = OpenPopover::None;
                              run_plugin(w, c, plugin, row);
                              c.notify();
                          })));
    }
    if (row.kind == kube::ResourceKind::HelmReleases) {
        out.push_back(ui::menu_separator(theme));
        ui::MenuItem history;
        history.id = ElementId("kc-helm-history");
        history.label = "History";
        history.icon = "history";
        out.push_back(ui::menu_item(std::move(history), theme)
                          .on_click(cx.listener([key = row.id](Workspace& w, const ClickEvent&, Window&, App&,
                                                               Context<Workspace>& c) {
                              w.open_popover = OpenPopover::None;
                              // The menu may belong to a row that is not selected, so the row is
                              // selected first and the History section set before the inspector's
                              // tab is switched.
                              w.select_resource(c, key);
                              helm_state(w).section = HelmSection::History;
                              w.select_inspector_tab(c, 6);
                              c.notify();
                          })));
        // History only reads and stays available; Uninstall changes the cluster and is left out
        // when read-only. Its click goes through ask_helm_uninstall with the copied row.
        if (!read_only) {
            ui::MenuItem uninstall;
            uninstall.id = ElementId("kc-helm-uninstall");
            uninstall.label = "Uninstall";
            uninstall.icon = "trash";
            uninstall.destructive = true;
            out.push_back(ui::menu_item(std::move(uninstall), theme)
                              .on_click(cx.listener([row](Workspace& w, const ClickEvent&, Window&, App&,
                                                          Context<Workspace>& c) {
                                  w.open_popover = OpenPopover::None;
                                  ask_helm_uninstall(w, c, row);
                                  c.notify();
                              })));
        }
    }
    return out;
}

}  // namespace kelmo::app
