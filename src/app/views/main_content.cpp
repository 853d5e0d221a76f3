/*
 * Builds the main column as one full-size container and fills it with the page that main_page_for
 * picks from the SSH mode, the presence of a popout target and the current view. Pages come from
 * free functions, from workspace methods or, for SSH, from a child the workspace already holds.
 */
#include "app/views/main_content.h"

#include "app/ssh/ssh_workspace.h"
#include "app/views/argo/argo_view.h"
#include "app/views/workspace_table.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"

namespace kelmo::app {

using kube::ResourceKind;

gui::AnyElement render_main_content(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx) {
    // The zero minimum width lets the page shrink below its content's width.
    auto page = gui::div().id("main-page").size_full().min_w(gui::px(0));
    switch (main_page_for(ws.ssh_mode, ws.popout_target.has_value(), ws.view)) {
        case MainPage::ResourceTable: page.child(render_workspace_table(ws, window, cx)); break;
        case MainPage::Overview: page.child(ws.render_overview(window, cx)); break;
        case MainPage::Ssh: page.child(ws.ssh_workspace); break;
        case MainPage::ArgoApps: page.child(render_argo_apps(ws, window, cx)); break;
        case MainPage::ClusterTools: page.child(ws.render_cluster_tools(window, cx)); break;
        case MainPage::PortForwards: page.child(ws.render_port_forwards_page(window, cx)); break;
        case MainPage::KelmoForwards: page.child(ws.render_forwards_page(window, cx)); break;
        // A page without a case leaves the container empty.
        default: break;
    }
    return page;
}

}  // namespace kelmo::app
