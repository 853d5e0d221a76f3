#include "app/views/ka/inspector/container_card.h"

#include "app/kit/widgets/ssh_badge.h"
#include "app/views/inspector/inspector_pieces.h"
#include "app/views/ka/inspector/container_clicks.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/chips.h"
#include "ui/identifier.h"
#include "ui/selectable_text.h"
#include "ui/status_tone.h"

namespace kelmo::app::ka {

using namespace gui;
using ui::KelmoTheme;

Hsla container_dot(const ContainerInfo& info, const KelmoTheme& theme) {
    if (info.ready == true) return theme.color(19);
    if (info.state && *info.state == "Completed") return theme.color(7);
    if (info.ready == false) return theme.color(20);
    return ui::alpha_times(theme.color(7), 0.6f);
}

std::string container_state_label(const ContainerInfo& info) {
    std::string label = info.state.value_or("");
    if (info.restart_count >= 1) label += " \u00b7 " + std::to_string(info.restart_count) + " restarts";
    return label;
}

Div probe_line(const std::pair<std::string, std::string>& probe, Hsla label, Hsla value) {
    return div()
        .flex_row()
        .items_center()
        .gap(ipx(8))
        .text_size(ipx(11.5f))
        .child(div().w(ipx(64)).flex_shrink_0().text_color(label).child(probe.first))
        .child(div()
                   .min_w(px(0))
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .font_family("Consolas")
                   .text_size(ipx(11))
                   .text_color(value)
                   .child(probe.second));
}

Div container_card(const ContainerInfo& info, std::size_t index, const ContainerCardInputs& in, const KelmoTheme& theme,
                   Context<Workspace>& cx, std::optional<Div> usage) {
    const auto i = static_cast<std::int64_t>(index);
    const std::string suffix = in.row->id + "-" + std::to_string(index);
    auto left = div()
                    .flex_row()
                    .items_center()
                    .gap(ipx(7))
                    .min_w(px(0))
                    .child(div().size(ipx(7)).rounded_full().flex_shrink_0().bg(container_dot(info, theme)))
                    .child(div()
                               .min_w(px(0))
                               .overflow_hidden()
                               .font_weight(500)
                               .text_size(ipx(13))
                               .text_color(theme.color(5))
                               .truncate()
                               .child(ui::selectable_text("ka-ctr-name-" + suffix, info.name,
                                                          inspector_selection(theme))
                                          .elide_middle()));
    if (info.init) left.child(ssh_badge("INIT", ui::alpha_times(theme.color(26), 0.16f), theme.color(26)));
    auto header = div().flex_row().items_center().justify_between().gap(ipx(8)).child(std::move(left));
    if (info.state) header.child(ui::status_pill(container_state_label(info), ui::status_tone(*info.state, theme), theme));

    auto card = div()
                    .id(ElementId("ka-ctr", i))
                    .flex_col()
                    .gap(ipx(6))
                    .p(ipx(10))
                    .rounded(ipx(9))
                    .bg(theme.color(1))
                    .child(std::move(header))
                    // One line: a long reference keeps its image name and tag.
                    .child(div()
                               .min_w(px(0))
                               .truncate()
                               .font_family("Consolas")
                               .text_size(ipx(11))
                               .text_color(theme.color(7))
                               .child(ui::selectable_text("ka-ctr-img-" + suffix, info.image,
                                                          inspector_selection(theme))
                                          .elide_middle(ui::image_keep_from(info.image))));
    // Live usage already shows the requests and limits; the chips would repeat them.
    const bool resource_chips = !usage && !in.usage_shown;
    if (usage) card.child(std::move(*usage));
    if (!info.ports.empty() || (resource_chips && !info.resources.empty())) {
        auto chips = div().flex_row().flex_wrap().items_center().gap(ipx(4));
        for (const auto& p : info.ports) chips.child(ui::tag_chip(p, theme));
        if (resource_chips)
            for (const auto& r : info.resources) chips.child(ui::tag_chip(r, theme));
        card.child(std::move(chips));
    }
    if (!info.probes.empty()) {
        auto probes = div().flex_col().gap(ipx(2));
        for (const auto& p : info.probes) probes.child(probe_line(p, theme.color(7), theme.color(6)));
        card.child(std::move(probes));
    }
    auto buttons = div().flex_row().flex_wrap().items_center().gap(ipx(5));
    const std::string key = in.row->id;
    const kube::ResourceKind kind = in.row->kind;
    if (in.is_pod)
        buttons.child(outline_button(ElementId("ka-ctr-logs", i), "Logs", theme)
                          .on_click(cx.listener([name = info.name](Workspace& w, const ClickEvent&, Window&, App&,
                                                                   Context<Workspace>& c) {
                              show_container_logs(w, c, name);
                          })));
    if (in.is_pod && info.state == "Running" && !info.init && !in.read_only) {
        buttons.child(outline_button(ElementId("ka-ctr-shell", i), "Shell", theme)
                          .on_click(cx.listener([name = info.name, key](Workspace& w, const ClickEvent&, Window&,
                                                                        App&, Context<Workspace>& c) {
                              open_container_shell(w, c, name, key);
                          })));
        buttons.child(outline_button(ElementId("ka-ctr-attach", i), "Attach", theme)
                          .on_click(cx.listener([name = info.name, key](Workspace& w, const ClickEvent&, Window&,
                                                                        App&, Context<Workspace>& c) {
                              attach_container(w, c, name, key);
                          })));
    }
    // The dialogs take the row as the snapshot holds it now; a row gone meanwhile does nothing.
    if (in.is_pod && !info.ports.empty() && !info.init)
        buttons.child(outline_button(ElementId("ka-ctr-fwd", i), "Forward", theme)
                          .on_click(cx.listener([name = info.name, key](Workspace& w, const ClickEvent&, Window& win,
                                                                        App&, Context<Workspace>& c) {
                              for (const auto& r : w.snapshot.rows(kube::ResourceKind::Pods))
                                  if (r.id == key) return w.open_port_forward_modal(win, c, r, name);
                          })));
    if (in.set_image_allowed)
        buttons.child(outline_button(ElementId("ka-ctr-image", i), "Set Image", theme)
                          .on_click(cx.listener([name = info.name, key, kind](Workspace& w, const ClickEvent&,
                                                                              Window& win, App&, Context<Workspace>& c) {
                              for (const auto& r : w.snapshot.rows(kind))
                                  if (r.id == key) return w.open_set_image_modal(win, c, r, name);
                          })));
    card.child(std::move(buttons));
    return card;
}

}  // namespace kelmo::app::ka
