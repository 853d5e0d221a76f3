#pragma once
// The Exec tab: a header with the container bar, the status chip, Clear and
// Reconnect, over the workspace's one inspector terminal with its Live and
// Reconnect pills.
#include <vector>

#include "app/workspace/inspector_state.h"
#include "gui/element.h"
#include "kube/resource_row.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// The chip of the chosen container; 0 when none or not in the list.
std::size_t selected_chip_index(const std::vector<ExecChip>& chips, const std::optional<std::string>& container);
// The indicator's left edge under that chip: the widths before it, 2 px apart.
float chip_indicator_left(const std::vector<ExecChip>& chips, std::size_t index);

gui::AnyElement render_exec_tab(Workspace& ws, const kube::ResourceRow& row, gui::Window& window,
                                gui::Context<Workspace>& cx);

}  // namespace kelmo::app
