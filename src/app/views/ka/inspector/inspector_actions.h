#pragma once
// The inspector's actions popover: a backdrop that closes it and the menu
// of what can be done with the selected object.
#include <string>
#include <vector>

#include "app/workspace/action_target.h"
#include "gui/element.h"
#include "kube/catalog/api_resource.h"
#include "kube/resource_row.h"
#include "ui/theme.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {
class Workspace;
}

namespace kelmo::app::ka {

// "kubectl get pods web-0 -n shop -o yaml"; no " -n" for cluster-scoped rows.
// Rows of the generic view name `listed_type`, the type it lists.
std::string kubectl_get_command(const kube::ResourceRow& row, const kube::ApiResourceEntry* listed_type = nullptr);

// One menu row per offered action, in the list's order; a click closes the
// popover and runs the action for the row's key.
std::vector<gui::AnyElement> action_entries(const std::vector<ActionKind>& actions, const kube::ResourceRow& row,
                                            const ui::KelmoTheme& theme, gui::Context<Workspace>& cx);

// Empty when nothing is selected; drawn while the open popover is the inspector's.
gui::AnyElement render_inspector_actions(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app::ka
