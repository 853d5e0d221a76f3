#include "app/forwards/forward_widgets.h"

#include <fmt/format.h>

#include <cmath>

#include "app/records/kelmo_forwards.h"
#include "gui/text.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

Div forward_action_button(ElementId id, std::string_view icon, std::string label, Hsla fill, Hsla text) {
    const Hsla hover = ui::alpha_times(fill, 0.85f);
    return div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(rem(0.375f))
        .h(rem(1.75f))
        .p_x(rem(0.6875f))
        .rounded_full()
        .bg(fill)
        .cursor_pointer()
        .hover([hover](Style& s) { s.background = hover; })
        .child(ui::icon(icon, 13, text))
        .child(div()
                   .font_family("Suisse Intl")
                   .font_weight(500)
                   .text_size(rem(0.78125f))
                   .text_color(text)
                   .whitespace_nowrap()
                   .child(std::move(label)));
}

Div forward_icon_button(ElementId id, std::string_view icon, const ui::KelmoTheme& theme) {
    const Hsla hover = theme.fill;
    return div()
        .id(std::move(id))
        .size(rem(1.75f))
        .flex_row()
        .items_center()
        .justify_center()
        .rounded_full()
        .cursor_pointer()
        .hover([hover](Style& s) { s.background = hover; })
        .child(ui::icon(icon, 13, theme.text_faint));
}

Div forward_port_chip(std::uint16_t service_port, std::string_view link, const ui::KelmoTheme& theme) {
    return div()
        .font_family("Consolas")
        .text_size(rem(0.6875f))
        .text_color(theme.text_muted)
        .bg(theme.surface_raised)
        .p_x(rem(0.4375f))
        .p_y(rem(0.09375f))
        .rounded(px(4))
        .whitespace_nowrap()
        .child(forward_port_chip_text(service_port, link));
}

std::string forward_byte_count(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    static const char* units[] = {"KB", "MB", "GB", "TB"};
    double v = double(bytes) / 1024.0;
    int unit = 0;
    while (v >= 1024.0 && unit < 3) {
        v /= 1024.0;
        ++unit;
    }
    // one decimal below 10, rounded half to even as printf does
    // a value below 10 keeps its decimal even when it rounds up to 10.0
    if (v < 10.0) return fmt::format("{:.1f} {}", v, units[unit]);
    return fmt::format("{} {}", std::nearbyint(v), units[unit]);
}

}  // namespace kelmo::app
