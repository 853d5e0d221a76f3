/*
 * Joins the selected pod's usage state to the cards that draw it. Every part looks its data up
 * anew from the workspace's state and returns nothing when there is nothing to place. The lookups
 * here only read: they neither start a fetch nor create the state.
 */
#include "app/views/usage/pod_usage_parts.h"

#include <algorithm>

#include "app/views/usage/container_usage_card.h"
#include "app/views/usage/network_usage_card.h"
#include "app/views/usage/pod_usage_sampling.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"

namespace kelmo::app {

namespace {
const PodUsageState* state_of(gui::Context<Workspace>& cx) { return find_pod_usage_state(cx.app(), cx.entity_id()); }

// Gives a record only for a pod row whose key matches the last outcome. A record without
// containers counts as none, which covers a failed fetch, since that is stored as an empty record.
const kube::PodUsage* usage_with_containers(const Workspace& ws, const kube::ResourceRow& pod,
                                            gui::Context<Workspace>& cx) {
    if (pod.kind != kube::ResourceKind::Pods) return nullptr;
    const kube::PodUsage* u = pod_usage_of(state_of(cx), ws, pod);
    return u && !u->containers.empty() ? u : nullptr;
}
}  // namespace

std::optional<gui::Div> usage_range_part(const Workspace& ws, const kube::ResourceRow& pod, const ui::KelmoTheme& theme,
                                         gui::Context<Workspace>& cx) {
    if (!usage_with_containers(ws, pod, cx)) return std::nullopt;
    // A record was found just above, so the state it came from exists and the pointer is not null.
    return usage_range_selector(state_of(cx)->usage_range, theme, cx);
}

bool container_details_shown(const Workspace& ws, const kube::ResourceRow& pod, gui::Context<Workspace>& cx) {
    // Loading holds only while no record with containers is shown, so never beside the range picker.
    return pod.kind == kube::ResourceKind::Pods && pod_usage_loading(state_of(cx), ws, pod);
}

std::optional<gui::Div> container_usage_part(const Workspace& ws, const kube::ResourceRow& pod,
                                             const std::string& container, bool init, const ui::KelmoTheme& theme,
                                             gui::Context<Workspace>& cx) {
    if (pod.kind != kube::ResourceKind::Pods) return std::nullopt;
    const kube::PodUsage* u = usage_with_containers(ws, pod, cx);
    if (!u) {
        // Init containers get no placeholder because they will have no meters either.
        if (!init && pod_usage_loading(state_of(cx), ws, pod)) return render_container_usage_loading(theme);
        return std::nullopt;
    }
    // Usage and pod spec are separate lists, so both are searched by name and either may lack the
    // container.
    const auto usage = std::find_if(u->containers.begin(), u->containers.end(),
                                    [&](const auto& c) { return c.name == container; });
    const auto entry = std::find_if(pod.containers.begin(), pod.containers.end(),
                                    [&](const auto& c) { return c.name == container; });
    const bool has_usage = usage != u->containers.end(), has_entry = entry != pod.containers.end();
    // Init containers have run to their end: no meters, only their details.
    std::optional<gui::Div> meters;
    // A container missing from the record still gets meters, built from a default usage; one
    // missing from the row gets meters without requests or limits.
    if (!init)
        meters = render_container_usage(has_usage ? *usage : kube::ContainerUsage{},
                                        has_entry ? container_limits(*entry, pod.object) : ContainerLimits{}, theme);
    std::optional<gui::Div> details;
    // The details need both sides. Passing !init tells them whether meters already show the
    // requests and limits.
    if (has_usage && has_entry) details = render_container_resources(*entry, *usage, pod, !init, theme);
    if (!meters) return details;
    if (!details) return meters;
    // The inspector's container entry orders its parts: usage bars, then the
    // resource details with the marks.
    return gui::div().w_full().flex_col().gap(gui::rem(0.5f)).child(std::move(*meters)).child(std::move(*details));
}

std::optional<gui::Div> network_usage_part(const Workspace& ws, const kube::ResourceRow& pod,
                                           const ui::KelmoTheme& theme, gui::Context<Workspace>& cx) {
    const kube::PodUsage* u = usage_with_containers(ws, pod, cx);
    if (!u) return std::nullopt;
    return render_network_usage(*u, theme);
}

}  // namespace kelmo::app
