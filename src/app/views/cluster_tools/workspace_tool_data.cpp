// What entering a view and every snapshot load start for the tool pages.
#include "app/views/cluster_tools/cluster_tools.h"
#include "gui/context.h"

namespace kelmo::app {

using kube::ResourceKind;

void Workspace::prepare_view(WorkspaceCx& cx, ResourceKind kind) {
    kb.tool_row_kind = ResourceKind::Other;
    if (kind == ResourceKind::ApiResources && kb.discovery.discovered_for != current_context_name())
        start_api_discovery(cx);
    // The checks' review needs only the disruption budgets; the snapshot has the rest.
    if (kind == ResourceKind::Checks) load_pod_disruption_budgets(cx, false);
}

void Workspace::refresh_tool_data(WorkspaceCx& cx) {
    if (kb.discovery.needs_discovery(current_context_name())) start_api_discovery(cx);
    if (view == ResourceKind::Dynamic) load_dynamic_resources(cx);
    if (view == ResourceKind::Checks) load_pod_disruption_budgets(cx, true);
}

}  // namespace kelmo::app
