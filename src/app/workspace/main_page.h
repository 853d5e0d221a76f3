#pragma once
// The main content column's one page: the SSH side in SSH mode, nothing in a
// popout window, else the page of the current view.
#include "kube/resource_kind.h"

namespace kelmo::app {

enum class MainPage { Ssh, Empty, Overview, ResourceTable, ArgoApps, PortForwards, ClusterTools, KelmoForwards };

MainPage main_page_for(bool ssh_mode, bool popout, kube::ResourceKind view);

}  // namespace kelmo::app
