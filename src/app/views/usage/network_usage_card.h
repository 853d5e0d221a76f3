#pragma once
// The pod's network rates with a meter per claim-backed volume, and the
// history range selector (1h, 6h, 24h) of the containers list.
#include <optional>

#include "gui/div.h"
#include "kube/metrics/usage_records.h"
#include "ui/theme.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

// Nothing without a receive rate and without volumes.
std::optional<gui::Div> render_network_usage(const kube::PodUsage& usage, const ui::KelmoTheme& theme);
gui::Div usage_range_option(kube::UsageRange option, kube::UsageRange current, const ui::KelmoTheme& theme,
                            gui::Context<Workspace>& cx);
gui::Div usage_range_selector(kube::UsageRange current, const ui::KelmoTheme& theme, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
