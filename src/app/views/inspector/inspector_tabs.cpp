#include "app/views/inspector/inspector_tabs.h"

#include "app/views/inspector/overview_tab.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/div.h"

namespace kelmo::app {

gui::AnyElement render_inspector_body(Workspace& ws, const kube::ResourceRow& row, gui::Window& window,
                                 gui::Context<Workspace>& cx) {
    switch (ws.inspector_tab) {
        // The logs panel and the Helm release panel are other subsystems' bodies.
        case kTabLogs:
        case kTabRelease: return gui::div().size_full();
        default: return render_overview_tab(ws, row, window, cx);
    }
}

}  // namespace kelmo::app
