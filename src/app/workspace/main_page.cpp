#include "app/workspace/main_page.h"

namespace kelmo::app {

using kube::ResourceKind;

MainPage main_page_for(bool ssh_mode, bool popout, ResourceKind view) {
    if (ssh_mode) return MainPage::Ssh;
    if (popout) return MainPage::Empty;
    switch (view) {
        case ResourceKind::Overview: return MainPage::Overview;
        case ResourceKind::ArgoApps: return MainPage::ArgoApps;
        case ResourceKind::PortForwards: return MainPage::PortForwards;
        case ResourceKind::ApiResources:
        case ResourceKind::Xray:
        case ResourceKind::Checks:
        case ResourceKind::Permissions: return MainPage::ClusterTools;
        case ResourceKind::KelmoForwards: return MainPage::KelmoForwards;
        default: return MainPage::ResourceTable;
    }
}

}  // namespace kelmo::app
