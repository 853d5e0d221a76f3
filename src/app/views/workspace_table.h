#pragma once
// The resource table fed from the workspace: its prepared page, columns,
// load state and the handlers that change the workspace.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/records/app_settings.h"
#include "gui/element.h"
#include "kube/context_list.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

gui::AnyElement render_workspace_table(Workspace& workspace, gui::Window& window, gui::Context<Workspace>& cx);

// Each context of the list, in list order, with its look when one is stored.
using ContextWithLook = std::pair<kube::ContextInfo, std::optional<ClusterLook>>;
std::vector<ContextWithLook> contexts_with_looks(const Workspace& ws);
// The view's title: the chosen type's plural in the Resources view, else the kind's title.
std::string table_view_title(const Workspace& ws);

}  // namespace kelmo::app
