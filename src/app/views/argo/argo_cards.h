#pragma once
// The pieces of the Argo CD tree: an application card coloured by its tone,
// the box of a group, and the dashed connectors behind them.
#include <string>
#include <string_view>
#include <vector>

#include "gui/div.h"
#include "kube/argo/argo_tree.h"

namespace kelmo::gui {
class Window;
}
namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

struct ArgoToneShades {
    gui::Hsla dark, mid, light, lightest;
};
ArgoToneShades argo_tone_shades(kube::AppTone tone);
// "Sync failed", "Syncing" or the sync word.
std::string argo_sync_text(const kube::ArgoAppSummary& app);
// "owner/repo/apps/guestbook": the repository, then the chart or path.
std::string argo_repo_line(const kube::ArgoAppSummary& app);
std::string_view argo_source_icon(kube::ArgoSourceKind kind);
std::string_view argo_group_icon(kube::ArgoGroupKey::Kind kind);

gui::Div argo_card_pill(gui::Hsla background, gui::Hsla text_color, std::string text);
gui::Div argo_card_chip(gui::Hsla color, std::string_view icon, std::string text, bool monospace);
// The base slab's drop shadow: (0, 12) 22 −6 at 16 px to the rem, scaled with the window's rem size.
gui::BoxShadow argo_card_shadow(gui::Hsla mid, bool dark, float rem_size);
gui::Div render_argo_app_card(const kube::ArgoAppSummary& app, kube::ArgoRect rect, bool selected,
                              const ui::KelmoTheme& theme, float rem_size);
gui::Div render_argo_group_box(const kube::ArgoAppGroup& group, std::size_t count, kube::ArgoRect rect,
                               const ui::KelmoTheme& theme);
// The vertical run of every connector leaving one card sits halfway to the nearest box.
void paint_argo_tree_edges(const std::vector<kube::ArgoTreeEdge>& edges, gui::Hsla color, gui::Bounds bounds,
                           gui::Window& window);

}  // namespace kelmo::app
