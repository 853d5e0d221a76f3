#pragma once
// One card of the Overview's containers list: status dot, name, state pill,
// image, chips, probe lines and the buttons into the Logs and Exec tabs and
// the port forward and set image dialogs.
#include <optional>
#include <string>

#include "app/views/ka/inspector/container_infos.h"
#include "gui/div.h"
#include "kube/resource_row.h"
#include "ui/theme.h"

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {
class Workspace;
}

namespace kelmo::app::ka {

struct ContainerCardInputs {
    const kube::ResourceRow* row = nullptr;
    bool is_pod = false;
    bool read_only = false;
    // Not read-only, and a pod, deployment, daemon set, stateful set or cron job.
    bool set_image_allowed = false;
    // The pod's per-container usage is loading; a card then leaves out its resource chips.
    bool usage_shown = false;
};

// Ready green; Completed muted; not ready orange; unreported muted at 60 %.
gui::Hsla container_dot(const ContainerInfo& info, const ui::KelmoTheme& theme);
// "Running", "CrashLoopBackOff · 7 restarts".
std::string container_state_label(const ContainerInfo& info);
// `usage`: the container's usage bars or resource details, drawn under the image line.
gui::Div container_card(const ContainerInfo& info, std::size_t index, const ContainerCardInputs& in,
                        const ui::KelmoTheme& theme, gui::Context<Workspace>& cx,
                        std::optional<gui::Div> usage = std::nullopt);
gui::Div probe_line(const std::pair<std::string, std::string>& probe, gui::Hsla label, gui::Hsla value);

}  // namespace kelmo::app::ka
