/*
 * Builds the Overview tab as a column of cards, read afresh from the row on each draw. The
 * metadata card is always present; the others are added only when the row or the usage helpers
 * have something to show. ensure_pod_usage runs before the network, range and container parts are
 * asked for. The one piece of state switched here is ws.inspector.reveal_secrets, which the button
 * in the data card flips and all data entries share.
 */
#include "app/views/inspector/overview_tab.h"

#include <fmt/format.h>

#include "app/views/inspector/inspector_pieces.h"
#include "app/views/ka/inspector/container_card.h"
#include "app/views/usage/pod_usage_parts.h"
#include "app/views/usage/pod_usage_sampling.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/buttons.h"
#include "ui/surfaces.h"

namespace kelmo::app {

using namespace gui;
using ui::KelmoTheme;

namespace {

Div card(const KelmoTheme& theme, float gap) { return ui::inset_surface(theme).p(ipx(14)).flex_col().gap(ipx(gap)); }

// Each row takes its text from the absolute amount and its bar from the separate percent, so the
// two are not derived from one another here.
Div usage_card(const kube::RowUsage& u, const KelmoTheme& theme) {
    // Filled by position as value, label, track, high: colour 21 is the high one, while each row
    // passes its own normal colour last.
    const MeterColors colors{theme.color(5), theme.color(7), theme.color(11), theme.color(21)};
    return card(theme, 9)
        .child(inspector_section_title("Usage", theme))
        .child(usage_meter_row(colors, "CPU", cpu_usage_text(u.cpu_cores), u.cpu_percent, theme.color(23)))
        .child(usage_meter_row(colors, "Disk", size_usage_text(u.storage_gib), u.storage_percent, theme.color(26)))
        .child(usage_meter_row(colors, "Memory", size_usage_text(u.memory_gib), u.memory_percent, theme.color(22)));
}

// Name, Age and UID are always listed, the UID being the row's id; the other lines appear only
// when their optional field is set.
Div metadata_card(const kube::ResourceRow& row, const KelmoTheme& theme) {
    auto c = card(theme, 8).id("insp-metadata").child(inspector_section_title("Metadata", theme)).child(metadata_row("Name", row.name, theme));
    if (row.ns) c.child(metadata_row("Namespace", *row.ns, theme));
    c.child(metadata_row("Age", row.age, theme)).child(metadata_row("UID", row.id, theme));
    if (row.owner) c.child(metadata_row("Controlled By", *row.owner, theme));
    if (row.message) c.child(metadata_row("Message", *row.message, theme));
    return c;
}

}  // namespace

// Init containers are counted apart from the rest: three containers, one of them init, give
// "Containers (2 + 1 init)". Without any init container the second part is dropped.
std::string containers_title(const std::vector<ka::ContainerInfo>& containers) {
    std::size_t init = 0;
    for (const auto& c : containers) init += c.init ? 1 : 0;
    const std::size_t regular = containers.size() - init;
    if (init == 0) return fmt::format("Containers ({})", regular);
    return fmt::format("Containers ({} + {} init)", regular, init);
}

// Only the object's own statuses: a template (Deployment, CronJob) or a
// container the cluster has not reported yet shows no state.
std::vector<ka::ContainerInfo> overview_containers(const kube::ResourceRow& row) {
    return ka::container_infos(row.kind, row.object);
}

AnyElement render_overview_tab(Workspace& ws, const kube::ResourceRow& row, Window&, Context<Workspace>& cx) {
    const KelmoTheme theme = KelmoTheme::global(cx);
    auto column = div().id("insp-overview-scroll").size_full().overflow_y_scroll().flex_col().gap(ipx(10));
    if (row.usage) column.child(usage_card(*row.usage, theme));
    // Runs on every draw of this tab, whatever the row's kind, and before the parts below that
    // show usage.
    ensure_pod_usage(ws, cx);
    // An empty result adds no child, so the column keeps no gap for it.
    if (auto network = network_usage_part(ws, row, theme, cx)) column.child(std::move(*network));
    column.child(metadata_card(row, theme));

    const auto containers = overview_containers(row);
    if (!containers.empty()) {
        auto head = div().flex_row().items_center().justify_between().child(
            div().text_size(ipx(11.5f)).font_weight(500).text_color(theme.color(7)).child(containers_title(containers)));
        if (auto range = usage_range_part(ws, row, theme, cx)) head.child(std::move(*range));
        auto c = card(theme, 10).child(std::move(head));
        ka::ContainerCardInputs in;
        // Holds the address of the caller's row, not a copy, so these inputs must not be kept
        // longer than the row lives.
        in.row = &row;
        in.is_pod = row.kind == kube::ResourceKind::Pods;
        // Asked for the context found from the row's own id, so the answer belongs to the object
        // shown.
        in.read_only = ws.is_read_only(cx, ws.row_context_name(row.id));
        using K = kube::ResourceKind;
        // Needs both a writable context and one of these five kinds; a row of another kind can
        // still list its containers, but with this flag off.
        in.set_image_allowed = !in.read_only && (row.kind == K::Pods || row.kind == K::Deployments ||
                                                 row.kind == K::DaemonSets || row.kind == K::StatefulSets ||
                                                 row.kind == K::CronJobs);
        in.usage_shown = container_details_shown(ws, row, cx);
        // The init flag is passed along with the name, so the usage part can tell the two sorts of
        // container apart.
        for (std::size_t i = 0; i < containers.size(); ++i)
            c.child(ka::container_card(containers[i], i, in, theme, cx,
                                       container_usage_part(ws, row, containers[i].name, containers[i].init, theme, cx)));
        column.child(std::move(c));
    }
    if (!row.conditions.empty()) {
        auto pills = div().flex_row().flex_wrap().gap(ipx(6));
        for (const auto& condition : row.conditions) pills.child(condition_pill(condition, theme));
        column.child(card(theme, 8).child(inspector_section_title("Conditions", theme)).child(std::move(pills)));
    }
    if (!row.data.empty()) {
        // Decides only whether the button is offered; the reveal flag itself is handed to the
        // entries of every kind.
        const bool secret = row.kind == kube::ResourceKind::Secrets;
        auto head = div().flex_row().items_center().justify_between().child(
            inspector_section_title(fmt::format("Data ({} keys)", row.data.size()), theme));
        if (secret)
            head.child(ui::link_button("reveal-secret-btn", ws.inspector.reveal_secrets ? "Mask Values" : "Reveal Base64",
                                       theme)
                           .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
                               // One flag covers all entries, so a click reveals or masks them
                               // together. The notify asks for a redraw, in which the button's
                               // label and the cards are built from the new value.
                               w.inspector.reveal_secrets = !w.inspector.reveal_secrets;
                               c.notify();
                           })));
        auto c = card(theme, 8).child(std::move(head));
        for (std::size_t i = 0; i < row.data.size(); ++i)
            c.child(data_entry_card(row.data[i], i, row, ws.inspector.reveal_secrets, theme, cx));
        column.child(std::move(c));
    }
    if (!row.labels.empty()) {
        auto chips = div().flex_row().flex_wrap().gap(ipx(5));
        for (std::size_t i = 0; i < row.labels.size(); ++i) chips.child(label_chip(row.labels[i], i, row, theme));
        column.child(card(theme, 8)
                         .child(inspector_section_title(fmt::format("Labels ({})", row.labels.size()), theme))
                         .child(std::move(chips)));
    }
    return column;
}

}  // namespace kelmo::app
