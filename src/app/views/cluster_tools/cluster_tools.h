#pragma once
// What the cluster tool pages (API resources, X-ray, checks, permissions)
// share: the label and icon of every view, the page frame's header controls
// (namespace chip, filter field) and the page card.
#include <string_view>
#include <vector>

#include "app/workspace/workspace.h"
#include "gui/div.h"
#include "ui/theme.h"

namespace kelmo::app {

std::string_view view_label(kube::ResourceKind kind);
// An icon of the embedded set, or "logo:<name>" for a full-colour logo.
std::string_view kind_icon(kube::ResourceKind kind);
bool is_tool_view(kube::ResourceKind kind);

// The chip "kb-clear-ns" of the selected namespace ("ns:" and its name), which
// clears the scope when clicked; none while every namespace is shown.
std::optional<gui::AnyElement> tool_namespace_chip(Workspace& ws, WorkspaceCx& cx, const ui::KelmoTheme& theme);
// The workspace filter as a search field `width` px wide, with "kb-clear-filter" while it holds text.
gui::AnyElement tool_filter_field(Workspace& ws, WorkspaceCx& cx, float width, const ui::KelmoTheme& theme);
// The present elements (optionals), in order.
template <class... Opt>
std::vector<gui::AnyElement> collect_present_elements(Opt&&... elements) {
    std::vector<gui::AnyElement> out;
    auto add = [&](auto&& e) {
        if (e) out.push_back(std::move(*e));
    };
    (add(elements), ...);
    return out;
}

}  // namespace kelmo::app
