/*
 * Hands the workspace, row, window and context unchanged to the one renderer that ws.inspector_tab
 * selects, and returns its element.
 */
#include "app/views/inspector/inspector_tabs.h"

#include "app/kc/helm/helm_release_panel.h"
#include "app/views/inspector/exec_tab.h"
#include "app/views/inspector/inspector_bodies.h"
#include "app/views/inspector/overview_tab.h"
#include "app/views/inspector/yaml_tab.h"
#include "app/views/logs/logs_panel.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/div.h"

namespace kelmo::app {

gui::AnyElement render_inspector_body(Workspace& ws, const kube::ResourceRow& row, gui::Window& window,
                                 gui::Context<Workspace>& cx) {
    // The row has no say here, so a tab that must not be shown has to be replaced beforehand, as
    // render_inspector_pane does for kTabExec when exec is not allowed.
    switch (ws.inspector_tab) {
        // The logs panel and the Helm release panel are other subsystems' bodies.
        case kTabLogs: return render_logs_panel(ws, row, window, cx);
        case kTabRelease: return render_helm_release(ws, row, window, cx);
        case kTabExec: return render_exec_tab(ws, row, window, cx);
        case kTabYaml: return render_yaml_tab(ws, row, window, cx);
        case kTabInstances: return render_instances_tab(ws, row, window, cx);
        case kTabEvents: return render_events_tab(ws, row, window, cx);
        case kTabDescribe: return render_describe_tab(ws, row, window, cx);
        // Takes in the overview and any value without a case above, so there is a body for every
        // stored tab.
        default: return render_overview_tab(ws, row, window, cx);
    }
}

}  // namespace kelmo::app
