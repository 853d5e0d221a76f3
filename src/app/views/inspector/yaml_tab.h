#pragma once
// The YAML tab: a toolbar (Clean/Full, Copy) over the object's numbered,
// coloured, selectable YAML, at most 1200 lines of it.
#include "gui/element.h"
#include "kube/resource_row.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;
struct YamlView;

// Brings the workspace's kept YAML view up to date for the row.
const YamlView& yaml_view_for(Workspace& ws, const kube::ResourceRow& row, bool dark, std::uint8_t tint);
gui::AnyElement render_yaml_tab(Workspace& ws, const kube::ResourceRow& row, gui::Window& window,
                                gui::Context<Workspace>& cx);

}  // namespace kelmo::app
