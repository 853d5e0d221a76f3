#pragma once
// The Argo CD applications view: a header with counts, status pills, the
// scope chip and the search box, then a loading placeholder, an empty state
// or the tree of group boxes and application cards.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workspace/workspace.h"
#include "gui/div.h"
#include "kube/argo_app.h"

namespace kelmo::app {

// The rows the filter text (trimmed) and the scope keep, as summaries in row order.
std::vector<kube::ArgoAppSummary> visible_argo_apps(const std::vector<kube::ResourceRow>& rows,
                                                    std::string_view filter_text,
                                                    const std::optional<std::string>& scope);

struct ArgoStatusCounts {
    std::size_t synced = 0, out_of_sync = 0, progressing = 0, degraded = 0, missing = 0;
    friend bool operator==(const ArgoStatusCounts&, const ArgoStatusCounts&) = default;
};
ArgoStatusCounts argo_status_counts(const std::vector<kube::ArgoAppSummary>& apps);
// "12", or "3 / 12" while a filter hides some.
std::string argo_count_text(std::size_t shown, std::size_t total);

std::optional<gui::AnyElement> render_argo_status_pill(std::string_view label, std::size_t count, gui::Hsla color);
gui::AnyElement render_argo_apps(Workspace& ws, gui::Window& window, WorkspaceCx& cx);

}  // namespace kelmo::app
