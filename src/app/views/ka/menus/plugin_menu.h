#pragma once
// The entries the table's row menu and the inspector's actions popover
// append after "Copy kubectl Command": one per plugin offered for the row's
// kind, and for a Helm release its "History" (and "Uninstall" when writable).
#include <vector>

#include "gui/element.h"
#include "kube/resource_row.h"

namespace kelmo::gui {
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// Separators and entries; empty when the row gets none. Each click closes the
// open popover first and acts on the copies taken now.
std::vector<gui::AnyElement> render_plugin_menu_items(Workspace& ws, const kube::ResourceRow& row,
                                                      gui::Context<Workspace>& cx);

}  // namespace kelmo::app
