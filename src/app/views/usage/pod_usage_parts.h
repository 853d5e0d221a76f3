#pragma once
// What the inspector's Overview tab places for a selected pod: the range
// selector in the containers header, each container's usage card (or its
// placeholder while loading) and the network card.
#include <optional>
#include <string>

#include "gui/div.h"
#include "kube/resource_row.h"
#include "ui/theme.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

std::optional<gui::Div> usage_range_part(const Workspace& ws, const kube::ResourceRow& pod, const ui::KelmoTheme& theme,
                                         gui::Context<Workspace>& cx);
// The pod's per-container usage is on its way: no record with containers
// yet, its fetch runs and the context was searched for Prometheus before.
// The cards then draw the meters' placeholders and leave out their
// resource chips; once the record is here the meters and details decide.
bool container_details_shown(const Workspace& ws, const kube::ResourceRow& pod, gui::Context<Workspace>& cx);
std::optional<gui::Div> container_usage_part(const Workspace& ws, const kube::ResourceRow& pod,
                                             const std::string& container, bool init, const ui::KelmoTheme& theme,
                                             gui::Context<Workspace>& cx);
std::optional<gui::Div> network_usage_part(const Workspace& ws, const kube::ResourceRow& pod,
                                           const ui::KelmoTheme& theme, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
