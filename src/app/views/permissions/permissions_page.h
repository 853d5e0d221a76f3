#pragma once
// The permissions page: subjects or roles on the left, the "Can I" checker
// or a role's bindings and rules on the right, drawn afresh every frame.
#include "app/workspace/workspace.h"
#include "gui/div.h"

namespace kelmo::app {

// What the page asks beside the sidebar: its list's widest row (up to 18.125 rem) and the
// selection's rows stacked with their names whole; more than the window leaves collapses the sidebar.
float permission_page_min_width(Workspace& ws, gui::App& app);
gui::AnyElement render_permissions(Workspace& ws, gui::Window& window, WorkspaceCx& cx);
// A list row's click: the entry becomes the selection and the answer goes.
void select_permission_entry(Workspace& ws, WorkspaceCx& cx, PermissionsFocus entry);
// Another mode drops the selection (its default applies) and the answer.
void set_permissions_mode(Workspace& ws, WorkspaceCx& cx, bool roles_listing);

}  // namespace kelmo::app
