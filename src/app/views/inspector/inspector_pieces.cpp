#include "app/views/inspector/inspector_pieces.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/views/table/row_data_cells.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/chips.h"
#include "ui/pill.h"
#include "ui/selectable_text.h"
#include "ui/status_tone.h"

namespace kelmo::app {

using namespace gui;

Div inspector_text_toolbar(const ui::KelmoTheme& theme) {
    return div()
        .m_l(ipx(10))
        .m_r(ipx(10))
        .m_t(ipx(10))
        .p_y(ipx(6))
        .p_x(ipx(8))
        .rounded(ui::pill_radius())
        .bg(theme.color(15))
        .flex_row()
        .items_center()
        .justify_end()
        .gap(ipx(6));
}
using ui::KelmoTheme;

DefiniteLength ipx(float px) { return rem(px / 16.f); }

Hsla inspector_selection(const KelmoTheme& theme) { return ui::alpha_times(theme.color(22), 0.28f); }

Div inspector_section_title(std::string title, const KelmoTheme& theme) {
    return div().text_size(ipx(11.5f)).font_weight(500).text_color(theme.color(7)).child(std::move(title));
}

Div metadata_row(const std::string& label, std::string value, const KelmoTheme& theme) {
    return div()
        .flex_row()
        .items_baseline()
        .justify_between()
        .gap(ipx(12))
        .text_size(ipx(12.5f))
        .child(div().flex_shrink_0().text_color(theme.color(7)).child(label))
        .child(div()
                   .min_w(px(0))
                   .text_color(theme.color(5))
                   .child(ui::selectable_text("kv-row-" + label, std::move(value), inspector_selection(theme))));
}

Div data_entry_card(const std::pair<std::string, std::string>& entry, std::size_t index, const kube::ResourceRow& row,
                    bool revealed, const KelmoTheme& theme, WorkspaceCx& cx) {
    const bool masked = row.kind == kube::ResourceKind::Secrets && !revealed;
    std::string shown = masked ? std::string(kMaskedValue) : entry.second;
    const std::string suffix = row.id + "-" + std::to_string(index);
    const Hsla hover = theme.color(10);
    return div()
        .id(ElementId("kv-item", static_cast<std::int64_t>(index)))
        .p(ipx(9))
        .rounded(ipx(8))
        .bg(theme.color(1))
        .flex_col()
        .gap(ipx(3))
        .cursor_pointer()
        .hover([hover](Style& s) { s.background = hover; })
        .on_click(cx.listener([key = entry.first, value = entry.second](Workspace& w, const ClickEvent&, Window&, App&,
                                                                        WorkspaceCx& c) { w.copy_kv_value(c, key, value); }))
        .child(div()
                   .font_family("Consolas")
                   .text_size(ipx(11))
                   .font_weight(500)
                   .text_color(theme.color(7))
                   .child(ui::selectable_text("kv-k-" + suffix, entry.first, inspector_selection(theme))))
        .child(div()
                   .font_family("Consolas")
                   .text_size(ipx(11.5f))
                   .text_color(theme.color(5))
                   .min_w(px(0))
                   .child(ui::selectable_text("kv-v-" + suffix, std::move(shown), inspector_selection(theme))));
}

Div label_chip(const std::pair<std::string, std::string>& label, std::size_t index, const kube::ResourceRow& row,
               const KelmoTheme& theme) {
    return div()
        .flex_row()
        .items_center()
        .p_x(ipx(9))
        .p_y(ipx(3))
        .rounded(ui::pill_radius())
        .bg(theme.color(11))
        .text_color(theme.color(6))
        .font_family("Suisse Intl")
        .text_size(ipx(11.5f))
        .line_height(ipx(14))
        .child(ui::selectable_text("lbl-" + row.id + "-" + std::to_string(index), label.first + "=" + label.second,
                                   inspector_selection(theme)));
}

bool condition_type_inverted(std::string_view type) {
    return type.find("Pressure") != std::string_view::npos || type.ends_with("Error") || type.ends_with("Warning");
}

Hsla condition_dot(const kube::ConditionInfo& condition, const KelmoTheme& theme) {
    const bool inverted = condition_type_inverted(condition.type);
    if (condition.status == "True") return theme.color(inverted ? 20 : 19);
    if (condition.status == "False") return theme.color(inverted ? 19 : 20);
    return ui::status_tone(condition.status, theme);
}

Div condition_pill(const kube::ConditionInfo& condition, const KelmoTheme& theme) {
    return ui::status_pill(condition.type + "=" + condition.status, condition_dot(condition, theme), theme);
}

Div inspector_tab_button(const InspectorTabSpec& spec, InspectorTab current, const KelmoTheme& theme, WorkspaceCx& cx) {
    const bool on = spec.tab == current;
    const Hsla text = theme.color(5);
    return div()
        .id(spec.id)
        .relative_pos()
        .w(ipx(spec.width))
        .h(ipx(28))
        .flex_row()
        .items_center()
        .justify_center()
        .rounded(ui::pill_radius())
        .font_family("Suisse Intl")
        .text_size(ipx(12.5f))
        .font_weight(on ? 500 : 400)
        .text_color(on ? text : theme.color(7))
        .hover([text](Style& s) { s.text.color = text; })
        .cursor_pointer()
        .on_click(cx.listener([tab = spec.tab](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
            w.select_inspector_tab(c, tab);
        }))
        .child(spec.label);
}

std::string cpu_usage_text(float cores) {
    if (cores <= 0.0001f) return "0m";
    if (cores < 1) return fmt::format("{}m", static_cast<long>(std::lround(cores * 1000)));
    return fmt::format("{:.2f} cores", cores);
}

std::string size_usage_text(float gib) {
    if (gib <= 0.0001f) return "0 MiB";
    if (gib < 1) return fmt::format("{:.1f} MiB", gib * 1024);
    return fmt::format("{:.2f} GiB", gib);
}

float meter_fill_fraction(float p) {
    if (p <= 0.001f) return 0;
    return std::clamp(p / 100.f, 0.03f, 1.f);
}

Div usage_meter_row(const MeterColors& colors, std::string label, std::string value, float percent, Hsla normal) {
    const Hsla bar = percent >= 88 ? colors.high : normal;
    const float f = meter_fill_fraction(percent);
    auto track = div().w_full().h(ipx(4.5f)).rounded(ui::pill_radius()).bg(colors.track).overflow_hidden();
    if (f > 0) track.child(div().h_full().w(relative(f)).rounded(ui::pill_radius()).bg(bar));
    return div()
        .flex_col()
        .gap(ipx(4))
        .child(div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .child(div().text_size(ipx(12)).text_color(colors.label).child(std::move(label)))
                   .child(div()
                              .flex_row()
                              .items_center()
                              .gap(ipx(6))
                              .text_size(ipx(12))
                              .child(div().text_color(colors.value).child(std::move(value)))
                              .child(div().text_color(colors.label).child(usage_percent_text(percent)))))
        .child(std::move(track));
}

Div outline_button(ElementId id, std::string label, const KelmoTheme& theme) {
    const Hsla hover = theme.color(11);
    return div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .h(ipx(24))
        .p_x(ipx(9))
        .rounded(ipx(7))
        .border(1)
        .border_color(theme.color(12))
        .text_color(theme.color(5))
        .font_family("Suisse Intl")
        .text_size(ipx(11.5f))
        .font_weight(500)
        .cursor_pointer()
        .hover([hover](Style& s) { s.background = hover; })
        .child(std::move(label));
}

}  // namespace kelmo::app
