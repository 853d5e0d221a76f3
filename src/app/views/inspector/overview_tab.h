#pragma once
// The Overview tab: a scrolling column of cards for the inspected row
// (usage, metadata, containers, conditions, data, labels).
#include <string>

#include "app/views/ka/inspector/container_infos.h"
#include "gui/element.h"
#include "kube/resource_row.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// "Containers (2)", "Containers (2 + 1 init)".
std::string containers_title(const std::vector<ka::ContainerInfo>& containers);
// The object's containers, their states only from the object's own statuses.
std::vector<ka::ContainerInfo> overview_containers(const kube::ResourceRow& row);

gui::AnyElement render_overview_tab(Workspace& ws, const kube::ResourceRow& row, gui::Window& window,
                                    gui::Context<Workspace>& cx);

}  // namespace kelmo::app
