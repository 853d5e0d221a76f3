/*
 * Turns the workspace's selected contexts into text, counts and icons. Fewer than two selected
 * contexts mean the mesh is off, and both the scope label and the badges then fall back to the
 * current context. Contexts are referred to by index into ws.contexts, so the label and icon code
 * checks each index before using it.
 */
#include "app/views/overview/mesh_labels.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "app/kit/cluster_icon.h"
#include "app/workspace/workspace.h"
#include "gui/div.h"
#include "gui/text.h"
#include "ui/icons.h"

namespace kelmo::app {

using namespace gui;

// Indices out of range are skipped, so the result can be shorter than the input and its positions
// need not line up with it.
std::vector<std::string> mesh_context_labels(const Workspace& ws, const std::vector<std::size_t>& indices) {
    std::vector<std::string> labels;
    for (auto i : indices)
        if (i < ws.contexts.size()) labels.push_back(ws.context_label(ws.contexts[i].name));
    return labels;
}

// One context gives its name, two give "prod + staging", and three give "3 clusters".
std::string Workspace::scope_label() const {
    if (mesh_contexts.size() < 2) return current_context_name();
    if (mesh_contexts.size() == 2) {
        const auto labels = mesh_context_labels(*this, mesh_contexts);
        std::string out;
        for (const auto& l : labels) out += (out.empty() ? "" : " + ") + l;
        return out;
    }
    return fmt::format("{} clusters", mesh_contexts.size());
}

// An error outweighs a snapshot: with three contexts, two snapshots and an error on one of those
// two, size is 3, connected is 1 and any_failed is true.
MeshFigures mesh_figures(const Workspace& ws) {
    MeshFigures m;
    m.size = ws.mesh_contexts.size();
    for (auto i : ws.mesh_contexts) {
        const bool failed = ws.mesh.errors.contains(i);
        m.any_failed = m.any_failed || failed;
        if (ws.mesh.snapshots.contains(i) && !failed) ++m.connected;
    }
    return m;
}

namespace {

DefiniteLength pxl(float px) { return rem(px / 16.f); }

}  // namespace

AnyElement render_context_icon(const Workspace& ws, std::size_t index, float size, const ui::KelmoTheme& theme) {
    // The square keeps the icon's space, so the layout around it does not shift.
    if (index >= ws.contexts.size()) return div().size(pxl(size)).flex_shrink_0();
    const auto& context = ws.contexts[index];
    auto it = ws.settings.cluster_looks.find(context.name);
    std::optional<ClusterLook> look;
    if (it != ws.settings.cluster_looks.end()) look = it->second;
    return render_cluster_icon(context, look, size, theme);
}

AnyElement render_mesh_badges(const Workspace& ws, const ui::KelmoTheme& theme, float size, Hsla ring) {
    if (ws.mesh_contexts.size() < 2) return render_context_icon(ws, ws.context_index, size, theme);
    const std::size_t n = ws.mesh_contexts.size();
    const std::size_t shown = std::min<std::size_t>(n, 3);
    // The counter takes a slot of its own: three contexts show three icons, five show three icons
    // and "+2".
    const std::size_t overflow = n >= 4 ? 1 : 0;
    const float step = 0.58f * size;
    // The ring is 1.5 px of padding, and the offsets of -1.5 cancel it, so the icon itself starts
    // at slot times step.
    auto ringed = [&](std::size_t slot, AnyElement child) {
        return div()
            .absolute()
            .top(pxl(-1.5f))
            .left(pxl(static_cast<float>(slot) * step - 1.5f))
            .p(pxl(1.5f))
            .rounded(pxl(0.3f * (size + 3)))
            .bg(ring)
            .child(std::move(child));
    };
    // Absolute children add no size to their parent, so the width is worked out here: five
    // contexts at size 20 give a step of 11.6 and 20 + 3 * 11.6 = 54.8.
    auto group = div()
                     .id("mesh-badges")
                     .relative_pos()
                     .flex_shrink_0()
                     .h(pxl(size))
                     .w(pxl(size + static_cast<float>(shown + overflow - 1) * step));
    // Later children paint over earlier ones, so the counter goes in first and lies under the
    // icons.
    if (overflow)
        group.child(ringed(3, div()
                                  .id("mesh-badge-count")
                                  .size(pxl(size))
                                  .rounded(pxl(0.3f * size))
                                  .bg(ui::alpha_times(theme.color(5), 0.12f))
                                  .flex()
                                  .items_center()
                                  .justify_center()
                                  .text_size(pxl(0.45f * size))
                                  .font_weight(600)
                                  .text_color(theme.color(6))
                                  .child(fmt::format("+{}", n - 3))));
    // Added from last to first, which leaves the first context on top. Testing before the
    // decrement lets the unsigned k reach 0 without wrapping.
    for (std::size_t k = shown; k-- > 0;)
        group.child(ringed(k, render_context_icon(ws, ws.mesh_contexts[k], size, theme)));
    return group;
}

}  // namespace kelmo::app
