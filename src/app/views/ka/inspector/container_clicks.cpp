/*
 * Each click records the chosen container first and switches the inspector's tab last, so the tab
 * opens with the container, the log scope and the attachment already set. The shell and attach
 * handlers share attach_target, which holds a pod's row key.
 */
#include "app/views/ka/inspector/container_clicks.h"

#include "app/records/log_view.h"
#include "app/workspace/workspace.h"

namespace kelmo::app {

void show_container_logs(Workspace& ws, WorkspaceCx& cx, const std::string& container) {
    ws.inspector.selected_container = container;
    // The card's own container, even where a pod of several opens on all of them.
    if (const kube::ResourceRow* row = ws.selected_resource()) {
        LogView& v = ws.dock.logs;
        // A log target already on this row is kept; set_target runs only for a different row or
        // none.
        if (!v.target_uid || *v.target_uid != row->id) v.set_target(*row);
        v.all_containers = false;
    }
    ws.select_inspector_tab(cx, kTabLogs);
}

void open_container_shell(Workspace& ws, WorkspaceCx& cx, const std::string& container, const std::string& pod_key) {
    ws.inspector.selected_container = container;
    if (ws.inspector.attach_target == pod_key) {
        ws.inspector.attach_target.reset();
        ws.stop_exec_session();
    }
    ws.select_inspector_tab(cx, kTabExec);
}

void attach_container(Workspace& ws, WorkspaceCx& cx, const std::string& container, const std::string& pod_key) {
    ws.inspector.selected_container = container;
    if (ws.inspector.attach_target != pod_key) {
        ws.inspector.attach_target = pod_key;
        // Reached only when the target changes, so pressing Attach twice keeps the running
        // session.
        ws.stop_exec_session();
    }
    ws.select_inspector_tab(cx, kTabExec);
}

}  // namespace kelmo::app
