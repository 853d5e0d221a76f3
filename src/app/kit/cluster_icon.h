#pragma once
// One kubeconfig context's square icon: its look's picture, else the look's
// or the detected provider's icon and colour.
#include <optional>

#include "app/records/app_settings.h"
#include "gui/element.h"
#include "kube/context_list.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

// The icon and colour a context is drawn with when no picture shows.
struct ClusterIconChoice {
    std::string icon;
    std::optional<std::string> color;
    friend bool operator==(const ClusterIconChoice&, const ClusterIconChoice&) = default;
};
ClusterIconChoice cluster_icon_choice(const kube::ContextInfo& context, const std::optional<ClusterLook>& look);

gui::AnyElement render_cluster_icon(const kube::ContextInfo& context, const std::optional<ClusterLook>& look,
                                    float size, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
