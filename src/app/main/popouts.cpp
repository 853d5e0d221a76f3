// Popout windows: one window per object, brought to the front when asked
// for again; the registry forgets a window when it closes.
#include <fmt/format.h>

#include <array>

#include "app/main/window_mode.h"
#include "app/main/popouts.h"
#include "app/workspace/workspace.h"
#include "core/log.h"
#include "gui/app.h"
#include "gui/context.h"

namespace kelmo::app {

namespace {

constexpr std::array<std::string_view, 36> kKindNames{
    "Overview",     "Nodes",        "Namespaces",  "Events",          "Pods",       "Deployments",
    "DaemonSets",   "StatefulSets", "ReplicaSets", "Jobs",            "CronJobs",   "Services",
    "Ingresses",    "Endpoints",    "NetworkPolicies", "ConfigMaps",  "Secrets",    "Hpas",
    "Pvcs",         "Pvs",          "StorageClasses",  "ServiceAccounts", "Roles",  "ClusterRoles",
    "RoleBindings", "ClusterRoleBindings", "HelmReleases", "Crds",    "ArgoApps",   "PortForwards",
    "ApiResources", "Dynamic",      "Xray",        "Checks",          "Permissions", "Forwards"};

}  // namespace

std::string popout_key(std::string_view context, kube::ResourceKind kind, const std::optional<std::string>& ns,
                       std::string_view name) {
    const auto b = kube::kind_byte(kind);
    const std::string_view kind_name = b < kKindNames.size() ? kKindNames[b] : std::string_view("Other");
    return fmt::format("{}|{}|{}|{}", context, kind_name, ns.value_or(""), name);
}

std::string popout_window_title(const kube::ResourceRow& row) {
    return fmt::format("{} \u00b7 {}", row.name, kube::window_label(row.kind));
}

void Workspace::open_popout(WorkspaceCx& cx, const kube::ResourceRow& row, InspectorTab tab) {
    gui::App& app = cx;
    // A mesh row's own cluster, also when it is reached without a click (the palette).
    const std::string context = row_context_name(row.id);
    const std::string key = popout_key(context, row.kind, row.ns, row.name);
    if (auto* open = app.try_global<PopoutWindows>()) {
        for (const auto& [id, target] : open->windows) {
            if (popout_key(target.context, target.view, target.ns, target.name) == key) {
                (void)app.activate_window(id);  // a window already gone is not an error
                return;
            }
        }
    }
    gui::WindowOptions options;
    options.title = popout_window_title(row);
    options.size = {680, 920};
    options.min_size = gui::Size{480, 560};
    options.app_id = "app.trytarsk.kelmo";
    PopoutTarget target{row.kind, tab, context, row.ns, row.name, row.id};
    // Opened after this update: the new window builds a workspace of its own.
    app.post([options, target, row, deps = deps, name = row.name, weak = cx.weak_entity()](gui::App& a) mutable {
        auto opened = open_workspace_window(a, options, target, row, false, StartupOptions{}, std::move(deps));
        if (opened) {
            if (!a.quitting()) a.update_global<PopoutWindows>([&](PopoutWindows& p, gui::App&) {
                p.windows[*opened] = target;
            });
            return;
        }
        core::log_record(core::LogLevel::Error, "kelmo::workspace",
                         fmt::format("couldn't open popout panel for {}: {}", name, opened.error().chain()));
        weak.update([&](Workspace& w, WorkspaceCx& c) { w.show_error_toast(c, fmt::format("Couldn't open a window for {}", name)); });
    });
}

}  // namespace kelmo::app
